/*
 * Reads update.zip from the current directory through minizip and extracts its entries below that
 * directory. Open connects minizip to ArchiveFile's buffered Windows file I/O, bounds the declared
 * entry count and maps where each entry's data lies. GetEntry moves minizip's single cursor with
 * MoveTo and caches the last entry read. Extract, which calls GetEntry, and CheckEntryData and
 * WriteEntryData, which read that cache, must therefore work on one index. Extract refuses names
 * outside the base, read-only targets and data that do not match the directory before creating
 * anything, then writes into a replacement file and swaps it in.
 */
#include "UpdateZipReader.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "win_raii.h"
#include "win_path.h"
#include "zip_entry_copy.h"
#include "zip_entry_file.h"
#include "zip_layout.h"

namespace {

// Opened relative to the current directory, which Open also takes as the extraction base.
constexpr wchar_t kArchiveName[] = L"update.zip";
// Size of the raw entry name buffer; ReadCurrentEntry refuses names of this length or more.
constexpr size_t kRawNameBytes = 260;
// Smallest central directory record; no archive holds more entries than fit its size.
constexpr ULONGLONG kMinCentralRecord = 46;
// Seconds between the FILETIME epoch and the Unix epoch.
constexpr ULONGLONG kUnixEpochSeconds = 11644473600ULL;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

unzFile AsUnz(void* p) { return static_cast<unzFile>(p); }

// True when `full` resolves to `base` itself (allowEqual) or to a path below it, both
// within MAX_PATH.
bool ResolvesBelow(const std::wstring& base, const std::wstring& full, bool allowEqual) {
    return qb::LiesBelow(qb::FullPathName(base, MAX_PATH), qb::FullPathName(full, MAX_PATH), allowEqual);
}

FILETIME UnixTimeToFileTime(int32_t t) {
    // Unix seconds plus the epoch offset, times 10^7 for 100-nanosecond ticks: t = 0 gives
    // 116444736000000000. The signed 64-bit sum keeps negative times valid.
    ULONGLONG v = static_cast<ULONGLONG>(static_cast<LONGLONG>(t) + static_cast<LONGLONG>(kUnixEpochSeconds)) *
                  10000000ULL;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(v);
    ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
    return ft;
}

// Little-endian: bytes 01 00 00 00 read as 1. The result is signed, since the timestamps are
// signed 32-bit values.
int32_t ReadLe32(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// Applies the first "UT" (extended timestamp) block of a local extra field. Times are read
// only from inside that block.
void ApplyExtendedTimestamp(const std::vector<unsigned char>& extra, ZipEntryInfo& info) {
    const size_t len = extra.size();
    size_t offset = 0;
    // Each block is a two-byte tag and a two-byte little-endian size followed by its data; the
    // loop needs the four header bytes plus at least the flags byte.
    while (offset + 4 < len) {
        const size_t size = extra[offset + 2] | (static_cast<size_t>(extra[offset + 3]) << 8);
        if (extra[offset] != 'U' || extra[offset + 1] != 'T') {
            // Skips a foreign block by its declared size; a size running past the end ends the
            // loop.
            offset += 4 + size;
            continue;
        }
        // Times are bounded by the block's declared end or the buffer's end, whichever comes
        // first.
        const size_t end = std::min(len, offset + 4 + size);
        const unsigned char flags = extra[offset + 4];
        size_t pos = offset + 5;
        // Flag bits 0, 1 and 2 say which times follow, in this order, and absent times use no
        // bytes: flags 0x05 read the write time and then the creation time.
        FILETIME* targets[] = {&info.writeTime, &info.accessTime, &info.creationTime};
        for (int bit = 0; bit < 3; ++bit) {
            if (!(flags & (1u << bit))) continue;
            // A cut-off block stops here and keeps the times read so far.
            if (pos + 4 > end) break;
            *targets[bit] = UnixTimeToFileTime(ReadLe32(&extra[pos]));
            pos += 4;
        }
        // Only the first UT block counts.
        return;
    }
}

constexpr unsigned long kMethodAes = 99;  // WinZip's AES encryption

// Data the reader never inflates: encrypted, or of another method than stored or deflated.
bool IsRefusedData(unsigned long flags, unsigned long method) {
    // Bit 0 of the flags marks encryption; method 0 is stored.
    return (flags & 1) != 0 || (method != 0 && method != Z_DEFLATED);
}

DWORD MapAttributes(uLong versionMadeBy, uLong external) {
    // The host system is the high byte of the version made by.
    const unsigned host = (versionMadeBy >> 8) & 0xFF;
    bool readOnly, hidden = false, system = false, directory, archive;
    // For these hosts the low byte holds DOS-style bits, read as listed below.
    if (host == 0 || host == 7 || host == 11 || host == 14) {
        readOnly = external & 0x01;
        hidden = external & 0x02;
        system = external & 0x04;
        directory = external & 0x10;
        archive = external & 0x20;
    } else {
        // For any other host, the directory flag and a write bit come from the upper 16 bits;
        // read-only is set when that bit is clear, and archive is always set.
        directory = external & 0x40000000;
        readOnly = !(external & 0x00800000);
        archive = true;
    }
    DWORD attributes = 0;
    if (directory) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (archive) attributes |= FILE_ATTRIBUTE_ARCHIVE;
    if (hidden) attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (readOnly) attributes |= FILE_ATTRIBUTE_READONLY;
    if (system) attributes |= FILE_ATTRIBUTE_SYSTEM;
    return attributes;
}

}  // namespace

// The archive file behind minizip's I/O callbacks. Positions are relative to where the
// file stood when it was opened.
struct ArchiveFile {
    // Size of each read-ahead block. A request of at least this size that starts outside both
    // blocks bypasses them.
    static constexpr size_t kBufferSize = 65536;

