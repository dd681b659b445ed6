/*
 * Holds the process-wide skin source (module instance, resource folder and an optional in-memory
 * zip) behind one mutex, and reads skin files from it. ReadFile copies the zip and folder under
 * the lock, then reads without holding it. When a zip has been loaded it reads from the archive
 * through ReadZipEntry, otherwise from the folder on disk. ReadZipEntry drives minizip through the
 * Mem* callbacks over the caller's vector, so the archive is read straight from memory. Both paths
 * refuse files larger than kMaxEntrySize.
 */
#include "UIResource.h"

#include <mutex>

#include "minizip/unzip.h"
#include "win_raii.h"
#include "text_codepage.h"
#include "win_path.h"

namespace DuiLib {
namespace resource {
namespace {

// The library's process-wide skin source, set once at start by the program.
struct Source {
    // Guards the three fields below; every function in this file that touches them takes it first.
    std::mutex lock;
    HINSTANCE instance = nullptr;
    std::wstring resourcePath;
    // Copied archive bytes; while non-empty, ReadFile reads from the archive instead of the
    // resource folder.
    std::vector<uint8_t> zip;
};

// A function-local static is built on first call, and that construction is thread-safe in C++11,
// so the mutex exists before any caller locks it.
Source& TheSource() {
    static Source source;
    return source;
}

// A read-only memory stream for minizip.
struct MemStream {
    const std::vector<uint8_t>* data;
    ZPOS64_T pos;
};

// Only read mode is accepted: any other mode returns null, which makes minizip's open fail. The
// file name is ignored and opaque carries the vector set in ReadZipEntry. Each stream is
// heap-allocated and freed by MemClose.
voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    return new MemStream{static_cast<const std::vector<uint8_t>*>(opaque), 0};
}

// Copies at most what remains after pos, so a read at the end returns 0 rather than failing.
// Together with MemSeek this keeps pos within 0..size.
uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* s = static_cast<MemStream*>(stream);
    ZPOS64_T left = s->data->size() > s->pos ? s->data->size() - s->pos : 0;
    uLong n = static_cast<uLong>(left < size ? left : size);
    if (n) memcpy(buf, s->data->data() + s->pos, n);
    s->pos += n;
    return n;
}

uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) { return static_cast<MemStream*>(stream)->pos; }

// For CUR and END the remaining room is checked before adding, so the addition cannot pass the
// end. With size 100, pos 90 and SEEK_CUR 20, 20 > 10 gives -1, and SEEK_END accepts only offset
// 0. SEEK_SET is checked against the size after the add.
long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<MemStream*>(stream);
    ZPOS64_T base;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = s->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = s->data->size(); break;
    default: return -1;
    }
    if (offset > s->data->size() - base && origin != ZLIB_FILEFUNC_SEEK_SET) return -1;
    ZPOS64_T target = base + offset;
    if (target > s->data->size()) return -1;
    s->pos = target;
    return 0;
}

int ZCALLBACK MemClose(voidpf, voidpf stream) {
    delete static_cast<MemStream*>(stream);
    return 0;
}

int ZCALLBACK MemError(voidpf, voidpf) { return 0; }

// Skin files never hold more than this; a larger entry is refused.
constexpr uLong kMaxEntrySize = 16u << 20;

}  // namespace

void SetInstance(HINSTANCE instance) {
    std::lock_guard<std::mutex> guard(TheSource().lock);
    TheSource().instance = instance;
}

HINSTANCE GetInstance() {
    std::lock_guard<std::mutex> guard(TheSource().lock);
    return TheSource().instance;
}

