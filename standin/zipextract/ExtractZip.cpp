// zlib.dll: unpacks a zip archive below a folder. Entry names that could reach
// outside the folder (drive prefixes, absolute paths, ".." steps with either
// separator, stream names) are refused; every other entry is written below it.
#include <windows.h>

#include <zlib.h>
// minizip 1.1's headers still declare with zlib's old OF() macro.
#ifndef OF
#define OF(args) args
#endif
#include <minizip/unzip.h>
#include <minizip/iowin32.h>

#include <optional>
#include <string>
#include <vector>

#include "win_raii.h"
#include "text_codepage.h"
#include "win_path.h"

namespace {

constexpr size_t kChunk = 64 * 1024;

std::wstring ToWide(const char* text, size_t size) {
    if (size == 0) return {};
    // Names are UTF-8 (what current packers write); anything else is read in the ANSI code page.
    for (UINT cp : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        DWORD flags = cp == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        std::wstring out = qb::CodePageToWide(std::string(text, size), cp, flags);
        if (!out.empty()) return out;
    }
    return {};
}

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Windows drops trailing dots and blanks, so "..", ". ." and "..." all must go.
bool OnlyDotsAndBlanks(const std::wstring& part) {
    return part.find_first_not_of(L". ") == std::wstring::npos;
}

bool HasForbiddenChar(const std::wstring& part) {
    for (wchar_t c : part)
        if (c < 0x20 || wcschr(L"<>:\"|?*", c) != nullptr) return true;
    return false;
}

// The entry's path below the folder with backslashes, or nothing when the name
// is absolute, names a drive or stream, or steps upwards.
std::optional<std::wstring> RelativeEntryPath(const std::wstring& name) {
    if (name.empty() || IsSeparator(name[0])) return std::nullopt;
    std::wstring out;
    size_t start = 0;
    while (start <= name.size()) {
        size_t stop = start;
        while (stop < name.size() && !IsSeparator(name[stop])) ++stop;
        std::wstring part = name.substr(start, stop - start);
        if (!part.empty() && part != L".") {
            if (OnlyDotsAndBlanks(part) || HasForbiddenChar(part)) return std::nullopt;
            if (!out.empty()) out += L'\\';
            out += part;
        }
        start = stop + 1;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// Creates `dir` and its missing parents; true when it exists afterwards.
bool EnsureFolder(const std::wstring& dir) {
    DWORD attrs = ::GetFileAttributesW(dir.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) return (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
    size_t cut = dir.find_last_of(L'\\');
    if (cut != std::wstring::npos && cut > 0 && dir[cut - 1] != L':') {
        if (!EnsureFolder(dir.substr(0, cut))) return false;
    }
    return ::CreateDirectoryW(dir.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

bool WriteEntry(unzFile zip, const std::wstring& target) {
    if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
    ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    qb::Handle file(::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    bool ok = file.valid();
    std::vector<char> buffer(kChunk);
    while (ok) {
        int got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (got == 0) break;
        if (got < 0) {
            ok = false;
            break;
        }
        DWORD written = 0;
        ok = ::WriteFile(file.get(), buffer.data(), static_cast<DWORD>(got), &written, nullptr) &&
             written == static_cast<DWORD>(got);
    }
    // Reports a CRC mismatch once the whole entry has been read.
    if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
    return ok;
}

// One entry; false when it was refused or could not be written.
bool ExtractCurrent(unzFile zip, const std::wstring& base) {
    unz_file_info64 fileInfo{};
    if (unzGetCurrentFileInfo64(zip, &fileInfo, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    std::vector<char> raw(fileInfo.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(zip, &fileInfo, raw.data(), static_cast<uLong>(raw.size()), nullptr, 0,
                                nullptr, 0) != UNZ_OK)
        return false;
    const std::wstring name = ToWide(raw.data(), fileInfo.size_filename);
    const std::optional<std::wstring> relative = RelativeEntryPath(name);
    if (!relative) return false;
    const std::wstring target = qb::FullPathName(base + L"\\" + *relative);
    // Whatever the system makes of the name, the result must lie below the folder.
    if (!qb::LiesBelow(base, target, false)) return false;

    const bool isFolder = IsSeparator(name.back());
    if (isFolder) return EnsureFolder(target);
    const size_t cut = target.find_last_of(L'\\');
    if (!EnsureFolder(target.substr(0, cut))) return false;
    return WriteEntry(zip, target);
}

}  // namespace

// Unpacks `zipPath` below `destDir`. 0 when every entry was written, -1 when the
// archive cannot be read, otherwise the number of entries refused or not written.
extern "C" __declspec(dllexport) int ExtractZipToDir(const wchar_t* zipPath, const wchar_t* destDir, int) {
    if (zipPath == nullptr || destDir == nullptr || *zipPath == L'\0' || *destDir == L'\0') return -1;
    std::wstring base = qb::FullPathName(destDir);
    while (!base.empty() && IsSeparator(base.back())) base.pop_back();
    if (base.empty() || !EnsureFolder(base)) return -1;

    zlib_filefunc64_def io{};
    fill_win32_filefunc64W(&io);
    unzFile zip = unzOpen2_64(zipPath, &io);
    if (zip == nullptr) return -1;
    qb::ScopeExit closeZip([zip] { unzClose(zip); });

    int failures = 0;
    int step = unzGoToFirstFile(zip);
    while (step == UNZ_OK) {
        if (!ExtractCurrent(zip, base)) ++failures;
        step = unzGoToNextFile(zip);
    }
    if (step != UNZ_END_OF_LIST_OF_FILE) ++failures;
    return failures;
}