    // minizip reads headers a few bytes at a time and seeks before every read: serve those
    // from read-ahead blocks and keep the position here. Two blocks, as walking the entries
    // moves between the central directory and the local headers.
    struct Block {
        ULONGLONG pos = 0;
        size_t len = 0;
        std::vector<char> data;
        bool Holds(ULONGLONG at) const { return at >= pos && at < pos + len; }
    };

    qb::Handle handle;
    bool seekable = false;
    // File offset where the archive starts; every position is added to it.
    LONGLONG start = 0;
    // Bytes from start to the end of the file; 0 when the size cannot be read.
    ULONGLONG size = 0;
    // Sticky flag that ArchiveError reports to minizip.
    bool failed = false;
    // minizip's logical position, moved by Read and ArchiveSeek without touching the handle.
    ULONGLONG pos = 0;
    Block blocks[2];
    size_t lastUsed = 0;

    // Seeks only on seekable files; others are read sequentially from wherever the handle stands.
    // Only a failed call sets failed; a short or zero-byte read does not.
    bool ReadAt(ULONGLONG at, char* out, DWORD want, DWORD& got) {
        got = 0;
        LARGE_INTEGER to;
        to.QuadPart = start + static_cast<LONGLONG>(at);
        if ((seekable && !::SetFilePointerEx(handle.get(), to, nullptr, FILE_BEGIN)) ||
            !::ReadFile(handle.get(), out, want, &got, nullptr)) {
            failed = true;
            return false;
        }
        return true;
    }

    // The block holding `pos`, filled when neither does; null at the end or on failure.
    Block* BlockAtPos() {
        // A hit marks its block as last used, so the next refill replaces the other block.
        for (size_t i = 0; i < 2; ++i) {
            if (blocks[i].Holds(pos)) {
                lastUsed = i;
                return &blocks[i];
            }
        }
        // Refills the block not used last and keeps the most recent one, such as the central
        // directory block while a local header is read.
        lastUsed = 1 - lastUsed;
        Block& b = blocks[lastUsed];
        if (b.data.empty()) b.data.resize(kBufferSize);
        b.len = 0;
        b.pos = pos;
        DWORD got = 0;
        // Zero bytes means the end of the file, which ends Read without marking a failure.
        if (!ReadAt(pos, b.data.data(), static_cast<DWORD>(kBufferSize), got) || got == 0) return nullptr;
        b.len = got;
        return &b;
    }

