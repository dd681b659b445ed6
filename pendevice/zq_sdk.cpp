// Exported interface of the pen tablet library.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "DeviceOpen.h"
#include "zq_internal.h"

#define ZQ_API extern "C" __declspec(dllexport)

extern "C" BOOLEAN NTAPI RtlDllShutdownInProgress();

namespace {
// At process exit (a host plug-in's DllMain calling ZqUnit or ZqClose) the system
// has ended every other thread, perhaps inside one of these calls, and the
// library's own static objects may be gone: nothing is waited for or touched
// then, but a press the library sent is released.
bool EndingProcess() {
  if (!RtlDllShutdownInProgress()) return false;
  ReleasePointerPress(false);
  return true;
}
}  // namespace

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
  if (EndingProcess()) return 0;
  EndLibrary();
  return 0;
}

ZQ_API int32_t WINAPI ZqOpen(int32_t model) {
  if (EndingProcess()) return -2;
  return OpenTablet(model);
}

ZQ_API int32_t WINAPI ZqClose() {
  if (EndingProcess()) return 0;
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
  // Away from the pointer modes: a press the pen made is let go at once.
  if (mode != ModeRelativeMouse && mode != ModeAbsoluteMouse) ReleasePointerPress(!RtlDllShutdownInProgress());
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
