// Supported tablets, the choice of the two interfaces, opening and closing.
#include "DeviceOpen.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <vector>

#include "CallGate.h"
#include "EventRing.h"
#include "HostCallbacks.h"
#include "LibraryThread.h"
#include "ReaderThreads.h"

// The vendor and product ids are a build setting (ZQ_DEVICE_IDS, pairs in model order).
namespace {
constexpr uint16_t kDeviceIds[2 * kSupportedDeviceCount] = {ZQ_DEVICE_IDS};
constexpr int32_t kModelNumbers[kSupportedDeviceCount] = {0, 5, 10};
constexpr size_t kDataPosition[kSupportedDeviceCount] = {2, 3, 3};  // command interface follows it

int32_t modelIndex = 0;
std::vector<hid_device_info*> interfaceList;
hid_device* dataDevice = nullptr;
hid_device* commandDevice = nullptr;
std::mutex commandWriteMutex;  // host thread and command reader both write commands
LibraryThread dataReader;
LibraryThread commandReader;
LibraryThread dispatcher;
// Threads told to stop that were not seen to end: a dispatcher whose callback
// closed the library, or one still in a callback when the close gave up waiting.
std::vector<LibraryThread> retiredThreads;
// ZqOpen, ZqClose and ZqUnit one at a time; the state above is theirs.
CallGate libraryCalls;

// How long a close waits for a callback that is still running.
constexpr DWORD kDispatcherWaitMs = 3000;
// How long a close waits for a reader; a reader leaves its read within 100 ms.
constexpr DWORD kReaderWaitMs = 1000;
// How long ZqUnit waits for threads still running.
constexpr DWORD kUnitWaitMs = 10000;
// How long a call waits for another thread's open, close or unit.
constexpr DWORD kCallWaitMs = 10000;
// Two readers, the dispatcher and the hot-plug window thread.
constexpr int kThreadsPerOpen = 4;

int ModelIndexOf(int32_t model) {
  for (int i = 0; i < kSupportedDeviceCount; ++i)
    if (kModelNumbers[i] == model) return i;
  return -1;
}

void CloseInterface(hid_device*& device) {
  if (device) hid_close(device);
  device = nullptr;
}

void Retire(LibraryThread& thread) {
  if (thread.Started()) retiredThreads.push_back(std::move(thread));
  thread = LibraryThread();
}

// False when the reader still runs: its interface must then stay open.
bool StopReader(LibraryThread& reader) {
  if (reader.WaitEnded(kReaderWaitMs)) return true;
  PrintDiagnostic("error--> a reader is still running after %lu ms; its interface stays open\n", kReaderWaitMs);
  Retire(reader);
  return false;
}

void CloseInterfaceOf(bool readerEnded, hid_device*& device) {
  if (readerEnded) CloseInterface(device);
  device = nullptr;
}

void StopDispatcher() {
  if (ReachedFromCallback(CallbackKind::Data)) {
    // Closed from a callback: the dispatcher stops when it returns.
    Retire(dispatcher);
    return;
  }
  if (dispatcher.WaitEnded(kDispatcherWaitMs)) return;
  PrintDiagnostic("error--> a callback is still running after %lu ms; closing without it\n", kDispatcherWaitMs);
  Retire(dispatcher);
}

// A thread is forgotten once it has exited, so that ZqUnit still waits for one that
// is exiting; under the loader lock a finished body has to do.
void ForgetEndedThreads() {
  const bool exitsWait = LoaderLockOwner() == GetCurrentThreadId();
  auto ended = [exitsWait](const LibraryThread& thread) { return exitsWait ? thread.Ended() : thread.Exited(); };
  retiredThreads.erase(std::remove_if(retiredThreads.begin(), retiredThreads.end(), ended), retiredThreads.end());
}

// Stops the threads and closes both interfaces, with the waits the readers'
// 100 ms read time-out relies on.
void StopAndCloseDevices() {
  threadsRunning.exchange(false);
  SendChannelCommand(1);  // a failure is printed and the close goes on
  Sleep(150);
  CloseInterfaceOf(StopReader(dataReader), dataDevice);
  Sleep(100);
  const bool commandReaderEnded = StopReader(commandReader);
  {
    std::lock_guard<std::mutex> lock(commandWriteMutex);
    CloseInterfaceOf(commandReaderEnded, commandDevice);
  }
  StopDispatcher();
  StopHotplugNotification();
  Sleep(100);
}

bool FromAnyCallback() { return ReachedFromCallback(CallbackKind::Data) || ReachedFromCallback(CallbackKind::Env); }

// Enters the gate for a close or unit; false when this call has nothing to do.
bool EnterForClose(CallGate::Scope& gate) {
  switch (gate.entry()) {
    case CallGate::Entry::Entered:
      return true;
    case CallGate::Entry::Nested:  // the close that is waiting finishes the job
      return false;
    case CallGate::Entry::Busy:
      // Another thread opens or closes and may be waiting for this callback:
      // nothing more is dispatched, and that call closes.
      threadsRunning.exchange(false);
      return false;
    case CallGate::Entry::TimedOut:
      PrintDiagnostic("error--> another open or close is still running after %lu ms\n", kCallWaitMs);
      return false;
  }
  return false;
}

// The close itself, with the gate held.
void CloseHeld() {
  ForgetEndedThreads();
  // The interfaces, not only the serial, tell whether there is something to close.
  if (IsDeviceOpen() || dataDevice || commandDevice)
    StopAndCloseDevices();
  else
    StopHotplugNotification();  // a failed open leaves the window running
  EmptySerial();
  // Also when a stuck dispatcher could not be stopped: the library no longer drives the pointer.
  ReleasePointerPress();
}

// A close that no callback led to returns once no callback of a closed session
// runs any more: one that closed the library itself may still be working.
void WaitForClosedCallbacks() {
  const ULONGLONG deadline = GetTickCount64() + kDispatcherWaitMs;
  bool ended = true;
  for (LibraryThread& thread : retiredThreads) {
    if (ThreadInCallback(thread.id(), CallbackKind::Data))
      ended = thread.WaitEnded(MillisecondsUntil(deadline)) && ended;
  }
  ForgetEndedThreads();
  if (!ended)
    PrintDiagnostic("error--> a callback is still running after %lu ms; closing without it\n", kDispatcherWaitMs);
}

bool StartThreads() {
  const uint32_t generation = eventRing.Generation();
  hid_device* data = dataDevice;
  hid_device* command = commandDevice;
  return dataReader.Start([data] { ReaderThread(data, false); }) &&
         commandReader.Start([command] { ReaderThread(command, true); }) &&
         dispatcher.Start([generation] { DispatcherThread(generation); });
}
}  // namespace