    uLong Read(char* out, uLong want) {
        uLong done = 0;
        while (done < want) {
            const bool buffered = blocks[0].Holds(pos) || blocks[1].Holds(pos);
            // A request of 64 KiB or more that no block serves is read straight into the caller's
            // buffer in one call, and Read returns with whatever that call delivered.
            if (!buffered && want - done >= kBufferSize) {
                DWORD got = 0;
                if (!ReadAt(pos, out + done, want - done, got)) break;
                done += got;
                pos += got;
                break;
            }
            Block* b = BlockAtPos();
            if (!b) break;
            // pos lies inside b here, so offset is below b->len and n is at least 1.
            const size_t offset = static_cast<size_t>(pos - b->pos);
            const size_t n = std::min<size_t>(b->len - offset, want - done);
            memcpy(out + done, b->data.data() + offset, n);
            done += static_cast<uLong>(n);
            pos += n;
        }
        // Less than want at the end of the file or after a failed read.
        return done;
    }
};

namespace {

// The archive's raw bytes for the checks of entry data, at minizip's positions.
class ArchiveFileView : public qb::ArchiveBytes {
public:
    explicit ArchiveFileView(ArchiveFile& file) : file_(file) {}
    uint64_t Size() const override { return file_.size; }
    bool ReadAt(uint64_t pos, void* out, size_t len) override {
        // Refuses non-seekable files and ranges past size; len is checked against size - pos, so
        // the sum cannot overflow.
        if (!file_.seekable || pos > file_.size || len > file_.size - pos || len > MAXDWORD) return false;
        DWORD got = 0;
        const bool failed = file_.failed;
        const bool ok = file_.ReadAt(pos, static_cast<char*>(out), static_cast<DWORD>(len), got) && got == len;
        file_.failed = failed;  // a refused read here is no I/O error of minizip's
        return ok;
    }

private:
    ArchiveFile& file_;
};

// minizip passes the ArchiveFile pointer given to unzOpen2_64 as its file name, and it becomes the
// stream of every other callback.
voidpf ZCALLBACK ArchiveOpen(voidpf, const void* file, int) { return const_cast<void*>(file); }

uLong ZCALLBACK ArchiveRead(voidpf, voidpf stream, void* buf, uLong size) {
    return static_cast<ArchiveFile*>(stream)->Read(static_cast<char*>(buf), size);
}

// The archive is never written; a write only marks a failure.
uLong ZCALLBACK ArchiveWrite(voidpf, voidpf stream, const void*, uLong) {
    static_cast<ArchiveFile*>(stream)->failed = true;
    return 0;
}

ZPOS64_T ZCALLBACK ArchiveTell(voidpf, voidpf stream) { return static_cast<ArchiveFile*>(stream)->pos; }

long ZCALLBACK ArchiveSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* f = static_cast<ArchiveFile*>(stream);
    // Non-seekable files refuse every seek.
    if (!f->seekable) return -1;
    ULONGLONG to;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        to = offset;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        to = f->pos + offset;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        to = f->size + offset;
        break;
    default:
        return -1;
    }
    // Any position is accepted, even one past size; a read there delivers no bytes.
    f->pos = to;
    return 0;
}

int ZCALLBACK ArchiveClose(voidpf, voidpf stream) {
    // Only the handle is released; the ArchiveFile itself stays owned by the reader's file_.
    static_cast<ArchiveFile*>(stream)->handle.reset();
    return 0;
}

int ZCALLBACK ArchiveError(voidpf, voidpf stream) { return static_cast<ArchiveFile*>(stream)->failed ? 1 : 0; }

}  // namespace

void CleanEntryName(std::wstring& name) {
    // Repeatedly strips drive prefixes, leading separators and leading "..\" steps, plus
    // everything up to an inner parent step, until none is left: "C:/a/../b.txt" becomes
    // "/a/../b.txt", then "a/../b.txt", then "b.txt".
    static const wchar_t* const kParentSteps[] = {L"\\..\\", L"\\../", L"/../", L"/..\\"};
    for (;;) {
        if (name.size() >= 2 && name[1] == L':') {
            name.erase(0, 2);
            continue;
        }
        if (!name.empty() && IsSeparator(name[0])) {
            name.erase(0, 1);
            continue;
        }
        if (name.size() >= 3 && name[0] == L'.' && name[1] == L'.' && IsSeparator(name[2])) {
            name.erase(0, 3);
            continue;
        }
        bool hit = false;
        for (const wchar_t* step : kParentSteps) {
            size_t pos = name.find(step);
            if (pos != std::wstring::npos) {
                // Drops everything up to the end of the four-character step, not just the step
                // itself.
                name.erase(0, pos + 4);
                hit = true;
                break;
            }
        }
        if (!hit) return;
    }
}

