/*
 * Test helpers for reading what the updater logged since a given point, and for scratch files.
 * LogTail records the log file's size when built and later reads only the bytes past that offset,
 * so a test sees just the lines written after it started. WaitFor polls that tail until the text
 * appears or the timeout passes. TempDir makes a new folder under the temp path and removes it
 * with its content on destruction.
 */
#include "core_testutil.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "UpdaterLog.h"

#include "text_codepage.h"

namespace coretest {

namespace {

// A missing file counts as size 0, so a LogTail made before the log exists reads it from the
// start.
long long FileSize(const std::string& file) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!::GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

LogTail::LogTail() : file_(UpdaterLogFile()), offset_(FileSize(file_)) {}

std::string LogTail::Read() const {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return std::string();
    in.seekg(offset_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Checks every 50 ms; unsigned subtraction keeps the elapsed time right across a GetTickCount
// wrap.
bool LogTail::WaitFor(const std::string& needle, DWORD timeoutMs) const {
    const DWORD start = ::GetTickCount();
    for (;;) {
        if (Read().find(needle) != std::string::npos) return true;
        if (::GetTickCount() - start > timeoutMs) return false;
        ::Sleep(50);
    }
}

TempDir::TempDir() {
    wchar_t base[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, base);
    // Process id, tick count and a rising counter make the name; on a clash, the counter moves on
    // until a folder is created.
    for (int i = 0;; ++i) {
        std::wstring candidate = std::wstring(base) + L"qbcore_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                                 std::to_wstring(::GetTickCount()) + L"_" + std::to_wstring(i);
        if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
    }
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::pathA() const { return Narrow(path_); }

void WriteFile(const std::wstring& path, const std::string& bytes) {
    // Missing parent folders are created first, so nested test files can be written directly.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Narrow(const std::wstring& text) { return qb::WideToCodePage(text, CP_ACP); }

std::wstring Widen(const std::string& text) { return qb::CodePageToWide(text, CP_ACP); }

}  // namespace coretest
