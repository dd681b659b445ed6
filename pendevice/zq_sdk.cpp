// Exported interface of the pen tablet library.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "DeviceOpen.h"
#include "zq_internal.h"

#define ZQ_API extern "C" __declspec(dllexport)

CallbackSlot<PenDataCallBack> dataCallback;
CallbackSlot<PenEnvCallBack> envCallback;
CallbackSlot<PenKeyCallBack> physicalKeyCallback;
CallbackSlot<PenKeyCallBack> virtualKeyCallback;
std::atomic<int32_t> penMode{ModeCallback};
std::atomic<float> mouseSpeed{3.5f};
std::atomic<bool> threadsRunning{false};

ZQ_API int32_t WINAPI ZqInit() {
  InitWorkRegion();
  ResetDeviceInfo();
  return 0;
}

ZQ_API int32_t WINAPI ZqUnit() {
  EndLibrary();
  return 0;
}

ZQ_API int32_t WINAPI ZqOpen(int32_t model) { return OpenTablet(model); }

ZQ_API int32_t WINAPI ZqClose() {
  CloseTablet();
  return 0;
}

ZQ_API int32_t WINAPI ZqGetDeviceInfo(DeviceInfo* info) {
  const DeviceInfo current = DeviceInfoSnapshot();
  if (current.serial[0] == 0) return -3;
  std::memcpy(info, &current, sizeof current);
  return 0;
}

ZQ_API float WINAPI ZqGetMouseSpeed() { return mouseSpeed.load(); }
ZQ_API void WINAPI ZqSetMouseSpeed(float speed) { mouseSpeed.store(speed); }
ZQ_API int32_t WINAPI ZqGetPenMode() { return penMode.load(); }

ZQ_API int32_t WINAPI ZqSetPenMode(int32_t mode) {
  penMode.store(mode);
  return mode;
}

ZQ_API int32_t WINAPI ZqRegisterDataCallBack(PenDataCallBack callback, int32_t user) {
  dataCallback.Set(callback, user);
  return 0;
}

ZQ_API int32_t WINAPI ZqRegisterEnvCallBack(PenEnvCallBack callback, int32_t user) {
  envCallback.Set(callback, user);
  return 0;
}

ZQ_API int32_t WINAPI ZqRegisterPhysicalCallBack(PenKeyCallBack callback, int32_t user) {
  physicalKeyCallback.Set(callback, user);
  return 0;
}

ZQ_API int32_t WINAPI ZqRegisterVirtualCallBack(PenKeyCallBack callback, int32_t user) {
  virtualKeyCallback.Set(callback, user);
  return 0;
}

ZQ_API int32_t WINAPI ZqSetWorkRegion(const RECT* source, RECT* mapped, int32_t type) {
  return SetWorkRegion(source, mapped, type);
}

ZQ_API int32_t WINAPI ZqSetWorkRegionAspect(int32_t aspectWidth, int32_t aspectHeight, RECT* mapped, int32_t type) {
  return SetWorkRegionAspect(aspectWidth, aspectHeight, mapped, type);
}
