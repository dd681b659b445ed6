// A host plug-in for penhost's plugin-close: it closes the pen library from its
// DllMain as it is unloaded, under the loader lock, and tells penhost the result
// and how long the close took.
#include <windows.h>

#include <cstdint>

namespace {
int32_t(WINAPI* libraryClose)() = nullptr;
int32_t* closeResult = nullptr;
int64_t* closeMicros = nullptr;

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

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH && libraryClose) {
    const int64_t start = NowMicros();
    *closeResult = libraryClose();
    *closeMicros = NowMicros() - start;
  }
  return TRUE;
}