FILETIME DosDateTimeToFileTime(WORD dosDate, WORD dosTime) {
    SYSTEMTIME st{};
    // DOS date: years since 1980 in bits 9-15, month in bits 5-8, day in bits 0-4. DOS time: hours
    // in bits 11-15, minutes in bits 5-10, halved seconds in bits 0-4, so time 28074 is 13:45:20.
    st.wYear = static_cast<WORD>((dosDate >> 9) + 1980);
    st.wMonth = static_cast<WORD>((dosDate >> 5) & 15);
    st.wDay = static_cast<WORD>(dosDate & 31);
    st.wHour = static_cast<WORD>(dosTime >> 11);
    st.wMinute = static_cast<WORD>((dosTime >> 5) & 63);
    st.wSecond = static_cast<WORD>((dosTime & 31) * 2);
    FILETIME ft{};
    // Invalid fields, such as month 0, fail the conversion and yield the zero FILETIME, which
    // ReadCurrentEntry treats as no time.
    if (!::SystemTimeToFileTime(&st, &ft)) ft = FILETIME{};
    return ft;
}

namespace {

// Creates the base when it is missing. It then recurses on the text before the last separator, so
// parents are made first, and finally makes base + path itself.
void MakeDirectories(const wchar_t* base, const wchar_t* path, qb::NewFolders& made) {
    const bool hasBase = base && *base;
    if (hasBase && ::GetFileAttributesW(base) == INVALID_FILE_ATTRIBUTES) made.Make(base);
    if (!path || !*path) return;

    const size_t len = wcslen(path);
    // Only a separator after the first character starts a parent, since a leading one would leave
    // an empty parent.
    for (size_t i = len - 1; i >= 1; --i) {
        if (IsSeparator(path[i])) {
            MakeDirectories(base, std::wstring(path, i).c_str(), made);
            break;
        }
    }
    std::wstring joined = hasBase ? std::wstring(base) + path : std::wstring(path);
    // Paths of MAX_PATH or more, and paths that resolve outside the base, are skipped without any
    // error being reported.
    if (joined.size() >= MAX_PATH) return;
    if (hasBase && !ResolvesBelow(base, joined, true)) return;
    made.Make(joined);
}

}  // namespace

void EnsureDirectory(const wchar_t* base, const wchar_t* path, qb::NewFolders* made) {
    qb::NewFolders untracked;
    // Without a caller's tracker the folders still go through a local NewFolders, on which Keep is
    // then called.
    MakeDirectories(base, path, made ? *made : untracked);
    untracked.Keep();
}

std::unique_ptr<UpdateZipReader> UpdateZipReader::Open() {
    std::unique_ptr<UpdateZipReader> reader(new UpdateZipReader());

    wchar_t cwd[MAX_PATH];
    DWORD n = ::GetCurrentDirectoryW(MAX_PATH, cwd);
    // A return of MAX_PATH or more is the size needed, meaning cwd did not fit.
    if (n == 0 || n >= MAX_PATH) return nullptr;
    reader->base_.assign(cwd, n);
    // base_ ends in a separator, so entry names are appended to it directly.
    if (!IsSeparator(reader->base_.back())) reader->base_ += L'\\';
    if (reader->base_.size() > MAX_PATH - 1) return nullptr;

    auto file = std::make_unique<ArchiveFile>();
    // FILE_SHARE_READ lets others read the archive while it is open but not write it.
    file->handle.reset(::CreateFileW(kArchiveName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file->handle) return nullptr;
    // Only disk files are seekable; for others ArchiveSeek and ArchiveFileView refuse every
    // request.
    file->seekable = ::GetFileType(file->handle.get()) == FILE_TYPE_DISK;
    LARGE_INTEGER zero{}, pos{}, size{};
    // start is wherever a fresh handle's pointer stands, and size counts from there; when the size
    // query fails, size stays 0.
    if (::SetFilePointerEx(file->handle.get(), zero, &pos, FILE_CURRENT)) file->start = pos.QuadPart;
    if (::GetFileSizeEx(file->handle.get(), &size) && size.QuadPart > file->start)
        file->size = static_cast<ULONGLONG>(size.QuadPart - file->start);

    zlib_filefunc64_def io{};
    io.zopen64_file = ArchiveOpen;
    io.zread_file = ArchiveRead;
    io.zwrite_file = ArchiveWrite;
    io.ztell64_file = ArchiveTell;
    io.zseek64_file = ArchiveSeek;
    io.zclose_file = ArchiveClose;
    io.zerror_file = ArchiveError;
    unzFile zip = unzOpen2_64(file.get(), &io);
    if (!zip) return nullptr;
    // The reader takes the zip and the file only now, so earlier returns drop the file through its
    // unique_ptr. From here on, the reader's destructor closes both through Close.
    reader->zip_ = zip;
    reader->file_ = std::move(file);

    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) return nullptr;
    // Every entry needs a 46-byte central record, so a 4600-byte archive may declare at most 100
    // entries; the INT32_MAX - 1 bound keeps the count within int32_t.
    if (global.number_entry > reader->file_->size / kMinCentralRecord || global.number_entry > INT32_MAX - 1)
        return nullptr;
    reader->count_ = static_cast<int32_t>(global.number_entry);
    ArchiveFileView bytes(*reader->file_);
    // Maps each entry's data extent once, up front; CheckEntryData and WriteEntryData later look
    // them up by index.
    qb::ArchiveMap map = qb::MapArchive(zip, bytes);
    reader->directoryAsDeclared_ = map.directoryAsDeclared;
    reader->extents_ = std::move(map.extents);
    // -1 marks minizip's cursor position as unknown, so the first MoveTo restarts from the first
    // entry.
    reader->current_ = -1;
    return reader;
}

