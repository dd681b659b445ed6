// Where each zip entry's data lies in the archive, and what may follow it. Sizes and
// offsets come from the archive, so every sum is checked. Shared by the launcher's
// archive reader and zlib.dll; only targets that link minizip include this.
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
#include <vector>

#include "win_raii.h"

namespace qb {

// Raw bytes of the archive, at the positions minizip's I/O uses.
class ArchiveBytes {
public:
    virtual ~ArchiveBytes() = default;
    virtual uint64_t Size() const = 0;
    // Exactly `len` bytes at `pos`; false when they cannot all be read.
    virtual bool ReadAt(uint64_t pos, void* out, size_t len) = 0;
};

// An archive file read through a handle of its own.
class ArchiveFileBytes : public ArchiveBytes {
public:
    explicit ArchiveFileBytes(const wchar_t* path)
        : handle_(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr)) {
        LARGE_INTEGER size{};
        if (handle_ && ::GetFileSizeEx(handle_.get(), &size)) size_ = static_cast<uint64_t>(size.QuadPart);
    }
    bool IsOpen() const { return handle_.valid(); }
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t pos, void* out, size_t len) override {
        if (pos > size_ || len > size_ - pos || len > MAXDWORD) return false;
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(pos);
        DWORD got = 0;
        return ::SetFilePointerEx(handle_.get(), to, nullptr, FILE_BEGIN) &&
               ::ReadFile(handle_.get(), out, static_cast<DWORD>(len), &got, nullptr) && got == len;
    }

private:
    Handle handle_;
    uint64_t size_ = 0;
};

namespace zipbytes {

inline uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t Le64(const unsigned char* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

// Where minizip finds the end record or zip64 locator `signature`: the last one that
// starts within the archive's last 0xFFFF bytes, after the first of them, and whose
// signature fits before the end. False when there is none.
inline bool FindEndSignature(ArchiveBytes& bytes, uint32_t signature, uint64_t& at) {
    const uint64_t size = bytes.Size();
    const size_t window = static_cast<size_t>(std::min<uint64_t>(size, 0xFFFF));
    if (window < 5) return false;
    std::vector<unsigned char> tail(window);
    if (!bytes.ReadAt(size - window, tail.data(), window)) return false;
    for (size_t i = window - 4; i > 0; --i) {
        if (Le32(&tail[i]) == signature) {
            at = size - window + i;
            return true;
        }
    }
    return false;
}

// The zip64 end record the locator at `locator` names, as minizip accepts it.
inline bool ReadZip64End(ArchiveBytes& bytes, uint64_t locator, uint64_t& record, unsigned char (&end64)[56]) {
    unsigned char raw[20];
    if (!bytes.ReadAt(locator, raw, sizeof(raw)) || Le32(raw + 4) != 0 || Le32(raw + 16) != 1) return false;
    record = Le64(raw + 8);
    return bytes.ReadAt(record, end64, sizeof(end64)) && Le32(end64) == 0x06064B50;
}

}  // namespace zipbytes

// The central directory as the end records declare it, read from the records minizip
// reads. `start` is where its first record lies: the archive's size when no end record
// is found.
struct CentralDirectory {
    bool found = false;
    uint64_t start = 0;
    uint64_t size = 0;
    uint64_t offset = 0;  // as declared, before any bytes in front of the archive
    uint64_t count = 0;
    // A zip64 archive's classic end record gives the same counts, or 0xFFFF for them.
    bool countsAgree = true;
};

// The central directory as minizip finds it: the zip64 locator first, within the same
// window of the archive's end.
inline CentralDirectory LocateCentralDirectory(ArchiveBytes& bytes) {
    using namespace zipbytes;
    CentralDirectory dir;
    dir.start = bytes.Size();
    uint64_t classic = 0, locator = 0, record = 0;
    unsigned char end[22], end64[56];
    const bool hasClassic = FindEndSignature(bytes, 0x06054B50, classic) && bytes.ReadAt(classic, end, sizeof(end));
    if (FindEndSignature(bytes, 0x07064B50, locator) && ReadZip64End(bytes, locator, record, end64)) {
        dir.count = Le64(end64 + 24);
        dir.size = Le64(end64 + 40);
        dir.offset = Le64(end64 + 48);
        if (hasClassic)
            for (const unsigned char* field : {end + 8, end + 10}) {
                const uint32_t count = field[0] | (field[1] << 8);
                if (count != 0xFFFF && count != dir.count) dir.countsAgree = false;
            }
    } else if (hasClassic) {
        record = classic;
        dir.count = end[8] | (end[9] << 8);
        dir.size = Le32(end + 12);
        dir.offset = Le32(end + 16);
    } else {
        return dir;
    }
    if (dir.size > record) return dir;
    dir.found = true;
    dir.start = record - dir.size;
    return dir;
}

// One entry's stored data: its local header starts at `start`, its data runs from
// `dataStart` to `dataEnd`, and nothing of it may reach `limit`, the next local header in
// offset order or the central directory.
struct EntryExtent {
    bool located = false;  // the local header could be read
    bool fits = false;     // the data ends at or before `limit`
    uint64_t start = 0, dataStart = 0, dataEnd = 0, limit = 0;
};

// An archive's entries, and whether its central directory is the one its end records
// declare: the declared number of records, read by minizip from the declared offset on,
// ending exactly where the declared size ends, and in a zip64 archive the same count in
// both end records. Anything else is a damaged archive, none of whose entries may be
// trusted.
struct ArchiveMap {
    bool directoryAsDeclared = false;
    // Per entry, in directory order. An entry whose data runs into the next local header
    // (several records sharing one header included), into the central directory or past
    // the range of 64-bit offsets does not fit; only that entry, not its neighbours.
    // Entries whose local header cannot be read are not located (they cannot be extracted
    // either); the walk stops where stepping through the directory fails.
    std::vector<EntryExtent> extents;
};

// Leaves the handle on an unspecified entry.
inline ArchiveMap MapArchive(unzFile zip, ArchiveBytes& bytes) {
    ArchiveMap map;
    std::vector<EntryExtent>& extents = map.extents;
    const CentralDirectory dir = LocateCentralDirectory(bytes);
    unz_global_info64 global{};
    bool asDeclared = dir.found && dir.countsAgree && unzGetGlobalInfo64(zip, &global) == UNZ_OK &&
                      global.number_entry == dir.count;
    uint64_t recordBytes = 0;
    std::vector<bool> wraps;
    // No further than the declared count: minizip walks on past a count of 0 or 0xFFFF.
    for (uint64_t i = 0; i < dir.count; ++i) {
        if ((i == 0 ? unzGoToFirstFile(zip) : unzGoToNextFile(zip)) != UNZ_OK) {
            asDeclared = false;
            break;
        }
        if (i == 0 && unzGetOffset64(zip) != dir.offset) asDeclared = false;
        extents.emplace_back();
        wraps.push_back(false);
        EntryExtent& e = extents.back();
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            asDeclared = false;
            continue;
        }
        recordBytes += 46 + static_cast<uint64_t>(info.size_filename) + info.size_file_extra + info.size_file_comment;
        if (unzOpenCurrentFile2(zip, nullptr, nullptr, 1) != UNZ_OK) continue;
        const uint64_t data = unzGetCurrentFileZStreamPos64(zip);
        const int extra = unzGetLocalExtrafield(zip, nullptr, 0);
        unzCloseCurrentFile(zip);
        // The local header: 30 bytes, the name (as long as the directory's) and its extra field.
        const uint64_t header = 30 + info.size_filename + static_cast<uint64_t>(std::max(extra, 0));
        if (extra < 0 || data < header) continue;
        e.located = true;
        e.start = data - header;
        e.dataStart = data;
        wraps.back() = info.compressed_size > UINT64_MAX - data;
        e.dataEnd = wraps.back() ? UINT64_MAX : data + info.compressed_size;
    }
    map.directoryAsDeclared = asDeclared && recordBytes == dir.size;

