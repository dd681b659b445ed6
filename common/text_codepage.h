// Conversions between UTF-16 and a code page (CP_UTF8, CP_ACP, 936, ...), shared by
// every module. Unconvertible input gives the empty text.
#pragma once

#include <windows.h>

#include <string>

namespace qb {

inline std::string WideToCodePage(const std::wstring& text, UINT codePage) {
    if (text.empty()) return std::string();
    const int size = static_cast<int>(text.size());
    int n = ::WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(codePage, 0, text.data(), size, &out[0], n, nullptr, nullptr);
    return out;
}

// `flags` as for MultiByteToWideChar (MB_ERR_INVALID_CHARS makes invalid input fail).
inline std::wstring CodePageToWide(const std::string& text, UINT codePage, DWORD flags = 0) {
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    int n = ::MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, flags, text.data(), size, &out[0], n);
    return out;
}

}  // namespace qb