UpdateZipReader::UpdateZipReader() = default;

UpdateZipReader::~UpdateZipReader() { Close(); }

ZipResult UpdateZipReader::Close() {
    CloseOpenEntry();
    // Closing the zip calls ArchiveClose, which releases the handle before file_ is destroyed.
    if (zip_) unzClose(AsUnz(zip_));
    zip_ = nullptr;
    file_.reset();
    return kZipOk;
}

void UpdateZipReader::CloseOpenEntry() {
    // A negative openEntry_ means no entry is open in minizip.
    if (openEntry_ >= 0 && zip_) unzCloseCurrentFile(AsUnz(zip_));
    openEntry_ = -1;
}

bool UpdateZipReader::IsBelowBase(const wchar_t* relative) const {
    if (!relative || !*relative) return false;
    std::wstring full = base_ + relative;
    // The joined path must stay under MAX_PATH and resolve strictly below base_; the base itself
    // is refused.
    return full.size() < MAX_PATH && ResolvesBelow(base_, full, false);
}

// Steps the minizip handle to `index`, going back to the first entry when it stands past it.
// A damaged directory ends the walk with a failure; entries behind the damage stay unreachable.
ZipResult UpdateZipReader::MoveTo(int32_t index) {
    if (index >= unreachableFrom_) return kZipReadFailed;
    unzFile zip = AsUnz(zip_);
    // minizip only steps forward, so a lower index restarts from the first entry: going from 5 to
    // 2 walks 0, 1, 2.
    if (current_ < 0 || current_ > index) {
        current_ = -1;
        if (unzGoToFirstFile(zip) != UNZ_OK) {
            unreachableFrom_ = 0;
            return kZipReadFailed;
        }
        current_ = 0;
    }
    while (current_ < index) {
        if (unzGoToNextFile(zip) != UNZ_OK) {
            // The entry that could not be reached, and every one after it, is refused from now on,
            // and the cursor is marked unknown.
            unreachableFrom_ = current_ + 1;
            current_ = -1;
            return kZipReadFailed;
        }
        ++current_;
    }
    return kZipOk;
}

ZipResult UpdateZipReader::GetEntry(int32_t index, ZipEntryInfo& out) {
    // -1 asks for the archive summary, returned as an empty entry whose index is the entry count.
    if (index < -1 || index >= count_) return kZipBadIndex;
    CloseOpenEntry();
    // The cache answers only for the last entry read, without moving minizip's cursor.
    if (index == cachedIndex_ && index != -1) {
        out = cached_;
        return kZipOk;
    }
    if (index == -1) {
        out = ZipEntryInfo{};
        out.index = count_;
        return kZipOk;
    }
    ZipResult r = MoveTo(index);
    if (r != kZipOk) return r;
    return ReadCurrentEntry(index, out);
}

