// Path helpers shared by every module: a module's own path, resolving paths,
// checking that one lies below a folder and that a name is one path component
// (for files named by outside input).
#pragma once

#include <windows.h>

#include <string>

namespace qb {

// The full path of `module` (nullptr: the program), however long; empty on failure.
inline std::wstring ModuleFileName(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return std::wstring();
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        if (path.size() >= 32768) return std::wstring();
        path.resize(path.size() * 2);
    }
}

// The absolute, normalised form of `path`; empty when it cannot be formed or
// would take `limit` characters or more.
inline std::wstring FullPathName(const std::wstring& path, size_t limit = 32768) {
    DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0 || n > limit) return std::wstring();  // n counts the terminating NUL
    std::wstring out(n, L'\0');
    n = ::GetFullPathNameW(path.c_str(), n, &out[0], nullptr);
    if (n == 0 || n >= out.size()) return std::wstring();
    out.resize(n);
    return out;
}

// True when the resolved path `full` lies below the resolved `folder`, or is the
// folder itself when `allowSelf`. Case is ignored, as the file system ignores it.
inline bool LiesBelow(const std::wstring& folder, const std::wstring& full, bool allowSelf) {
    if (folder.empty() || full.empty()) return false;
    std::wstring prefix = folder;
    if (prefix.back() != L'\\' && prefix.back() != L'/') prefix += L'\\';
    auto samePrefix = [&](size_t count) {
        return ::CompareStringOrdinal(full.c_str(), static_cast<int>(count), prefix.c_str(),
                                      static_cast<int>(count), TRUE) == CSTR_EQUAL;
    };
    if (full.size() + 1 == prefix.size()) return allowSelf && samePrefix(full.size());
    if (full.size() < prefix.size() || !samePrefix(prefix.size())) return false;
    return allowSelf || full.size() > prefix.size();
}

// True for a name that Windows opens as a device in every folder: CON, PRN, AUX, NUL,
// COM1-COM9 and LPT1-LPT9 (the digit also superscript 1, 2 or 3), in any letter case.
// What counts is the part before the first dot, less the blanks at its end: "nul.txt",
// "COM1." and "LPT9 " are the device too.
inline bool IsReservedDeviceName(const std::wstring& name) {
    size_t end = name.find(L'.');
    if (end == std::wstring::npos) end = name.size();
    while (end > 0 && name[end - 1] == L' ') --end;
    if (end != 3 && end != 4) return false;
    std::wstring stem = name.substr(0, 3);
    for (wchar_t& c : stem)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    if (end == 3) return stem == L"CON" || stem == L"PRN" || stem == L"AUX" || stem == L"NUL";
    const wchar_t digit = name[3];
    const bool deviceDigit = (digit >= L'1' && digit <= L'9') || digit == L'\x00B9' || digit == L'\x00B2' ||
                             digit == L'\x00B3';
    return deviceDigit && (stem == L"COM" || stem == L"LPT");
}

// True for a name that stays one component of the path it is put in and names a file
// there: not empty, no separator ('\\' or '/'), no colon (a drive or a stream), not "."
// or "..", and not a reserved device name.
inline bool IsPlainName(const std::wstring& name) {
    if (name.empty() || name == L"." || name == L"..") return false;
    return name.find_first_of(L"\\/:") == std::wstring::npos && !IsReservedDeviceName(name);
}

}  // namespace qb