    std::vector<size_t> order;
    for (size_t i = 0; i < extents.size(); ++i)
        if (extents[i].located) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return extents[a].start < extents[b].start; });
    for (size_t k = 0; k < order.size(); ++k) {
        EntryExtent& e = extents[order[k]];
        // Records sharing a header each find the other's header where their own data begins.
        const bool shared = (k > 0 && extents[order[k - 1]].start == e.start) ||
                            (k + 1 < order.size() && extents[order[k + 1]].start == e.start);
        e.limit = k + 1 < order.size() ? std::min(extents[order[k + 1]].start, dir.start) : dir.start;
        e.fits = !shared && !wraps[order[k]] && e.dataEnd <= e.limit;
    }
    return map;
}

// What a central record declares about an entry's data, with where that data lies.
struct DeclaredData {
    unsigned long method = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    bool streamed = false;  // flag bit 3: a data descriptor follows the data
    EntryExtent extent;
};

inline DeclaredData Declared(const unz_file_info64& info, const EntryExtent& extent) {
    DeclaredData d;
    d.method = info.compression_method;
    d.crc = static_cast<uint32_t>(info.crc);
    d.compressedSize = info.compressed_size;
    d.size = info.uncompressed_size;
    d.streamed = (info.flag & 8) != 0;
    d.extent = extent;
    return d;
}

// The data descriptor behind a streamed entry's data agrees with its central record and
// ends exactly where the entry's room ends, at the next local header in offset order or
// the central directory: the room left behind the data gives its form (with or without
// signature, 32- or 64-bit sizes).
inline bool DescriptorAgrees(ArchiveBytes& bytes, const DeclaredData& d) {
    using namespace zipbytes;
    if (!d.extent.fits) return false;
    const uint64_t room = d.extent.limit - d.extent.dataEnd;
    if (room != 12 && room != 16 && room != 20 && room != 24) return false;
    const bool signature = room == 16 || room == 24, wide = room >= 20;
    unsigned char raw[24];
    if (!bytes.ReadAt(d.extent.dataEnd, raw, static_cast<size_t>(room))) return false;
    if (signature && Le32(raw) != 0x08074B50) return false;
    const unsigned char* p = raw + (signature ? 4 : 0);
    const uint64_t compressed = wide ? Le64(p + 4) : Le32(p + 4);
    const uint64_t size = wide ? Le64(p + 12) : Le32(p + 8);
    return Le32(p) == d.crc && compressed == d.compressedSize && size == d.size;
}

}  // namespace qb
