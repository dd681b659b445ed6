// Crashes on its first run and passes on the next: scripts/test runs it twice
// through ctest to show that a crash ends at once, is reported, and fails the
// run although the retry passes.
#include <windows.h>

#include <cstdio>

#include "win_raii.h"

// The marker file (default "crashprobe.marker" in the current folder) tells
// the runs apart.
int wmain(int argc, wchar_t** argv) {
  const wchar_t* path = argc > 1 ? argv[1] : L"crashprobe.marker";
  qb::Handle marker(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!marker) {
    std::printf("crashprobe: second run, no crash\n");
    return 0;
  }
  marker.reset();
  std::printf("crashprobe: writing through a null pointer\n");
  std::fflush(stdout);
  *static_cast<volatile int*>(nullptr) = 1;
  return 1;
}
