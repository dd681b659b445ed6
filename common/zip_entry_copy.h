// Copying one zip entry's data out of the archive so that exactly what its central record
// declares arrives, or the copy fails: shared by the launcher's archive reader and zlib.dll.
// Only targets that link minizip include this.
#pragma once

#include <windows.h>

#include "zip_layout.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qb {

enum class EntryCopy {
    kOk,
    kOutsideExtent,     // the data runs into the next local header or the central directory
    kSizesDisagree,     // a stored entry whose compressed size is not its size
    kBadDescriptor,     // a streamed entry's data descriptor disagrees with its central record
    kReadFailed,        // reading or inflating failed
    kEndedEarly,        // the data ended before its declared size
    kWrongLength,       // the stream ends before its compressed size or yields more than declared
    kCrcMismatch,
    kWriteFailed,
};

// What can be refused before anything is created for the entry.
inline EntryCopy CheckDeclaredData(ArchiveBytes& bytes, const DeclaredData& d) {
    if (!d.extent.fits) return EntryCopy::kOutsideExtent;
    if (d.method == 0 && d.compressedSize != d.size) return EntryCopy::kSizesDisagree;
    if (d.streamed && !DescriptorAgrees(bytes, d)) return EntryCopy::kBadDescriptor;
    return EntryCopy::kOk;
}

// Copies stored or deflated entries, reading the raw data from where the extent says and
// inflating it here: minizip stops at the declared size without asking whether the stream
// ends there.
class EntryCopier {
public:
    static constexpr size_t kReadSize = 65536;

    // `chunk`: the most written to the target at a time.
    explicit EntryCopier(size_t chunk) : in_(kReadSize), out_(chunk) {}
    ~EntryCopier() {
        if (inflating_) inflateEnd(&stream_);
    }
    EntryCopier(const EntryCopier&) = delete;
    EntryCopier& operator=(const EntryCopier&) = delete;

    // Copies the entry's data into `out`. The caller has passed it through
    // CheckDeclaredData. Never writes more than the declared size.
    EntryCopy Copy(ArchiveBytes& bytes, HANDLE out, const DeclaredData& d) {
        out_file_ = out;
        crc_ = crc32(0L, Z_NULL, 0);
        read_ = written_ = 0;
        EntryCopy result = d.method == 0 ? CopyStored(bytes, d) : CopyDeflated(bytes, d);
        if (result == EntryCopy::kOk && written_ != d.size) result = EntryCopy::kEndedEarly;
        if (result == EntryCopy::kOk && crc_ != d.crc) result = EntryCopy::kCrcMismatch;
        return result;
    }

private:
    // The next raw bytes into in_, at most up to the compressed size; 0 at its end.
    EntryCopy ReadRaw(ArchiveBytes& bytes, const DeclaredData& d, unsigned& got) {
        got = 0;
        if (read_ >= d.compressedSize) return EntryCopy::kOk;
        const unsigned want = static_cast<unsigned>(std::min<uint64_t>(in_.size(), d.compressedSize - read_));
        if (!bytes.ReadAt(d.extent.dataStart + read_, in_.data(), want)) return EntryCopy::kReadFailed;
        got = want;
        read_ += got;
        return EntryCopy::kOk;
    }

    EntryCopy Write(const char* data, size_t len, const DeclaredData& d) {
        if (len > d.size - written_) return EntryCopy::kWrongLength;
        crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(len));
        DWORD done = 0;
        if (!::WriteFile(out_file_, data, static_cast<DWORD>(len), &done, nullptr) || done != len)
            return EntryCopy::kWriteFailed;
        written_ += len;
        return EntryCopy::kOk;
    }

    EntryCopy CopyStored(ArchiveBytes& bytes, const DeclaredData& d) {
        for (;;) {
            unsigned got = 0;
            EntryCopy r = ReadRaw(bytes, d, got);
            if (r != EntryCopy::kOk || got == 0) return r;
            r = Write(in_.data(), got, d);
            if (r != EntryCopy::kOk) return r;
        }
    }

    EntryCopy CopyDeflated(ArchiveBytes& bytes, const DeclaredData& d) {
        // Some packers write an empty file as deflated with no data at all.
        if (d.compressedSize == 0 && d.size == 0) return EntryCopy::kOk;
        if (!inflating_) {
            stream_ = z_stream{};
            if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) return EntryCopy::kReadFailed;
            inflating_ = true;
        } else if (inflateReset(&stream_) != Z_OK) {
            return EntryCopy::kReadFailed;
        }
        stream_.avail_in = 0;
        for (;;) {
            if (stream_.avail_in == 0) {
                unsigned got = 0;
                EntryCopy r = ReadRaw(bytes, d, got);
                if (r != EntryCopy::kOk) return r;
                stream_.next_in = reinterpret_cast<Bytef*>(in_.data());
                stream_.avail_in = got;
            }
            stream_.next_out = reinterpret_cast<Bytef*>(out_.data());
            stream_.avail_out = static_cast<uInt>(out_.size());
            const int z = inflate(&stream_, Z_NO_FLUSH);
            const size_t produced = out_.size() - stream_.avail_out;
            if (produced) {
                EntryCopy r = Write(out_.data(), produced, d);
                if (r != EntryCopy::kOk) return r;
            }
            if (z == Z_STREAM_END)
                return stream_.avail_in == 0 && read_ == d.compressedSize ? EntryCopy::kOk : EntryCopy::kWrongLength;
            // No progress possible: the input is used up before the stream's end.
            if (z == Z_BUF_ERROR) return EntryCopy::kEndedEarly;
            if (z != Z_OK) return EntryCopy::kReadFailed;
        }
    }

    std::vector<char> in_, out_;
    z_stream stream_{};
    bool inflating_ = false;
    HANDLE out_file_ = nullptr;
    uLong crc_ = 0;
    uint64_t read_ = 0, written_ = 0;
};

}  // namespace qb
