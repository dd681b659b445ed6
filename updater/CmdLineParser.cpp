/*
 * Turns an updater command-line tail into a ZipDwCfg. CCmdLineParser splits "-key=value" pairs
 * into a map whose keys are lower-cased. parseZipConf reads fixed keys from that map and converts
 * the text fields to the thread's ANSI code page. Where a path is missing or does not exist, it
 * derives a default from the updater folder and the ProductConfig LaunchName setting, then logs
 * the result.
 */
#include "CmdLineParser.h"

#include <windows.h>

#include <chrono>
#include <cwchar>

#include "ConfigParser.h"
#include "UpdaterLog.h"
#include "process_op.h"
#include "text_codepage.h"

CCmdLineParser::CCmdLineParser(const wchar_t* text) {
    if (text != nullptr) Parse(text);
}

std::wstring CCmdLineParser::Fold(const std::wstring& key) const {
    // Only ASCII A–Z are lowered, so lookups with any case of a Latin key match the stored form.
    if (caseSensitive_) return key;
    std::wstring folded = key;
    for (wchar_t& c : folded) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return folded;
}

void CCmdLineParser::Parse(const std::wstring& text) {
    options_.clear();
    const size_t n = text.size();
    // The first occurrence of a key wins; an empty key is not stored.
    auto store = [this](const std::wstring& key, const std::wstring& value) {
        if (!key.empty()) options_.emplace(key, value);
    };
    size_t pos = 0;
    while (pos < n) {
        // The key runs from the dash to the next '=', spaces included; scanning resumes after each
        // value, so a dash inside a quoted value is not read as a new key.
        const size_t minus = text.find(L'-', pos);
        if (minus == std::wstring::npos) return;
        const size_t keyStart = minus + 1;
        if (keyStart >= n) return;
        const size_t equals = text.find(L'=', keyStart);
        // A final "-flag" with no '=' is stored with an empty value, and everything after the dash
        // becomes its key.
        if (equals == std::wstring::npos) {
            store(Fold(text.substr(keyStart)), std::wstring());
            return;
        }
        const std::wstring key = Fold(text.substr(keyStart, equals - keyStart));
        const size_t valueStart = equals + 1;
        if (valueStart < n && text[valueStart] == L'"') {
            const size_t close = text.find(L'"', valueStart + 1);
            // An unclosed quote takes the rest of the text as the value.
            if (close == std::wstring::npos) {
                store(key, text.substr(valueStart + 1));
                return;
            }
            store(key, text.substr(valueStart + 1, close - valueStart - 1));
            pos = close + 1;
        } else {
            const size_t blank = text.find(L' ', valueStart);
            if (blank == std::wstring::npos) {
                store(key, valueStart < n ? text.substr(valueStart) : std::wstring());
                return;
            }
            store(key, text.substr(valueStart, blank - valueStart));
            pos = blank + 1;
        }
    }
}

CCmdLineParser::OptionMap::const_iterator CCmdLineParser::FindKey(const std::wstring& key) const {
    return options_.find(Fold(key));
}

std::wstring CCmdLineParser::GetValue(const std::wstring& key) const {
    auto it = FindKey(key);
    // An absent key and a key given with an empty value both read as "".
    return it == options_.end() ? std::wstring() : it->second;
}

