// A plug-in for the test host that ends badly while the module shuts down, as
// scripts/test's self-check needs: QB_QUIT_PROBE names how (hang, abort, exit7);
// anything else shuts down cleanly. It offers no interface.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {

__declspec(dllexport) int32_t PPP_InitializeModule(int32_t, const void* (*)(const char*)) { return 0; }

__declspec(dllexport) const void* PPP_GetInterface(const char*) { return nullptr; }

__declspec(dllexport) void PPP_ShutdownModule() {
  const char* how = std::getenv("QB_QUIT_PROBE");
  if (!how) return;
  if (std::strcmp(how, "hang") == 0) Sleep(INFINITE);
  if (std::strcmp(how, "abort") == 0) std::abort();
  if (std::strcmp(how, "exit7") == 0) ExitProcess(7);
}

}  // extern "C"
