// Process-wide reader of ProductConfig.xml and the interface-language flag.
// Shared by the updater and the launcher (the launcher compiles this reader with
// QB_LAUNCHER_BUILD defined).
#pragma once

#include <map>
#include <string>

#include <tinyxml2.h>

class ConfigParser {
public:
    // The reader of this process, created on first use from the program's own path.
    static ConfigParser& Instance();

    // Reader for the program at `programPath` (ANSI full path); Instance() uses the
    // running module's path. Public so that tests can load configurations of their own.
    explicit ConfigParser(const std::string& programPath);
    ConfigParser(const ConfigParser&) = delete;
    ConfigParser& operator=(const ConfigParser&) = delete;

    // Text of the root's first child element named `name`, in the ANSI code page.
    // True when `out` is non-empty afterwards; a missing setting leaves `out` unchanged.
    // Safe for concurrent calls: the values are read once at load (tinyxml2 decodes text on
    // first access, which writes to the document), so this only reads a map.
    bool GetValue(const std::string& name, std::string& out) const;

    bool loaded = false;
    bool isChinese = true;
    tinyxml2::XMLDocument document;

    // Path that was chosen for ProductConfig.xml (empty when the program path was unusable).
    std::string configPath;

private:
    void ReadValues();
    void ReadLanguage();

    // Root child element name -> its value in the ANSI code page ("" for no text).
    std::map<std::string, std::string> values_;
};

// Size of the buffer Utf8ToAnsi fills; values longer than 511 ANSI bytes are refused.
constexpr int kConfigValueBufSize = 512;

// The ProgName setting, empty when missing.
std::string GetProgName();

#ifndef QB_LAUNCHER_BUILD
// The CacheName setting, which names a log folder and a pipe. A value that is not a
// plain name (a separator, a colon, "." or "..") counts as missing: the result is empty
// and `refused`, when given, receives the value.
std::string GetCacheName(const ConfigParser& config, std::string* refused = nullptr);
#endif

// Code page 936 text to UTF-16 with a terminating NUL. False (and an empty buffer)
// when `text` is null or the result with its NUL needs more than `capacity`
// characters; otherwise true when the result is non-empty.
#ifdef QB_LAUNCHER_BUILD
constexpr int kAnsiToWideCapacity = 128;
bool AnsiToWide(const char* text, wchar_t* out);  // `out` holds kAnsiToWideCapacity characters
#else
bool AnsiToWide(const char* text, wchar_t* out, int capacity);
#endif

// UTF-8 to the system's ANSI code page into `out` (kConfigValueBufSize bytes) with its
// NUL. False with `out` untouched when `text` is null; a result that does not fit
// gives false and an empty `out`; otherwise true when the result is non-empty.
bool Utf8ToAnsi(const char* text, char* out);
