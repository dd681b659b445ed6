// A program that fails in one chosen way on its first run and passes on the
// next: scripts/test runs it through ctest to show that each way fails the run
// although the retry passes.
//   crashprobe [MODE [MARKER]]
// MODE: crash (default: writes through a null pointer), assert (an ordinary
// failed check), hang (sleeps past any test limit), abort (std::terminate),
// startup (prints what Wine prints when it cannot start a program),
// full-stderr BYTES (every run: fills its standard error with BYTES bytes, then
// crashes), late (every run: starts a copy of itself that crashes some seconds
// after this one has ended with 0). The marker file (default "crashprobe.MODE.marker" in the current
// folder) tells the runs apart.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <exception>
#include <string>

#include "win_raii.h"

namespace {

// True on the first run: the marker did not exist and has now been made.
bool FirstRun(const std::wstring& path) {
  qb::Handle marker(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  return marker.valid();
}

void Crash() {
  std::printf("crashprobe: writing through a null pointer\n");
  std::fflush(stdout);
  *static_cast<volatile int*>(nullptr) = 1;
}

// Writes `bytes` dots to standard error, which the caller made a small pipe
// that nobody reads: the crash report's own write then blocks.
int CrashWithFullStderr(unsigned long bytes) {
  const std::string dots(bytes, '.');
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), dots.data(), static_cast<DWORD>(dots.size()), &written, nullptr);
  Crash();
  return 1;
}

// Starts this program again as "late-child", holding none of this one's handles.
int StartLateCrash() {
  wchar_t path[MAX_PATH];
  if (!GetModuleFileNameW(nullptr, path, MAX_PATH)) return 1;
  std::wstring command = L"\"" + std::wstring(path) + L"\" late-child";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(path, &command[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                      &started)) {
    std::printf("crashprobe: could not start the late crash (error %lu)\n", GetLastError());
    return 1;
  }
  qb::Handle process(started.hProcess), thread(started.hThread);
  std::printf("crashprobe: started pid %lu, which crashes later\n", started.dwProcessId);
  return 0;
}

int FailFirstRun(const std::wstring& mode) {
  if (mode == L"crash") Crash();
  if (mode == L"assert") {
    std::printf("crashprobe: check failed: expected 1, got 2\n");
    return 1;
  }
  if (mode == L"hang") {
    std::printf("crashprobe: sleeping past the time limit\n");
    std::fflush(stdout);
    Sleep(600000);
    return 1;
  }
  if (mode == L"abort") {
    std::printf("crashprobe: calling std::terminate\n");
    std::fflush(stdout);
    std::terminate();
  }
  if (mode == L"startup") {
    std::fprintf(stderr, "wine: failed to start L\"\\\\??\\\\Z:\\\\crashprobe.exe\"\n");
    return 1;
  }
  std::fprintf(stderr, "crashprobe: unknown mode\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"crash";
  if (mode == L"late") return StartLateCrash();
  if (mode == L"late-child") {
    Sleep(3000);
    Crash();
  }
  if (mode == L"full-stderr") return CrashWithFullStderr(argc > 2 ? std::wcstoul(argv[2], nullptr, 10) : 0);
  const std::wstring marker = argc > 2 ? argv[2] : L"crashprobe." + mode + L".marker";
  if (!FirstRun(marker)) {
    std::printf("crashprobe: second run, no fault\n");
    return 0;
  }
  return FailFirstRun(mode);
}