SupportedDevice supportedDevices[kSupportedDeviceCount] = {
    {kDeviceIds[0], kDeviceIds[1], {0}},
    {kDeviceIds[2], kDeviceIds[3], {0}},
    {kDeviceIds[4], kDeviceIds[5], {0}},
};

DeviceInfo deviceInfo = {};
std::mutex deviceInfoMutex;

DeviceInfo DeviceInfoSnapshot() {
  std::lock_guard<std::mutex> lock(deviceInfoMutex);
  return deviceInfo;
}

bool IsDeviceOpen() {
  std::lock_guard<std::mutex> lock(deviceInfoMutex);
  return deviceInfo.serial[0] != 0;
}

void ResetDeviceInfo() {
  // While the interfaces are held the record stays: emptying the serial under
  // running readers would leave the library closed with its threads running.
  if (dataDevice || commandDevice) return;
  std::lock_guard<std::mutex> lock(deviceInfoMutex);
  deviceInfo = DeviceInfo{};
}

void EmptySerial() {
  std::lock_guard<std::mutex> lock(deviceInfoMutex);
  deviceInfo.serial[0] = 0;
}

void PrintDiagnostic(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vprintf(format, arguments);
  va_end(arguments);
  fflush(stdout);
}

int32_t DeviceCommand(uint8_t code, uint8_t argument, const char* failureFormat) {
  std::lock_guard<std::mutex> lock(commandWriteMutex);
  if (!commandDevice) return -1;
  unsigned char report[64] = {0xFE, 0xFE, code, 0, 0, 0, 0, argument};
  const int written = hid_write(commandDevice, report, sizeof report);
  if (written <= 0) PrintDiagnostic(failureFormat, written);
  return written;
}

int32_t SendDeviceInfoRequest() { return DeviceCommand(0x04, 0, "error--> Write dev info data len : %d\n"); }

int32_t SendChannelCommand(int32_t value) {
  return DeviceCommand(0x19, static_cast<uint8_t>(value), "error--> Write channel data len: %d\n");
}

