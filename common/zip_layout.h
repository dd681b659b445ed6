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

// Position of the last `signature` that starts in `tail`, or -1.
inline ptrdiff_t FindLast(const std::vector<unsigned char>& tail, uint32_t signature) {
    for (size_t i = tail.size() >= 4 ? tail.size() - 3 : 0; i-- > 0;)
        if (Le32(&tail[i]) == signature) return static_cast<ptrdiff_t>(i);
    return -1;
}

}  // namespace zipbytes

// Where the central directory begins, found from the end records as minizip finds them
// (the zip64 locator first). The archive's size when they cannot be read.
inline uint64_t CentralDirectoryStart(ArchiveBytes& bytes) {
    using namespace zipbytes;
    const uint64_t size = bytes.Size();
    const size_t back = static_cast<size_t>(std::min<uint64_t>(size, 0xFFFF + 22 + 20));
    std::vector<unsigned char> tail(back);
    if (back == 0 || !bytes.ReadAt(size - back, tail.data(), back)) return size;

    const ptrdiff_t locator = FindLast(tail, 0x07064B50);
    if (locator >= 0 && static_cast<size_t>(locator) + 20 <= back && Le32(&tail[locator + 4]) == 0 &&
        Le32(&tail[locator + 16]) == 1) {
        const uint64_t record = Le64(&tail[locator + 8]);
        unsigned char end64[56];
        if (bytes.ReadAt(record, end64, sizeof(end64)) && Le32(end64) == 0x06064B50) {
            const uint64_t length = Le64(end64 + 40);
            return length <= record ? record - length : size;
        }
    }
    const ptrdiff_t end = FindLast(tail, 0x06054B50);
    if (end < 0 || static_cast<size_t>(end) + 22 > back) return size;
    const uint64_t record = size - back + static_cast<uint64_t>(end);
    const uint64_t length = Le32(&tail[end + 12]);
    return length <= record ? record - length : size;
}

// One entry's stored data: its local header starts at `start`, its data runs from
// `dataStart` to `dataEnd`, and nothing of it may reach `limit`, the next local header in
// offset order or the central directory.
struct EntryExtent {
    bool located = false;  // the local header could be read
    bool fits = false;     // the data ends at or before `limit`
    uint64_t start = 0, dataStart = 0, dataEnd = 0, limit = 0;
};

// Per entry, in directory order. An entry whose data runs into the next local header
// (several records sharing one header included), into the central directory or past
// the range of 64-bit offsets does not fit; only that entry, not its neighbours.
// Entries whose local header cannot be read are not located (they cannot be extracted
// either); the walk stops where stepping through the directory fails. Leaves the handle
// on an unspecified entry.
inline std::vector<EntryExtent> MapEntryExtents(unzFile zip, ArchiveBytes& bytes) {
    std::vector<EntryExtent> extents;
    std::vector<bool> wraps;
    for (int step = unzGoToFirstFile(zip); step == UNZ_OK; step = unzGoToNextFile(zip)) {
        extents.emplace_back();
        wraps.push_back(false);
        EntryExtent& e = extents.back();
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) continue;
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

    const uint64_t central = CentralDirectoryStart(bytes);
    std::vector<size_t> order;
    for (size_t i = 0; i < extents.size(); ++i)
        if (extents[i].located) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return extents[a].start < extents[b].start; });
    for (size_t k = 0; k < order.size(); ++k) {
        EntryExtent& e = extents[order[k]];
        // Records sharing a header each find the other's header where their own data begins.
        const bool shared = (k > 0 && extents[order[k - 1]].start == e.start) ||
                            (k + 1 < order.size() && extents[order[k + 1]].start == e.start);
        e.limit = k + 1 < order.size() ? std::min(extents[order[k + 1]].start, central) : central;
        e.fits = !shared && !wraps[order[k]] && e.dataEnd <= e.limit;
    }
    return extents;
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

// The data descriptor behind a streamed entry's data agrees with its central record, in
// one of its four forms (with or without signature, 32- or 64-bit sizes), and lies before
// the next local header.
inline bool DescriptorAgrees(ArchiveBytes& bytes, const DeclaredData& d) {
    using namespace zipbytes;
    if (!d.extent.fits) return false;
    const uint64_t room = d.extent.limit - d.extent.dataEnd;
    unsigned char raw[24] = {};
    const size_t have = static_cast<size_t>(std::min<uint64_t>(room, sizeof(raw)));
    if (have < 12 || !bytes.ReadAt(d.extent.dataEnd, raw, have)) return false;
    for (bool signature : {true, false}) {
        if (signature && Le32(raw) != 0x08074B50) continue;
        const unsigned char* p = raw + (signature ? 4 : 0);
        for (bool wide : {false, true}) {
            if ((signature ? 4u : 0u) + (wide ? 20u : 12u) > have) continue;
            const uint64_t compressed = wide ? Le64(p + 4) : Le32(p + 4);
            const uint64_t size = wide ? Le64(p + 12) : Le32(p + 8);
            if (Le32(p) == d.crc && compressed == d.compressedSize && size == d.size) return true;
        }
    }
    return false;
}

}  // namespace qb
