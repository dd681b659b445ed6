// Conversions between UTF-16 and a code page (CP_UTF8, CP_ACP, 936, ...), shared by
// every module. Unconvertible input gives the empty text. Also the bounded copy into
// the fixed buffers some interfaces hand over.
#pragma once

#include <windows.h>

#include <algorithm>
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

// Copies `text` and its NUL into `out`, which holds `capacity` elements. A text that
// does not fit is refused, not cut: `out` is left empty and the result is false.
template <class Char>
bool CopyIfFits(const std::basic_string<Char>& text, Char* out, size_t capacity) {
    if (capacity == 0) return false;
    if (text.size() >= capacity) {
        out[0] = Char();
        return false;
    }
    std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
    return true;
}

}  // namespace qb