ZipResult UpdateZipReader::ReadCurrentEntry(int32_t index, ZipEntryInfo& out) {
    unzFile zip = AsUnz(zip_);
    unz_file_info64 fi{};
    char rawName[kRawNameBytes + 1] = {};
    // The name buffer is one byte larger than the size passed, which leaves room for the NUL set
    // below.
    if (unzGetCurrentFileInfo64(zip, &fi, rawName, kRawNameBytes, nullptr, 0, nullptr, 0) != UNZ_OK)
        return kZipReadFailed;
    // A name that does not fit is refused rather than cut to a different file name.
    if (fi.size_filename >= kRawNameBytes) return kZipNoFile;
    rawName[fi.size_filename] = '\0';

    // The local extra field is handed out only while the entry is open; open it raw.
    int method = 0, level = 0;
    std::vector<unsigned char> extra;
    // Raw mode (last argument 1) opens the entry without inflating it, which is enough to reach
    // the local header's extra field.
    if (unzOpenCurrentFile2(zip, &method, &level, 1) == UNZ_OK) {
        // A null buffer returns the field's size.
        int extraSize = unzGetLocalExtrafield(zip, nullptr, 0);
        bool extraOk = extraSize >= 0;
        if (extraOk && extraSize > 0) {
            extra.resize(static_cast<size_t>(extraSize));
            extraOk = unzGetLocalExtrafield(zip, extra.data(), static_cast<unsigned>(extraSize)) == extraSize;
        }
        unzCloseCurrentFile(zip);
        // A non-empty extra field is accepted only from a seekable file, and a failed read of it
        // fails the entry.
        if (!extraOk || (!extra.empty() && !file_->seekable)) return kZipReadFailed;
    } else if (!IsRefusedData(fi.flag, fi.compression_method)) {
        return kZipCorrupt;
    }
    // Else minizip's header check refused another method than stored, deflated or bzip2:
    // the entry is described without its local extra field, and Extract refuses it with
    // its own code.

    ZipEntryInfo info{};
    info.index = index;
    wchar_t wide[MAX_PATH] = {};
    // Names are decoded as UTF-8; a name that does not convert or fit in MAX_PATH wide characters
    // is refused. An empty name stays empty.
    if (rawName[0] && ::MultiByteToWideChar(CP_UTF8, 0, rawName, -1, wide, MAX_PATH) == 0) return kZipNoFile;
    std::wstring name(wide);
    CleanEntryName(name);
    // info.name takes at most MAX_PATH - 1 characters, and info was zeroed, so the name stays
    // terminated.
    wcsncpy(info.name, name.c_str(), MAX_PATH - 1);
    info.attributes = MapAttributes(fi.version, fi.external_fa);
    // The sizes are cut to 32-bit DWORDs here; the full 64-bit values go into the cache for the
    // data checks.
    info.compressedSize = static_cast<DWORD>(fi.compressed_size);
    info.uncompressedSize = static_cast<DWORD>(fi.uncompressed_size);

    // dosDate holds the date in its high word and the time in its low word.
    FILETIME local = DosDateTimeToFileTime(static_cast<WORD>(fi.dosDate >> 16), static_cast<WORD>(fi.dosDate));
    FILETIME utc{};
    // DOS times are local; a zero time stays zero instead of being shifted by the time zone.
    if ((local.dwLowDateTime || local.dwHighDateTime) && !::LocalFileTimeToFileTime(&local, &utc)) utc = FILETIME{};
    info.accessTime = info.creationTime = info.writeTime = utc;
    // A UT block then overrides whichever of the three times it carries.
    ApplyExtendedTimestamp(extra, info);

    // CheckEntryData and WriteEntryData read these cached fields, so they must come from the index
    // that Extract passes.
    cached_ = info;
    cachedIndex_ = index;
    cachedFlags_ = fi.flag;
    cachedMethod_ = fi.compression_method;
    cachedCrc_ = fi.crc;
    cachedCompressed_ = fi.compressed_size;
    cachedSize_ = fi.uncompressed_size;
    out = info;
    return kZipOk;
}

