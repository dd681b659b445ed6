// Pepper module entry points.
#include <cstdint>

extern "C" {
__declspec(dllexport) int32_t PPP_InitializeModule(int32_t, const void* (*)(const char*)) { return 0; }
__declspec(dllexport) const void* PPP_GetInterface(const char*) { return nullptr; }
__declspec(dllexport) void PPP_ShutdownModule() {}
}
