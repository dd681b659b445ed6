// Module state and records shared by the pen library's source files.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

// What the tablet reported; copied whole to the host by ZqGetDeviceInfo.
struct DeviceInfo {
  int32_t reserved1;
  int32_t maxX;
  int32_t reserved2;
  int32_t maxY;
  int32_t pressureLevels;
  char version[32];
  int32_t infoCode;
  char vendor[32];
  char reserved3[32];
  char serial[64];  // the open marker: the library is open while serial[0] != 0
};
static_assert(sizeof(DeviceInfo) == 184, "DeviceInfo is 184 bytes");
static_assert(offsetof(DeviceInfo, maxX) == 4 && offsetof(DeviceInfo, maxY) == 12, "DeviceInfo layout");
static_assert(offsetof(DeviceInfo, pressureLevels) == 16 && offsetof(DeviceInfo, version) == 20, "DeviceInfo layout");
static_assert(offsetof(DeviceInfo, infoCode) == 52 && offsetof(DeviceInfo, vendor) == 56, "DeviceInfo layout");
static_assert(offsetof(DeviceInfo, reserved3) == 88 && offsetof(DeviceInfo, serial) == 120, "DeviceInfo layout");

// One supported tablet. `connected` is written by ZqOpen and the hot-plug window thread.
struct SupportedDevice {
  uint16_t vendorId;
  uint16_t productId;
  std::atomic<uint8_t> connected;
};
constexpr int kSupportedDeviceCount = 3;  // models 0, 5 and 10 in this order
extern SupportedDevice supportedDevices[kSupportedDeviceCount];

// One ring slot, filled by ParseInputReport.
struct RawPenRecord {
  int32_t type;  // 0 nothing to dispatch, 1 pen, 2 key, kRecordTabletPulled
  int32_t physicalKey;
  int32_t virtualKey;
  int32_t state;  // PenState of a pen record
  int32_t x;
  int32_t y;
  int32_t pressure;
};
// Queued by a reader whose read failed, behind the reports it read before.
constexpr int32_t kRecordTabletPulled = 3;
static_assert(sizeof(RawPenRecord) == 28, "RawPenRecord is seven int32 fields");

enum PenState : int32_t { PenHover = 0, PenDown = 1, PenDraw = 2, PenUp = 3, PenAway = 4 };
enum PenMode : int32_t { ModeCallback = 0, ModeVirtualCursor = 1, ModeRelativeMouse = 2, ModeAbsoluteMouse = 3 };

// Handed read-only to the data callback.
struct PenEvent {
  int32_t state;
  int32_t x;
  int32_t y;
  int32_t screenX;
  int32_t screenY;
  float ratioX;
  float ratioY;
  float pressure;
  int32_t reserved[3];
};
static_assert(sizeof(PenEvent) == 44, "PenEvent is 44 bytes");
static_assert(offsetof(PenEvent, screenX) == 12 && offsetof(PenEvent, ratioX) == 20, "PenEvent layout");
static_assert(offsetof(PenEvent, pressure) == 28 && offsetof(PenEvent, reserved) == 32, "PenEvent layout");

// Handed read-only to the env callback; only `connected` carries information.
struct EnvEvent {
  uint8_t reserved[8];
  uint8_t connected;  // 1 arrival, 0 removal
};
static_assert(offsetof(EnvEvent, connected) == 8, "EnvEvent layout");

// Host callbacks: caller-cleans convention, the registration's user value last.
typedef void(__cdecl* PenDataCallBack)(const PenEvent* event, int32_t user);
typedef void(__cdecl* PenEnvCallBack)(const EnvEvent* event, int32_t user);
typedef void(__cdecl* PenKeyCallBack)(int32_t code, int32_t user);

// A callback and its user value, replaced and read as one pair.
template <typename Fn>
class CallbackSlot {
 public:
  void Set(Fn fn, int32_t user) {
    std::lock_guard<std::mutex> lock(mutex_);
    user_ = user;
    fn_ = fn;
  }
  std::pair<Fn, int32_t> Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {fn_, user_};
  }

 private:
  mutable std::mutex mutex_;
  Fn fn_ = nullptr;
  int32_t user_ = 0;
};

extern CallbackSlot<PenDataCallBack> dataCallback;
extern CallbackSlot<PenEnvCallBack> envCallback;
extern CallbackSlot<PenKeyCallBack> physicalKeyCallback;
extern CallbackSlot<PenKeyCallBack> virtualKeyCallback;

extern std::atomic<int32_t> penMode;  // PenMode; other values dispatch as ModeCallback
extern std::atomic<float> mouseSpeed;  // divisor of pen motion in the relative mouse mode
extern std::atomic<bool> threadsRunning;

// deviceInfo is written by the command reader only; readers elsewhere take a
// consistent copy.
DeviceInfo DeviceInfoSnapshot();
bool IsDeviceOpen();  // serial non-empty

// One diagnostic line on standard output, flushed at once.
void PrintDiagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Defined by the dispatch side.
// Dispatcher thread only; `generation` is the open whose records it dispatches.
void DispatchPenRecord(const RawPenRecord* record, uint32_t generation);
// Releases the left button when the library pressed it and has not released it
// yet. `waitForLock` false at process exit.
void ReleasePointerPress(bool waitForLock = true);
class LibraryThread;
// Starts `body` on `thread`; false when no thread could be started.
using ThreadStarter = std::function<bool(LibraryThread& thread, std::function<void()> body)>;
bool StartLibraryThread(LibraryThread& thread, std::function<void()> body);
void EnsureHotplugWindow(const ThreadStarter& start = StartLibraryThread);
void StopHotplugNotification();
// Waits for this process's window threads, also those told to stop that were not
// seen to end; false when one still runs.
bool WaitHotplugThreadsEnded(DWORD timeoutMs);

// Defined by the work-region side.
void InitWorkRegion();   // ZqInit: screen and work rectangles of the primary screen
void ResetRegionType();  // ZqOpen on a closed library
int32_t SetWorkRegion(const RECT* source, RECT* mapped, int32_t type);
int32_t SetWorkRegionAspect(int32_t aspectWidth, int32_t aspectHeight, RECT* mapped, int32_t type);