ZipResult UpdateZipReader::Extract(int32_t index, const wchar_t* name) {
    CloseOpenEntry();
    if (index < 0 || index >= count_) return kZipBadIndex;
    // Runs even when GetEntry will answer from the cache, so MoveTo still refuses an entry that
    // has become unreachable.
    ZipResult r = MoveTo(index);
    if (r != kZipOk) return r;
    ZipEntryInfo info;
    r = GetEntry(index, info);
    if (r != kZipOk) return r;
    // Which entries a damaged directory holds is not known: none of them is written.
    if (!directoryAsDeclared_) return kZipCorrupt;
    // A null name is treated as the empty name, which IsBelowBase refuses for files.
    if (!name) name = L"";

    const size_t length = wcslen(name);
    // Java's jar writes folders with no attributes: the separator at the end says it.
    if ((info.attributes & FILE_ATTRIBUTE_DIRECTORY) || (length > 0 && IsSeparator(name[length - 1]))) {
        // Directory entries only create their folders, with no data checks.
        EnsureDirectory(base_.c_str(), name);
        return kZipOk;
    }

    const wchar_t* slash = nullptr;
    for (const wchar_t* p = name; *p; ++p)
        if (IsSeparator(*p)) slash = p;
    // folder is the name up to and including its last separator: "a/b/c.txt" gives "a/b/".
    const std::wstring folder = slash ? std::wstring(name, slash + 1) : std::wstring();
    const std::wstring target = base_ + name;
    if (!IsBelowBase(name)) return kZipNoFile;  // also refuses targets of MAX_PATH or more

    // Windows refuses to replace a read-only file; say so explicitly, as not every file
    // system layer does.
    const DWORD existing = ::GetFileAttributesW(target.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY)) return kZipNoFile;
    // Every refusal comes before any folder or file is created for the entry.
    r = CheckEntryData(index);
    if (r != kZipOk) return r;

    qb::NewFolders made;
    EnsureDirectory(base_.c_str(), folder.c_str(), &made);
    // One LeftoverSweep is created on first use and shared by every later Extract of this reader.
    if (!sweep_) sweep_ = std::make_unique<qb::LeftoverSweep>();
    qb::ReplacementFile file;
    // The target itself is touched only at ReplaceTarget, after the data were written to this
    // file.
    if (!file.Create(target, base_, info.attributes, sweep_.get())) return kZipNoFile;
    r = WriteEntryData(file.get(), index, info);
    if (r != kZipOk) return r;
    if (!file.ReplaceTarget(target)) return kZipNoFile;
    // Folders created for this entry are kept only once the target has been replaced.
    made.Keep();
    return kZipOk;
}

qb::DeclaredData UpdateZipReader::CachedData(int32_t index) const {
    qb::DeclaredData d;
    d.method = cachedMethod_;
    d.crc = static_cast<uint32_t>(cachedCrc_);
    d.compressedSize = cachedCompressed_;
    d.size = cachedSize_;
    // Flag bit 3 marks sizes and CRC carried in a data descriptor after the data.
    d.streamed = (cachedFlags_ & 8) != 0;
    // An index without a mapped extent keeps the default extent.
    if (static_cast<size_t>(index) < extents_.size()) d.extent = extents_[index];
    return d;
}

// Refusals that need no data written: nothing is created for them.
ZipResult UpdateZipReader::CheckEntryData(int32_t index) const {
    // Encrypted entries and method 99 are reported as needing a password before the general
    // refusal of other methods.
    if ((cachedFlags_ & 1) || cachedMethod_ == kMethodAes) return kZipPassword;
    if (IsRefusedData(cachedFlags_, cachedMethod_)) return kZipDataFailed;
    const qb::DeclaredData declared = CachedData(index);
    if (!declared.extent.located) return kZipCorrupt;
    ArchiveFileView bytes(*file_);
    switch (qb::CheckDeclaredData(bytes, declared)) {
    case qb::EntryCopy::kOk:
        return kZipOk;
    case qb::EntryCopy::kOutsideExtent:
        return kZipCorrupt;
    default:  // sizes or data descriptor not as the directory declares
        return kZipDataFailed;
    }
}

ZipResult UpdateZipReader::WriteEntryData(HANDLE file, int32_t index, const ZipEntryInfo& info) {
    // One copier with kChunkSize buffers is created on first use and reused for later entries.
    if (!copier_) copier_ = std::make_unique<qb::EntryCopier>(kChunkSize);
    const qb::DeclaredData declared = CachedData(index);
    ArchiveFileView bytes(*file_);
    switch (copier_->Copy(bytes, file, declared)) {
    case qb::EntryCopy::kOk:
        break;
    case qb::EntryCopy::kWriteFailed:
        return kZipWriteFailed;
    default:  // read or inflate failure, early end, wrong length, CRC-32 mismatch
        return kZipDataFailed;
    }
    // Copies are needed because SetFileTime takes non-const pointers; a failure to set the times
    // does not fail the entry.
    FILETIME c = info.creationTime, a = info.accessTime, w = info.writeTime;
    ::SetFileTime(file, &c, &a, &w);
    return kZipOk;
}