namespace {

// The path between double quotation marks, '"' and '&' escaped with '&'.
std::string QuotedForLog(const std::filesystem::path& path) {
    std::string out = "\"";
    for (char c : qb::WideToCodePage(path.wstring(), CP_ACP)) {
        if (c == '"' || c == '&') out += '&';
        out += c;
    }
    return out + "\"";
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Text before the last backslash; empty when there is none.
std::wstring CutBeforeLastBackslash(const std::wstring& s) {
    size_t p = s.rfind(L'\\');
    return p == std::wstring::npos ? std::wstring() : s.substr(0, p);
}

// Text up to and including the last backslash; empty when there is none.
std::wstring CutAfterLastBackslash(const std::wstring& s) {
    size_t p = s.rfind(L'\\');
    return p == std::wstring::npos ? std::wstring() : s.substr(0, p + 1);
}

// Text that is not a number reads as 0.
int32_t ReadInt(const std::wstring& value) {
    // wcstoll: leading white space, optional sign, digits; clamps to the 32-bit range.
    long long v = std::wcstoll(value.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Example: "1.0,2.0,3" gives current "1.0" and next "2.0,3"; leading commas are skipped, so
// ",,1.0" gives current "1.0" and an empty next.
void SplitVersions(const std::wstring& value, std::wstring& current, std::wstring& next) {
    current.clear();
    next.clear();
    if (value.empty()) return;
    size_t start = value.find_first_not_of(L',');
    if (start == std::wstring::npos) return;
    size_t comma = value.find(L',', start);
    if (comma == std::wstring::npos) {
        current = value.substr(start);
        return;
    }
    current = value.substr(start, comma - start);
    next = value.substr(comma + 1);
}

std::string Utf8ForLog(const std::wstring& text) { return qb::WideToCodePage(text, CP_UTF8); }

}  // namespace

ZipDwCfg parseZipConf(const std::wstring& text) {
    return parseZipConf(text, GetExeDir(), ConfigParser::Instance());
}

ZipDwCfg parseZipConf(const std::wstring& text, const std::wstring& exeDir, ConfigParser& config) {
    LOG(INFO) << "cmdline: " << Utf8ForLog(text);
    CCmdLineParser parser(text.c_str());
    const std::wstring url = parser.GetValue(L"url");
    const std::wstring md5 = parser.GetValue(L"md5");
    const std::wstring pageCallParam = parser.GetValue(L"pagecallparam");
    const std::wstring forcedUpdate = parser.GetValue(L"forcedupdate");
    const std::wstring clientExe = parser.GetValue(L"clientexe");
    const std::wstring extractPath = parser.GetValue(L"extractpath");
    const std::wstring versionInfo = parser.GetValue(L"version_info");

    ZipDwCfg cfg;
    SplitVersions(versionInfo, cfg.currentVersion, cfg.newVersion);

    const std::wstring promptNo = parser.GetValue(L"prompt_no_update");
    const std::wstring promptBefore = parser.GetValue(L"prompt_before_update");
    // The two flags default differently: an absent prompt_no_update is false, an absent
    // prompt_before_update is true, and a present non-numeric value such as "yes" reads as 0 and
    // so is false.
    cfg.promptNoUpdate = promptNo.empty() ? false : ReadInt(promptNo) > 0;
    cfg.promptBeforeUpdate = promptBefore.empty() ? true : ReadInt(promptBefore) > 0;

    cfg.url = qb::WideToCodePage(url, CP_THREAD_ACP);
    cfg.zipPath = exeDir + L"update.zip";
    cfg.md5 = qb::WideToCodePage(md5, CP_THREAD_ACP);
    const long long seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The query is appended even when the URL already has one; the seconds value makes the URL
    // differ on every run.
    cfg.url += "?" + std::to_string(seconds);
    cfg.pageCallParam = qb::WideToCodePage(pageCallParam, CP_THREAD_ACP);
    cfg.runAfterInstall = true;

    // Exists accepts a folder or a file, so any existing path is taken as given.
    if (!extractPath.empty() && Exists(extractPath)) {
        cfg.unzipFolder = extractPath;
    } else {
        // The folder that holds the installation folder (updater in <install>\temp\).
        cfg.unzipFolder = CutAfterLastBackslash(CutBeforeLastBackslash(CutBeforeLastBackslash(exeDir)));
    }

    if (!clientExe.empty() && Exists(clientExe)) {
        cfg.clientExePath = clientExe;
    } else {
        // Example: exeDir "C:\App\temp\" gives "C:\App\", and LaunchName "Client.exe" makes it
        // "C:\App\Client.exe"; without LaunchName only the folder remains.
        std::wstring program = CutAfterLastBackslash(CutBeforeLastBackslash(exeDir));
        std::string launchName;
        if (config.GetValue("LaunchName", launchName)) {
            wchar_t wide[512] = {};
            // A name that does not fit 512 characters leaves the buffer empty, so only the folder
            // is used.
            AnsiToWide(launchName.c_str(), wide, 512);
            program += wide;
        }
        cfg.clientExePath = program;
    }

    cfg.forcedUpdate = ReadInt(forcedUpdate);

    LOG(INFO) << "zipPath: " << qb::WideToCodePage(cfg.zipPath.wstring(), CP_ACP);
    LOG(INFO) << "zipMd5: " << cfg.md5;
    LOG(INFO) << "client UnZip Dic: " << QuotedForLog(cfg.unzipFolder);
    LOG(INFO) << "clientExe Path: " << QuotedForLog(cfg.clientExePath);
    LOG(INFO) << "prompt_before_update: " << (cfg.promptBeforeUpdate ? 1 : 0);
    LOG(INFO) << "prompt_no_update: " << (cfg.promptNoUpdate ? 1 : 0);
    return cfg;
}
