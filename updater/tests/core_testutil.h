// Small helpers shared by the core test programs.
#pragma once

#include <windows.h>

#include <string>

namespace coretest {

// The text the updater log gains from construction on (the file is shared by the
// test processes of one second, so only appended text is looked at).
class LogTail {
public:
    LogTail();
    std::string Read() const;
    // Polls until the appended text contains `needle` or `timeoutMs` passed.
    bool WaitFor(const std::string& needle, DWORD timeoutMs = 60000) const;

private:
    std::string file_;
    long long offset_ = 0;
};

// A fresh folder below the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::wstring& path() const { return path_; }  // no trailing backslash
    std::string pathA() const;

private:
    std::wstring path_;
};

void WriteFile(const std::wstring& path, const std::string& bytes);
std::string ReadFileBytes(const std::wstring& path);
std::string Narrow(const std::wstring& text);  // ANSI code page
std::wstring Widen(const std::string& text);   // ANSI code page

}  // namespace coretest
