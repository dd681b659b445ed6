#include "ConfigParser.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "text_codepage.h"
#include "win_path.h"
#include "win_raii.h"

#ifndef QB_LAUNCHER_BUILD
#include "UpdaterLog.h"
#endif

namespace {

constexpr int kAnsiPathSize = 260;         // MAX_PATH bytes for the ANSI paths
constexpr int kKeyNameCapacity = 128;      // the Language key's product name
constexpr DWORD kLanguageValueSize = 260;  // bytes read of the Language value
constexpr UINT kGbk = 936;                 // the code page of AnsiToWide

std::string ModulePathA() {
    char path[kAnsiPathSize] = {};
    DWORD n = ::GetModuleFileNameA(nullptr, path, kAnsiPathSize);
    if (n == 0 || n >= static_cast<DWORD>(kAnsiPathSize)) return std::string();  // failed or cut
    return std::string(path, n);
}

// `text` from code page 936 into `out` of `capacity` characters; refused when it does not fit.
bool AnsiToWideBounded(const char* text, wchar_t* out, int capacity) {
    if (capacity > 0) out[0] = L'\0';
    if (text == nullptr || capacity <= 0) return false;
    const std::wstring wide = qb::CodePageToWide(text, kGbk);
    return qb::CopyIfFits(wide, out, static_cast<size_t>(capacity)) && !wide.empty();
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

void ReportLoadFailure(const std::string& path, int errorId) {
#ifdef QB_LAUNCHER_BUILD
    (void)path;
    (void)errorId;
    ::MessageBoxW(nullptr, L"启动器加载配置文件失败", L"错误", MB_OKCANCEL);
#else
    LOG(ERROR) << "Error when load [" << path << "] error[" << errorId << "]";
#endif
}

}  // namespace

ConfigParser& ConfigParser::Instance() {
    static ConfigParser instance(ModulePathA());
    return instance;
}

ConfigParser::ConfigParser(const std::string& programPath) {
    std::string::size_type slash = programPath.rfind('\\');
    if (!programPath.empty() && slash != std::string::npos) {
        std::string folder = programPath.substr(0, slash);
        std::string candidate = folder + "\\ProductConfig.xml";
        if (::GetFileAttributesA(candidate.c_str()) == INVALID_FILE_ATTRIBUTES) {
            std::string::size_type parentSlash = folder.rfind('\\');
            if (parentSlash != std::string::npos)
                candidate = folder.substr(0, parentSlash) + "\\ProductConfig.xml";
        }
        configPath = candidate;
#ifndef QB_LAUNCHER_BUILD
        LOG(INFO) << "product config path: " << candidate;
#endif
        if (candidate.size() >= static_cast<size_t>(kAnsiPathSize)) {
            // Does not fit an ANSI path: treated as a file that cannot be opened.
            ReportLoadFailure(candidate, tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED);
        } else {
            tinyxml2::XMLError err = document.LoadFile(candidate.c_str());
            if (err != tinyxml2::XML_SUCCESS)
                ReportLoadFailure(candidate, static_cast<int>(err));
            else
                loaded = true;
        }
        if (loaded) ReadValues();
#ifndef QB_LAUNCHER_BUILD
        if (loaded) ReadLanguage();
#endif
    }
#ifdef QB_LAUNCHER_BUILD
    ReadLanguage();  // the launcher reads the language in every case
#endif
}

void ConfigParser::ReadLanguage() {
    std::string prog;
    GetValue("ProgName", prog);
    if (prog.size() >= 4) prog.resize(prog.size() - 4);  // drop ".exe"

    wchar_t name[kKeyNameCapacity] = {};
    AnsiToWideBounded(prog.c_str(), name, kKeyNameCapacity);

    std::wstring keyName = std::wstring(L"SOFTWARE\\") + name + L"\\Language";
    qb::RegKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, keyName.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return;
    // One byte more than is read, so the text always ends in a NUL.
    std::vector<char> value(kLanguageValueSize + 1, '\0');
    DWORD size = kLanguageValueSize;
    if (::RegQueryValueExA(key.get(), nullptr, nullptr, nullptr,
                           reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
        return;
    std::string tag = Lower(std::string(value.data()));
    if (tag.find("zh-cn") != std::string::npos)
        isChinese = true;
    else if (tag.find("en-us") != std::string::npos)
        isChinese = false;
}

void ConfigParser::ReadValues() {
    const tinyxml2::XMLElement* root = document.FirstChildElement();
    if (root == nullptr) return;
    for (const tinyxml2::XMLElement* setting = root->FirstChildElement(); setting != nullptr;
         setting = setting->NextSiblingElement()) {
        // Only the first element of a name counts, even when it has no text.
        auto inserted = values_.emplace(setting->Name(), std::string());
        if (!inserted.second) continue;
        const tinyxml2::XMLNode* first = setting->FirstChild();
        if (first != nullptr && first->ToText() != nullptr) {
            char buf[kConfigValueBufSize] = {};
            if (Utf8ToAnsi(first->Value(), buf)) inserted.first->second = buf;
        }
    }
}

bool ConfigParser::GetValue(const std::string& name, std::string& out) const {
    if (!loaded) return false;
    auto found = values_.find(name);
    if (found == values_.end()) return false;
    if (!found->second.empty()) out = found->second;
    return !out.empty();
}

std::string GetProgName() {
    std::string name;
    ConfigParser::Instance().GetValue("ProgName", name);
    return name;
}

#ifndef QB_LAUNCHER_BUILD
std::string GetCacheName(const ConfigParser& config, std::string* refused) {
    std::string name;
    config.GetValue("CacheName", name);
    if (name.empty()) return name;
    // The log folder reads the name in the ANSI code page, the pipe in code page 936: it
    // must be plain in both, as a backslash byte may end a double-byte character in one.
    if (qb::IsPlainName(qb::CodePageToWide(name, CP_ACP)) && qb::IsPlainName(qb::CodePageToWide(name, kGbk)))
        return name;
    if (refused) *refused = name;
    return std::string();
}
#endif

#ifdef QB_LAUNCHER_BUILD
bool AnsiToWide(const char* text, wchar_t* out) {
    return AnsiToWideBounded(text, out, kAnsiToWideCapacity);
}
#else
bool AnsiToWide(const char* text, wchar_t* out, int capacity) {
    return AnsiToWideBounded(text, out, capacity);
}
#endif

bool Utf8ToAnsi(const char* text, char* out) {
    if (text == nullptr) return false;
    const std::string ansi = qb::WideToCodePage(qb::CodePageToWide(text, CP_UTF8), CP_ACP);
    // A value longer than 511 ANSI bytes is refused rather than cut.
    return qb::CopyIfFits(ansi, out, kConfigValueBufSize) && !ansi.empty();
}
