// Builds zip archives byte by byte for the tests, hostile and damaged ones included.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace applytest {

constexpr uint16_t kMadeByDos = 20;
constexpr uint16_t kMadeByUnix = (3 << 8) | 20;

struct ZipItem {
    std::string name;  // raw bytes as stored
    std::string data;
    bool deflate = false;
    uint16_t madeBy = kMadeByDos;
    uint32_t external = FILE_ATTRIBUTE_ARCHIVE;
    uint16_t dosDate = (uint16_t)(((2020 - 1980) << 9) | (6 << 5) | 15);  // 2020-06-15
    uint16_t dosTime = (uint16_t)((10 << 11) | (20 << 5) | (30 / 2));     // 10:20:30
    uint16_t flags = 0;
    std::string localExtra;
    // Flag 8: the local header's CRC-32 and sizes are 0, a descriptor (with signature)
    // follows the data.
    bool streamed = false;
};

ZipItem File(const std::string& name, const std::string& data, bool deflate = false);
ZipItem Folder(const std::string& name);
ZipItem UnixFile(const std::string& name, const std::string& data, uint32_t mode);

// `zip64End`: the zip64 end record and its locator come before the end record, whose
// counts, size and offset then say 0xFFFF and 0xFFFFFFFF.
std::string BuildZip(const std::vector<ZipItem>& items, bool zip64End = false);

// A "UT" extra block: flags, then the given times, size as given (or computed when -1).
std::string UtBlock(uint8_t flags, const std::vector<int32_t>& times, int size = -1);

void WriteBytes(const std::wstring& path, const std::string& bytes);
std::string ReadBytes(const std::wstring& path);  // empty when missing

// A fresh folder below the temp folder, removed with all it holds by the destructor.
class ScratchDir {
public:
    explicit ScratchDir(const std::wstring& tag);
    ~ScratchDir();
    const std::wstring& path() const { return path_; }  // ends with a backslash
    std::wstring operator/(const std::wstring& rel) const { return path_ + rel; }

private:
    std::wstring path_;
};

void RemoveTree(const std::wstring& path);

// Full path of the running test program, and its folder with a trailing backslash.
std::wstring TestExePath();
std::wstring TestExeDir();

// ASCII form of a wide text for test messages; other characters become '?'.
std::string Ascii(const std::wstring& text);

// Runs a program to its end (at most two minutes); its exit code, or 255 when it did not run.
DWORD RunAndWait(const std::wstring& exe, const std::wstring& args);

// Every file below root, relative, with backslashes, sorted; folders end with a backslash.
std::vector<std::wstring> ListTree(const std::wstring& root);

}  // namespace applytest
