// Command-line options (-key=value) and the download description built from them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

class ConfigParser;

class CCmdLineParser {
public:
    using OptionMap = std::map<std::wstring, std::wstring>;

    explicit CCmdLineParser(const wchar_t* text = nullptr);
    virtual ~CCmdLineParser() = default;

    void Parse(const std::wstring& text);
    // Entry for `key` (folded like stored keys) or end().
    OptionMap::const_iterator FindKey(const std::wstring& key) const;
    OptionMap::const_iterator end() const { return options_.end(); }
    // Value of `key`, empty when absent.
    std::wstring GetValue(const std::wstring& key) const;
    const OptionMap& Options() const { return options_; }

private:
    std::wstring Fold(const std::wstring& key) const;

    OptionMap options_;
    bool caseSensitive_ = false;
};

// The download description; a value, copied whole.
struct ZipDwCfg {
    std::string url;                        // ANSI, "?<seconds>" appended
    std::filesystem::path zipPath;          // <updater folder>update.zip
    std::string md5;                        // ANSI hex digest expected
    std::filesystem::path unzipFolder;      // extractpath or the default
    std::filesystem::path clientExePath;    // clientexe or the default
    bool runAfterInstall = false;
    std::string pageCallParam;              // ANSI restart parameters
    int32_t forcedUpdate = 0;
    std::wstring currentVersion;
    std::wstring newVersion;
    bool promptNoUpdate = false;
    bool promptBeforeUpdate = true;
};

// Builds the description from the command-line tail (logs what it found).
ZipDwCfg parseZipConf(const std::wstring& text);
// Same, for an updater folder `exeDir` (with trailing backslash) and a given reader.
ZipDwCfg parseZipConf(const std::wstring& text, const std::wstring& exeDir, ConfigParser& config);
