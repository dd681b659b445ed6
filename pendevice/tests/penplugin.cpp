// A host plug-in for penhost's plugin-close: it closes the pen library from its
// DllMain as it is unloaded, under the loader lock, and tells penhost the result
// and how long the close took. For plugin-unit it calls ZqUnit from its DllMain at
// process exit and prints how long that took.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {
int32_t(WINAPI* libraryClose)() = nullptr;
int32_t* closeResult = nullptr;
int64_t* closeMicros = nullptr;
int32_t(WINAPI* unitAtExit)() = nullptr;

int64_t NowMicros() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return c.QuadPart / f.QuadPart * 1000000 + c.QuadPart % f.QuadPart * 1000000 / f.QuadPart;
}
}  // namespace

extern "C" __declspec(dllexport) void __cdecl PenPluginAttach(int32_t(WINAPI* close)(), int32_t* result,
                                                              int64_t* micros) {
  libraryClose = close;
  closeResult = result;
  closeMicros = micros;
}

extern "C" __declspec(dllexport) void __cdecl PenPluginUnitAtExit(int32_t(WINAPI* unit)()) { unitAtExit = unit; }

// At process exit the C runtime's streams may be gone: straight to the handle.
void WriteLine(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(strlen(text)), &written, nullptr);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // `reserved` is non-null when the process ends.
  if (reason == DLL_PROCESS_DETACH && reserved && unitAtExit) {
    const int64_t start = NowMicros();
    const int32_t result = unitAtExit();
    char line[96];
    snprintf(line, sizeof line, "ZqUnit() = %d ms=%lld in DllMain at exit\n", result,
             static_cast<long long>((NowMicros() - start) / 1000));
    WriteLine(line);
  }
  if (reason == DLL_PROCESS_DETACH && libraryClose) {
    const int64_t start = NowMicros();
    *closeResult = libraryClose();
    *closeMicros = NowMicros() - start;
  }
  return TRUE;
}
