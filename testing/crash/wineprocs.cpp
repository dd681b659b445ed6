// Lists the programs still running in the Wine prefix, apart from Wine's own
// (those in the Windows folder), this program and the names given with --skip:
// scripts/test waits until the tests' programs have ended before it reads the
// crash log, and ends those still running with --end.
//   wineprocs [--end] [--skip NAME]...
// Prints "pid N: PATH" per program ("ended pid N: PATH" with --end); exits 0
// when there was none, 1 when there was one or more.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "win_raii.h"

namespace {

struct Program {
  DWORD pid;
  std::wstring path;
};

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

// The program's full path, or its name when the process cannot be opened.
std::wstring ImagePath(const PROCESSENTRY32W& entry) {
  qb::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
  wchar_t path[MAX_PATH * 2];
  DWORD size = sizeof path / sizeof path[0];
  if (process && QueryFullProcessImageNameW(process.get(), 0, path, &size)) return std::wstring(path, size);
  return entry.szExeFile;
}

std::wstring WindowsFolder() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
  return Lower(std::wstring(folder, length < MAX_PATH ? length : 0)) + L"\\";
}

std::vector<Program> TestPrograms(const std::vector<std::wstring>& skipped) {
  std::vector<Program> found;
  qb::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return found;
  const std::wstring windows = WindowsFolder();
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId() || entry.th32ProcessID == 0) continue;
    const std::wstring name = Lower(entry.szExeFile);
    bool skip = false;
    for (const std::wstring& s : skipped) skip = skip || name == s;
    const std::wstring path = ImagePath(entry);
    if (skip || Lower(path).rfind(windows, 0) == 0) continue;
    found.push_back({entry.th32ProcessID, path});
  }
  return found;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  bool end = false;
  std::vector<std::wstring> skipped;
  for (int i = 1; i < argc; ++i) {
    if (std::wcscmp(argv[i], L"--end") == 0) end = true;
    else if (std::wcscmp(argv[i], L"--skip") == 0 && i + 1 < argc) skipped.push_back(Lower(argv[++i]));
  }
  const std::vector<Program> programs = TestPrograms(skipped);
  for (const Program& program : programs) {
    if (end) {
      qb::Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, program.pid));
      if (process) TerminateProcess(process.get(), 1);
    }
    std::printf("%spid %lu: %ls\n", end ? "ended " : "", program.pid, program.path.c_str());
  }
  return programs.empty() ? 0 : 1;
}
