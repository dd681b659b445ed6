// Reader of the update archive "update.zip" in the current folder, over minizip's unzip interface.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qb {
class NewFolders;
class EntryCopier;
class LeftoverSweep;
struct EntryExtent;
struct DeclaredData;
}

// Bit-coded results; 0 is success.
using ZipResult = uint32_t;
enum : ZipResult {
    kZipOk = 0,
    kZipNoFile = 0x200,       // archive or target cannot be opened/created, or not a zip archive
    kZipWriteFailed = 0x400,  // writing a target file failed
    kZipCorrupt = 0x700,      // local header does not match the directory entry, the entry's
                              // data runs into the next local header or the central directory,
                              // or the central directory is not the one the end records declare
    kZipReadFailed = 0x800,   // reading the archive failed, or it cannot seek
    kZipPassword = 0x1000,    // entry is encrypted; the reader has no password
    kZipBadIndex = 0x10000,   // index out of range
    kZipDataFailed = 0x5000000,  // reading or inflating the entry's data failed, it ended early or
                                 // is not exactly what the directory entry declares, or the
                                 // method is not supported
};

struct ZipEntryInfo {
    int32_t index;           // entry number, or the entry count for index -1
    wchar_t name[MAX_PATH];  // cleaned, relative to the base folder
    DWORD attributes;        // FILE_ATTRIBUTE_* bits
    FILETIME accessTime;
    FILETIME creationTime;
    FILETIME writeTime;      // all UTC
    DWORD compressedSize;
    DWORD uncompressedSize;
};

class UpdateZipReader {
public:
    static constexpr DWORD kChunkSize = 16384;

    // Opens "update.zip" in the current folder, which becomes the base folder; null on failure.
    static std::unique_ptr<UpdateZipReader> Open();

    ~UpdateZipReader();
    UpdateZipReader(const UpdateZipReader&) = delete;
    UpdateZipReader& operator=(const UpdateZipReader&) = delete;

    // Index -1 gives the entry count in out.index.
    ZipResult GetEntry(int32_t index, ZipEntryInfo& out);
    // Writes the entry below the base folder under `name` (the name GetEntry gave). A name
    // ending in a separator is a folder. A file is written beside its target and replaces
    // it only when its data is exactly what the directory declares; on failure the old
    // file stays as it was and nothing is left behind. Our temporary files left in the
    // folder by an earlier run that ended mid-entry are removed.
    ZipResult Extract(int32_t index, const wchar_t* name);
    ZipResult Close();

    const std::wstring& BaseFolder() const { return base_; }
    // False when the central directory is not the one the end records declare (its count,
    // offset or size); Extract then refuses every entry.
    bool DirectoryAsDeclared() const { return directoryAsDeclared_; }
    // True when base folder + relative resolves to a path strictly below the base folder.
    bool IsBelowBase(const wchar_t* relative) const;

private:
    UpdateZipReader();

    ZipResult MoveTo(int32_t index);
    ZipResult ReadCurrentEntry(int32_t index, ZipEntryInfo& out);
    // What the cached entry's directory record declares about its data, with its extent.
    qb::DeclaredData CachedData(int32_t index) const;
    ZipResult CheckEntryData(int32_t index) const;
    ZipResult WriteEntryData(HANDLE file, int32_t index, const ZipEntryInfo& info);
    void CloseOpenEntry();

    void* zip_ = nullptr;            // unzFile
    std::unique_ptr<struct ArchiveFile> file_;
    int32_t count_ = 0;
    int32_t current_ = -1;           // entry the minizip handle stands on, -1 unknown
    int32_t unreachableFrom_ = INT32_MAX;  // stepping failed before this entry
    int32_t openEntry_ = -1;         // entry whose data is open
    int32_t cachedIndex_ = -1;
    ZipEntryInfo cached_{};
    // Of the cached entry, from its directory record.
    unsigned long cachedFlags_ = 0;
    unsigned long cachedMethod_ = 0;
    unsigned long cachedCrc_ = 0;
    unsigned long long cachedCompressed_ = 0;
    unsigned long long cachedSize_ = 0;  // full uncompressed size
    bool directoryAsDeclared_ = false;
    std::vector<qb::EntryExtent> extents_;  // per entry: where its data lies
    std::unique_ptr<qb::EntryCopier> copier_;  // kChunkSize buffers, made at the first extraction
    std::unique_ptr<qb::LeftoverSweep> sweep_;
    std::wstring base_;              // ends with a separator
};

// Creates base (one level) when missing, then path and its missing parents below base.
// Nothing that resolves outside base is created. `made` (optional) records what was created.
void EnsureDirectory(const wchar_t* base, const wchar_t* path, qb::NewFolders* made = nullptr);

// DOS date and time as a FILETIME in local time; zero when the date is invalid.
FILETIME DosDateTimeToFileTime(WORD dosDate, WORD dosTime);

// Makes an archive name relative: drops drive prefixes, leading separators and ".." steps.
void CleanEntryName(std::wstring& name);
