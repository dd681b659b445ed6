// The files and folders of one zip entry, so that the installed file is replaced only by
// a complete, verified copy: shared by the launcher's archive reader and zlib.dll.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "win_raii.h"

namespace qb {

// Our temporary names: "~qb", 1 to 8 lower-case hex digits, ".tmp" (8 digits unless the
// path limit asks for fewer).
inline bool IsTemporaryName(const wchar_t* name) {
    if (wcsncmp(name, L"~qb", 3) != 0) return false;
    auto isDigit = [](wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); };
    size_t digits = 0;
    while (isDigit(name[3 + digits])) ++digits;
    return digits >= 1 && digits <= 8 && wcscmp(name + 3 + digits, L".tmp") == 0;
}

// Removes the temporary files an extraction that ended mid-entry left in a folder, once
// per folder and run. Only files of our names go; one still open elsewhere cannot be
// deleted and stays.
class LeftoverSweep {
public:
    void Sweep(const std::wstring& folder) {  // folder ends with a separator
        std::wstring key = folder;
        std::replace(key.begin(), key.end(), L'/', L'\\');
        std::transform(key.begin(), key.end(), key.begin(), ::towlower);
        if (std::find(swept_.begin(), swept_.end(), key) != swept_.end()) return;
        swept_.push_back(key);
        WIN32_FIND_DATAW found;
        FindHandle find(::FindFirstFileW((folder + L"~qb*.tmp").c_str(), &found));
        if (!find) return;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsTemporaryName(found.cFileName))
                Remove(folder + found.cFileName);
        } while (::FindNextFileW(find.get(), &found));
    }

private:
    static void Remove(const std::wstring& path) {
        if (::DeleteFileW(path.c_str()) || ::GetLastError() != ERROR_ACCESS_DENIED) return;
        // Temporary files carry the entry's attributes, read-only among them.
        const DWORD attrs = ::GetFileAttributesW(path.c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_READONLY)) return;
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!::DeleteFileW(path.c_str())) ::SetFileAttributesW(path.c_str(), attrs);
    }

    std::vector<std::wstring> swept_;
};

// A new file written first and renamed over the target when complete. Removed again
// unless the rename took place.
class ReplacementFile {
public:
    // Longest path the programs can use (they are not long-path aware).
    static constexpr size_t kPathLimit = MAX_PATH - 1;
    // "~qb" and ".tmp" around the hex digits.
    static constexpr size_t kNameFrame = 7;

    ReplacementFile() = default;
    ~ReplacementFile() { Discard(); }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the file for `target` (an absolute path below `top`, a folder ending with a
    // separator) with `attributes`. It goes into the target's folder, under a shorter
    // name where the full one would pass the path limit, or else into the nearest folder
    // above, up to `top`, where a name fits. `sweep` (optional) clears that folder's
    // leftovers first. False when it cannot be created.
    bool Create(const std::wstring& target, const std::wstring& top, DWORD attributes = FILE_ATTRIBUTE_NORMAL,
                LeftoverSweep* sweep = nullptr) {
        std::wstring folder = target;
        std::replace(folder.begin(), folder.end(), L'/', L'\\');
        size_t cut = folder.find_last_of(L'\\');
        if (cut == std::wstring::npos) return false;
        folder.resize(cut + 1);
        while (folder.size() + kNameFrame + 1 > kPathLimit) {
            if (folder.size() <= top.size() || folder.size() < 2) return false;
            cut = folder.find_last_of(L'\\', folder.size() - 2);
            if (cut == std::wstring::npos) return false;
            folder.resize(cut + 1);
        }
        if (sweep) sweep->Sweep(folder);
        return CreateIn(folder, std::min<size_t>(8, kPathLimit - folder.size() - kNameFrame), attributes);
    }

    HANDLE get() const { return handle_.get(); }
    const std::wstring& path() const { return path_; }

    // Renames the file over `target` (an absolute path) and closes it.
    bool ReplaceTarget(const std::wstring& target) {
        if (path_.empty()) return false;
        if (RenameOpenFile(target)) {
            handle_.reset();
            path_.clear();
            return true;
        }
        handle_.reset();
        if (!::MoveFileExW(path_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
        path_.clear();
        return true;
    }

private:
    bool CreateIn(const std::wstring& folder, size_t digits, DWORD attributes) {
        const DWORD seed = ::GetCurrentProcessId() * 2654435761u + ::GetTickCount();
        const DWORD mask = digits >= 8 ? 0xFFFFFFFFu : (1u << (4 * digits)) - 1;
        // An odd step visits every name of the width before repeating one.
        const DWORD attempts = std::min<DWORD>(64, mask);
        for (DWORD attempt = 0; attempt <= attempts; ++attempt) {
            wchar_t name[32];
            swprintf(name, 32, L"~qb%0*lx.tmp", static_cast<int>(digits),
                     static_cast<unsigned long>((seed + attempt * 7919u) & mask));
            std::wstring path = folder + name;
            handle_.reset(::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                        attributes ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr));
            if (handle_) {
                path_ = std::move(path);
                return true;
            }
            if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
        }
        return false;
    }

    // Through the open handle, which spares looking both files up again (MoveFileExW takes
    // about half again the time of writing a small file under Wine). `target` is absolute.
    bool RenameOpenFile(const std::wstring& target) {
        std::wstring name = target;
        std::replace(name.begin(), name.end(), L'/', L'\\');
        const size_t bytes = name.size() * sizeof(wchar_t);
        std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + bytes);  // zeroed: the name ends with a NUL
        auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        info->ReplaceIfExists = TRUE;
        info->RootDirectory = nullptr;
        info->FileNameLength = static_cast<DWORD>(bytes);
        memcpy(info->FileName, name.c_str(), bytes);
        return ::SetFileInformationByHandle(handle_.get(), FileRenameInfo, info, static_cast<DWORD>(buffer.size())) !=
               FALSE;
    }

    void Discard() {
        handle_.reset();
        if (path_.empty()) return;
        ::SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(path_.c_str());
        path_.clear();
    }

    Handle handle_;
    std::wstring path_;
};

// Folders made for one entry; removed again, deepest first, unless the entry was written.
class NewFolders {
public:
    NewFolders() = default;
    ~NewFolders() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::RemoveDirectoryW(it->c_str());
    }
    NewFolders(const NewFolders&) = delete;
    NewFolders& operator=(const NewFolders&) = delete;

    // Creates `path` unless something exists there; true when it is a folder afterwards.
    bool Make(const std::wstring& path) {
        const DWORD attrs = ::GetFileAttributesW(path.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES) return (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (!::CreateDirectoryW(path.c_str(), nullptr)) return ::GetLastError() == ERROR_ALREADY_EXISTS;
        made_.push_back(path);
        return true;
    }

    void Keep() { made_.clear(); }

private:
    std::vector<std::wstring> made_;
};

}  // namespace qb