bool CompareDevicePath(const hid_device_info* a, const hid_device_info* b) {
  const std::string_view pa = a->path ? a->path : "";
  const std::string_view pb = b->path ? b->path : "";
  return std::lexicographical_compare(pa.begin(), pa.end(), pb.begin(), pb.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

namespace {
// The open itself, with the gate held.
int32_t OpenHeld(int index) {
  if (IsDeviceOpen()) return 0;
  ForgetEndedThreads();
  // The tablet emptied its serial while open: finish that session first.
  if (dataDevice || commandDevice) StopAndCloseDevices();
  EnsureHotplugWindow();

  modelIndex = index;
  interfaceList.clear();
  ResetRegionType();
  eventRing.Reset();
  threadsRunning.exchange(true);

  const SupportedDevice& entry = supportedDevices[index];
  hid_device_info* enumeration = hid_enumerate(entry.vendorId, entry.productId);
  for (hid_device_info* info = enumeration; info; info = info->next) interfaceList.push_back(info);
  auto release = [&] {
    interfaceList.clear();  // the pointers die with the enumeration
    hid_free_enumeration(enumeration);
  };
  if (interfaceList.empty()) {
    threadsRunning.exchange(false);
    return -2;
  }
  std::sort(interfaceList.begin(), interfaceList.end(), CompareDevicePath);
  Sleep(100);

  const size_t dataPosition = kDataPosition[index];
  if (interfaceList.size() <= dataPosition + 1) {
    release();
    threadsRunning.exchange(false);
    return -2;
  }
  dataDevice = hid_open_path(interfaceList[dataPosition]->path);
  if (!dataDevice) {
    PrintDiagnostic("error--> unable to open device 1\n");
    release();
    threadsRunning.exchange(false);
    return -2;
  }
  hid_device* command = hid_open_path(interfaceList[dataPosition + 1]->path);
  release();
  if (!command) {
    CloseInterface(dataDevice);
    PrintDiagnostic("error--> unable to open device 2\n");
    threadsRunning.exchange(false);
    return -2;
  }
  {
    std::lock_guard<std::mutex> lock(commandWriteMutex);
    commandDevice = command;
  }
  supportedDevices[index].connected = 1;

  const int32_t written = SendChannelCommand(3);
  if (written == -1 || !StartThreads()) {
    threadsRunning.exchange(false);
    CloseInterfaceOf(StopReader(dataReader), dataDevice);
    const bool commandReaderEnded = StopReader(commandReader);
    // At most a started dispatcher, which has no records yet.
    if (!dispatcher.WaitEnded(kDispatcherWaitMs)) Retire(dispatcher);
    std::lock_guard<std::mutex> lock(commandWriteMutex);
    CloseInterfaceOf(commandReaderEnded, commandDevice);
    return written == -1 ? -5 : -2;
  }

  Sleep(10);
  SendDeviceInfoRequest();
  int budget = 3000;
  do {
    budget -= 10;
    if (IsDeviceOpen()) return 0;
    // A callback closed meanwhile: the serial no longer counts.
    if (!threadsRunning.load()) break;
    if (budget == 2000) SendDeviceInfoRequest();
    Sleep(10);
  } while (budget > 0);

  StopAndCloseDevices();
  EmptySerial();
  return -3;
}
}  // namespace

int32_t OpenTablet(int32_t model) {
  const int index = ModelIndexOf(model);
  if (index < 0) return -5;
  // What needs the loader lock comes before the gate: a host plug-in may close the
  // library from its DllMain, holding that lock while it waits for the gate.
  hid_init();
  ModuleReferences references(kThreadsPerOpen);
  CallGate::Scope gate(libraryCalls, CallGate::Purpose::Open, FromAnyCallback(), kCallWaitMs);
  if (gate.entry() == CallGate::Entry::TimedOut)
    PrintDiagnostic("error--> another open or close is still running after %lu ms\n", kCallWaitMs);
  // Nested: called from a window procedure while a close waits. Busy: from a
  // callback while another thread opens or closes.
  if (gate.entry() != CallGate::Entry::Entered) return -2;
  const int32_t result = OpenHeld(index);
  // A callback of this open closed the library while the open ran: that close
  // comes after the open, whose result stands.
  if (gate.CloseRequested()) CloseHeld();
  return result;
}

void CloseTablet() {
  const bool fromCallback = FromAnyCallback();
  CallGate::Scope gate(libraryCalls, CallGate::Purpose::Close, fromCallback, kCallWaitMs);
  if (!EnterForClose(gate)) return;
  if (!fromCallback) WaitForClosedCallbacks();
  CloseHeld();
}

void EndLibrary() {
  CallGate::Scope gate(libraryCalls, CallGate::Purpose::Close, FromAnyCallback(), kCallWaitMs);
  if (!EnterForClose(gate)) return;
  CloseHeld();
  const ULONGLONG deadline = GetTickCount64() + kUnitWaitMs;
  bool ended = true;
  // A callback that called ZqUnit, directly or through a message it sent, ends
  // when it returns: waiting for it could only time out.
  const bool fromData = ReachedFromCallback(CallbackKind::Data);
  for (LibraryThread& thread : retiredThreads) {
    if (thread.IsCurrent() || (fromData && ThreadInCallback(thread.id(), CallbackKind::Data))) continue;
    ended = thread.WaitEnded(MillisecondsUntil(deadline)) && ended;
  }
  ForgetEndedThreads();
  ended = WaitHotplugThreadsEnded(MillisecondsUntil(deadline)) && ended;
  if (!ended) PrintDiagnostic("error--> a callback is still running after %lu ms\n", kUnitWaitMs);
}