// Keeps everything up to and including the last slash or backslash: "dir\app.exe" gives "dir\",
// and a path with neither gives an empty string.
std::wstring GetInstancePath() {
    const std::wstring path = qb::ModuleFileName(GetInstance());
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

void SetResourcePath(const std::wstring& path) {
    std::lock_guard<std::mutex> guard(TheSource().lock);
    TheSource().resourcePath = path;
    // Ensures folder + name forms a path: "skins" becomes "skins\". An empty path stays empty, so
    // names resolve against the current directory.
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') TheSource().resourcePath += L'\\';
}

std::wstring GetResourcePath() {
    std::lock_guard<std::mutex> guard(TheSource().lock);
    return TheSource().resourcePath;
}

// The resource bytes are copied into the source's own vector. A missing, unlockable or zero-size
// resource returns false and leaves any earlier zip as it was.
bool LoadZipResource(HINSTANCE instance, LPCWSTR type, UINT id) {
    HRSRC found = ::FindResourceW(instance, MAKEINTRESOURCEW(id), type);
    if (!found) return false;
    DWORD size = ::SizeofResource(instance, found);
    HGLOBAL loaded = ::LoadResource(instance, found);
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    if (!data || size == 0) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> guard(TheSource().lock);
    TheSource().zip.assign(bytes, bytes + size);
    return true;
}

bool HasZip() {
    std::lock_guard<std::mutex> guard(TheSource().lock);
    return !TheSource().zip.empty();
}

bool ReadZipEntry(const std::vector<uint8_t>& zip, const std::wstring& name, std::vector<uint8_t>& out) {
    zlib_filefunc64_def funcs = {};
    funcs.zopen64_file = MemOpen;
    funcs.zread_file = MemRead;
    funcs.zwrite_file = MemWrite;
    funcs.ztell64_file = MemTell;
    funcs.zseek64_file = MemSeek;
    funcs.zclose_file = MemClose;
    funcs.zerror_file = MemError;
    // minizip hands opaque back to MemOpen. The vector must outlive the archive, which holds
    // because the archive is closed before this function returns. The stream only reads through
    // the pointer.
    funcs.opaque = const_cast<std::vector<uint8_t>*>(&zip);
    unzFile archive = unzOpen2_64("skin", &funcs);
    if (!archive) return false;
    qb::ScopeExit closeArchive([&] { unzClose(archive); });
    // 2: compare names without regard to case.
    if (unzLocateFile(archive, qb::WideToCodePage(name, CP_UTF8).c_str(), 2) != UNZ_OK) return false;
    unz_file_info64 info = {};
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    // The size comes from the archive's directory and is checked before allocating. The cap is 16
    // << 20 = 16,777,216 bytes.
    if (info.uncompressed_size > kMaxEntrySize) return false;
    if (unzOpenCurrentFile(archive) != UNZ_OK) return false;
    // Declared after closeArchive, so it is destroyed first: the entry is closed before the
    // archive.
    qb::ScopeExit closeEntry([&] { unzCloseCurrentFile(archive); });
    out.assign(static_cast<size_t>(info.uncompressed_size), 0);
    // An empty entry skips the read and succeeds with an empty out; a read shorter than the
    // declared size fails.
    int n = out.empty() ? 0 : unzReadCurrentFile(archive, out.data(), static_cast<unsigned>(out.size()));
    if (n < 0 || static_cast<size_t>(n) != out.size()) return false;
    return true;
}

bool ReadFile(const std::wstring& name, std::vector<uint8_t>& out) {
    std::vector<uint8_t> zip;
    std::wstring folder;
    {
        std::lock_guard<std::mutex> guard(TheSource().lock);
        // Copying under the lock lets the read run without holding it, and a later SetResourcePath
        // or LoadZipResource does not change a read already under way.
        zip = TheSource().zip;
        folder = TheSource().resourcePath;
    }
    if (!zip.empty()) return ReadZipEntry(zip, name, out);

    qb::Handle file(::CreateFileW((folder + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER size = {};
    // The same size cap applies to loose files as to archive entries.
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart > static_cast<LONGLONG>(kMaxEntrySize))
        return false;
    out.assign(static_cast<size_t>(size.QuadPart), 0);
    DWORD read = 0;
    if (!out.empty() && (!::ReadFile(file.get(), out.data(), static_cast<DWORD>(out.size()), &read, nullptr) ||
                         read != out.size()))
        return false;
    return true;
}

}  // namespace resource
}  // namespace DuiLib
