/*
 * Builds ZIP archives byte by byte in memory for the tests, and provides file, process and folder
 * helpers. BuildZip writes each ZipItem as a local header, its data (raw deflate or stored) and an
 * optional data descriptor. At the same time it collects the matching central directory entry in a
 * second string, which is appended after all entries and followed by optional ZIP64 end records
 * and the classic end record. Items come from File, Folder and UnixFile, or from fields set
 * directly such as flags, streamed, localExtra and the DOS time and date. ScratchDir gives each
 * instance its own temp folder, which RemoveTree deletes when the instance is destroyed.
 */
#include "apply_test_zip.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "win_path.h"

namespace applytest {
namespace {

// Writes the value little-endian, low byte first, and drops any bits above 16. For example, 0x0201
// becomes the bytes 0x01 then 0x02.
void Put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
// Writes the low half first, so the whole value is little-endian.
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}
void Put64(std::string& s, uint64_t v) {
    Put32(s, static_cast<uint32_t>(v));
    Put32(s, static_cast<uint32_t>(v >> 32));
}

std::string RawDeflate(const std::string& data) {
    z_stream zs{};
    // Negative window bits make zlib write raw deflate data with no zlib header or checksum, which
    // is the form ZIP method 8 stores.
    if (deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
    // deflateBound plus a margin gives room for the whole output, so a single Z_FINISH call must
    // end the stream, or the function throws.
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace

ZipItem File(const std::string& name, const std::string& data, bool deflate) {
    ZipItem item;
    item.name = name;
    item.data = data;
    item.deflate = deflate;
    return item;
}

ZipItem Folder(const std::string& name) {
    ZipItem item;
    item.name = name;
    // Only the directory attribute is set in the DOS-style low bits. The name is used exactly as
    // given.
    item.external = FILE_ATTRIBUTE_DIRECTORY;
    return item;
}

ZipItem UnixFile(const std::string& name, const std::string& data, uint32_t mode) {
    ZipItem item = File(name, data);
    item.madeBy = kMadeByUnix;
    // A Unix mode goes in the high 16 bits of the external attributes. For example, mode 0100755
    // (0x81ED) becomes 0x81ED0000.
    item.external = mode << 16;
    return item;
}

std::string BuildZip(const std::vector<ZipItem>& items, bool zip64End) {
    std::string out, central;
    for (const ZipItem& item : items) {
        // The CRC covers the uncompressed data, while the size fields hold the stored and the
        // original lengths.
        const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(item.data.data()), static_cast<uInt>(item.data.size()));
        const std::string stored = item.deflate ? RawDeflate(item.data) : item.data;
        const uint16_t method = item.deflate ? 8 : 0;
        // The local header's offset, which the central entry records.
        const uint32_t offset = static_cast<uint32_t>(out.size());

        // Bit 3 (value 8) is set for streamed items. Their local header then carries zeros for the
        // CRC and sizes, and a signed data descriptor after the data holds the real values.
        const uint16_t flags = static_cast<uint16_t>(item.flags | (item.streamed ? 8 : 0));
        Put32(out, 0x04034b50);
        Put16(out, 20);
        Put16(out, flags);
        Put16(out, method);
        Put16(out, item.dosTime);
        Put16(out, item.dosDate);
        Put32(out, item.streamed ? 0 : crc);
        Put32(out, item.streamed ? 0 : static_cast<uint32_t>(stored.size()));
        Put32(out, item.streamed ? 0 : static_cast<uint32_t>(item.data.size()));
        Put16(out, static_cast<uint32_t>(item.name.size()));
        // localExtra appears only in the local header. The central entry always declares an empty
        // extra field.
        Put16(out, static_cast<uint32_t>(item.localExtra.size()));
        out += item.name;
        out += item.localExtra;
        out += stored;
        if (item.streamed) {
            Put32(out, 0x08074b50);
            Put32(out, crc);
            Put32(out, static_cast<uint32_t>(stored.size()));
            Put32(out, static_cast<uint32_t>(item.data.size()));
        }

        Put32(central, 0x02014b50);
        Put16(central, item.madeBy);
        Put16(central, 20);
        Put16(central, flags);
        Put16(central, method);
        Put16(central, item.dosTime);
        Put16(central, item.dosDate);
        Put32(central, crc);
        Put32(central, static_cast<uint32_t>(stored.size()));
        Put32(central, static_cast<uint32_t>(item.data.size()));
        Put16(central, static_cast<uint32_t>(item.name.size()));
        // Extra length, comment length, starting disk and internal attributes, all written as
        // zero.
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, item.external);
        Put32(central, offset);
        central += item.name;
    }
    // Every local entry comes before the central directory, so its offset equals the bytes written
    // so far.
    const uint32_t centralOffset = static_cast<uint32_t>(out.size());
    out += central;
    if (zip64End) {
        const uint64_t record = out.size();
        Put32(out, 0x06064b50);
        // 44 is the record's length after its signature and size field: 2+2+4+4+8+8+8+8.
        Put64(out, 44);
        Put16(out, 45);
        Put16(out, 45);
        Put32(out, 0);
        Put32(out, 0);
        Put64(out, items.size());
        Put64(out, items.size());
        Put64(out, central.size());
        Put64(out, centralOffset);
        // The ZIP64 locator holds disk 0, the record's offset and a total of one disk.
        Put32(out, 0x07064b50);
        Put32(out, 0);
        Put64(out, record);
        Put32(out, 1);
    }
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    // With ZIP64, the classic record holds all-ones counts, size and offset, so a reader must take
    // them from the ZIP64 record.
    Put16(out, zip64End ? 0xFFFF : static_cast<uint32_t>(items.size()));
    Put16(out, zip64End ? 0xFFFF : static_cast<uint32_t>(items.size()));
    Put32(out, zip64End ? 0xFFFFFFFF : static_cast<uint32_t>(central.size()));
    Put32(out, zip64End ? 0xFFFFFFFF : centralOffset);
    Put16(out, 0);
    return out;
}

// The body is one flag byte followed by each time as 4 little-endian bytes. A negative `size`
// writes the real body length, and any other value is written as given, even if it does not match.
// For example, flags 1 with one time gives a 5-byte body and a 9-byte block.
std::string UtBlock(uint8_t flags, const std::vector<int32_t>& times, int size) {
    std::string body(1, static_cast<char>(flags));
    for (int32_t t : times) Put32(body, static_cast<uint32_t>(t));
    std::string block = "UT";
    Put16(block, size < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(size));
    return block + body;
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
    // CREATE_ALWAYS truncates an existing file. Only a failed open throws.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write test file");
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

std::string ReadBytes(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // A file that cannot be opened reads as an empty string, just like an empty file.
    if (h == INVALID_HANDLE_VALUE) return std::string();
    std::string out;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof(buf), &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(h);
    return out;
}

ScratchDir::ScratchDir(const std::wstring& tag) {
    // The counter grows with each instance in the process, so two ScratchDirs with the same tag
    // get different folders. Each path ends in a backslash.
    static unsigned counter = 0;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + L"apply_" + tag + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
            std::to_wstring(++counter) + L"\\";
    // Removes anything left over under the same name before creating the folder.
    RemoveTree(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
}

ScratchDir::~ScratchDir() { RemoveTree(path_); }

void RemoveTree(const std::wstring& path) {
    std::wstring dir = path;
    if (!dir.empty() && dir.back() == L'\\') dir.pop_back();
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring full = dir + L"\\" + name;
            // Clears attributes such as read-only before deleting, since read-only files cannot be
            // deleted.
            SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else
                DeleteFileW(full.c_str());
        } while (FindNextFileW(find, &fd));
        FindClose(find);
    }
    // Also runs for a missing folder, where it simply fails without reporting.
    RemoveDirectoryW(dir.c_str());
}

std::wstring TestExePath() { return qb::ModuleFileName(nullptr); }

std::wstring TestExeDir() {
    const std::wstring exe = TestExePath();
    // Keeps everything up to and including the last backslash. If there is no backslash, npos + 1
    // wraps to 0 and the result is empty.
    return exe.substr(0, exe.rfind(L'\\') + 1);
}

std::string Ascii(const std::wstring& text) {
    std::string s;
    // Each character below 128 is kept and every other one becomes '?', for use in gtest messages.
    for (wchar_t c : text) s += c < 128 ? static_cast<char>(c) : '?';
    return s;
}

DWORD RunAndWait(const std::wstring& exe, const std::wstring& args) {
    // CreateProcessW needs a writable command line, so `line` is passed through its buffer.
    std::wstring line = L"\"" + exe + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 255;
    DWORD code = 255;
    // Returns 255 if the process could not start or did not finish within 120000 ms. A process
    // that times out is left running.
    if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

static void ListInto(const std::wstring& root, const std::wstring& rel, std::vector<std::wstring>& out) {
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((root + rel + L"*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A folder is listed with a trailing backslash before its contents, and every path is
            // relative to the root.
            out.push_back(rel + name + L"\\");
            ListInto(root, rel + name + L"\\", out);
        } else {
            out.push_back(rel + name);
        }
    } while (FindNextFileW(find, &fd));
    FindClose(find);
}

std::vector<std::wstring> ListTree(const std::wstring& root) {
    std::vector<std::wstring> out;
    std::wstring base = root;
    if (!base.empty() && base.back() != L'\\') base += L'\\';
    ListInto(base, L"", out);
    // The sort compares wchar_t values, so the order is case-sensitive.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace applytest
