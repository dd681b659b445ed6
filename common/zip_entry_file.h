// Writing one zip entry so that the installed file is replaced only by a complete,
// verified copy: shared by the launcher's archive reader and zlib.dll. Over minizip's
// unzip interface; only targets that link minizip include this.
#pragma once

#include <windows.h>

#include <zlib.h>
// minizip 1.1's headers still declare with zlib's old OF() macro.
#ifndef OF
#define OF(args) args
#endif
#include <minizip/unzip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "win_raii.h"

namespace qb {

// A new file beside the target, written first and renamed over the target when complete.
// Removed again unless the rename took place.
class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile() { Discard(); }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the file in `folder` (empty or ending with a separator) with `attributes`;
    // false when it cannot.
    bool Create(const std::wstring& folder, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
        const DWORD seed = ::GetCurrentProcessId() * 2654435761u + ::GetTickCount();
        for (DWORD attempt = 0; attempt < 64; ++attempt) {
            wchar_t name[32];
            swprintf(name, 32, L"~qb%08lx.tmp", static_cast<unsigned long>(seed + attempt * 7919u));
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

    HANDLE get() const { return handle_.get(); }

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

enum class EntryCopy { kOk, kReadFailed, kEndedEarly, kWriteFailed, kCrcMismatch };

// Copies the open entry's data into `out`: exactly its declared uncompressed size, never
// more, then closes the entry, which checks the CRC-32 of what was delivered.
inline EntryCopy CopyEntryData(unzFile zip, HANDLE out, uint64_t declaredSize, std::vector<char>& buffer) {
    EntryCopy result = EntryCopy::kOk;
    uint64_t delivered = 0;
    while (delivered < declaredSize) {
        const unsigned want = static_cast<unsigned>(std::min<uint64_t>(buffer.size(), declaredSize - delivered));
        const int got = unzReadCurrentFile(zip, buffer.data(), want);
        if (got < 0) {
            result = EntryCopy::kReadFailed;
            break;
        }
        if (got == 0) {
            result = EntryCopy::kEndedEarly;
            break;
        }
        DWORD written = 0;
        if (!::WriteFile(out, buffer.data(), static_cast<DWORD>(got), &written, nullptr) ||
            written != static_cast<DWORD>(got)) {
            result = EntryCopy::kWriteFailed;
            break;
        }
        delivered += static_cast<uint64_t>(got);
    }
    // minizip compares the CRC-32 only once every declared byte was read.
    const int closed = unzCloseCurrentFile(zip);
    if (result == EntryCopy::kOk && closed != UNZ_OK) result = EntryCopy::kCrcMismatch;
    return result;
}

// Per entry, in directory order: whether its stored data (local header to the end of its
// compressed bytes) overlaps another entry's. Several directory records sharing one local
// header would otherwise write the same data again and again. Entries whose local header
// cannot be read are left out (they cannot be extracted either); the walk stops where
// stepping through the directory fails. Leaves the handle on an unspecified entry.
inline std::vector<bool> FindOverlappingEntries(unzFile zip) {
    struct Extent {
        uint64_t begin, end;
        size_t index;
    };
    std::vector<Extent> extents;
    size_t index = 0;
    for (int step = unzGoToFirstFile(zip); step == UNZ_OK; step = unzGoToNextFile(zip), ++index) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) continue;
        if (unzOpenCurrentFile2(zip, nullptr, nullptr, 1) != UNZ_OK) continue;
        const uint64_t data = unzGetCurrentFileZStreamPos64(zip);
        const int extra = unzGetLocalExtrafield(zip, nullptr, 0);
        unzCloseCurrentFile(zip);
        // The local header: 30 bytes, the name (as long as the directory's) and its extra field.
        const uint64_t header = 30 + info.size_filename + static_cast<uint64_t>(std::max(extra, 0));
        if (extra < 0 || data < header) continue;
        extents.push_back({data - header, data + info.compressed_size, index});
    }
    std::vector<bool> overlapping(index, false);
    std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
    // Sorted by start: an extent overlaps an earlier one exactly when it starts before the
    // furthest end so far; the extent holding that end overlaps it as well.
    const Extent* furthest = nullptr;
    for (const Extent& e : extents) {
        if (furthest && e.begin < furthest->end) {
            overlapping[e.index] = true;
            overlapping[furthest->index] = true;
        }
        if (!furthest || e.end > furthest->end) furthest = &e;
    }
    return overlapping;
}

}  // namespace qb
