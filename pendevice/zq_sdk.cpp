// Exported interface of the pen tablet library.
#include <windows.h>

#include <cstdint>

#define ZQ_API extern "C" __declspec(dllexport)

ZQ_API int32_t WINAPI ZqInit() { return 0; }
ZQ_API int32_t WINAPI ZqUnit() { return 0; }
ZQ_API int32_t WINAPI ZqOpen(int32_t) { return 0; }
ZQ_API int32_t WINAPI ZqClose() { return 0; }
ZQ_API int32_t WINAPI ZqGetDeviceInfo(void*) { return -3; }
ZQ_API float WINAPI ZqGetMouseSpeed() { return 3.5f; }
ZQ_API void WINAPI ZqSetMouseSpeed(float) {}
ZQ_API int32_t WINAPI ZqGetPenMode() { return 0; }
ZQ_API int32_t WINAPI ZqSetPenMode(int32_t mode) { return mode; }
ZQ_API int32_t WINAPI ZqRegisterDataCallBack(void*, int32_t) { return 0; }
ZQ_API int32_t WINAPI ZqRegisterEnvCallBack(void*, int32_t) { return 0; }
ZQ_API int32_t WINAPI ZqRegisterPhysicalCallBack(void*, int32_t) { return 0; }
ZQ_API int32_t WINAPI ZqRegisterVirtualCallBack(void*, int32_t) { return 0; }
ZQ_API int32_t WINAPI ZqSetWorkRegion(const RECT*, RECT*, int32_t) { return 0; }
ZQ_API int32_t WINAPI ZqSetWorkRegionAspect(int32_t, int32_t, RECT*, int32_t) { return 0; }
