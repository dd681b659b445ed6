// Supported tablets, the choice of the two interfaces, opening and closing.
#include "DeviceOpen.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "EventRing.h"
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
// Joined by the close. Threads still running when the library is unloaded
// (the host ends without closing) are left alone rather than ending the process.
struct ModuleThread : std::thread {
  using std::thread::operator=;
  ~ModuleThread() {
    if (joinable()) detach();
  }
};
ModuleThread dataReader;
ModuleThread commandReader;
ModuleThread dispatcher;

int ModelIndexOf(int32_t model) {
  for (int i = 0; i < kSupportedDeviceCount; ++i)
    if (kModelNumbers[i] == model) return i;
  return -1;
}

void JoinUnlessSelf(std::thread& thread) {
  if (!thread.joinable()) return;
  // A host callback that closes the library runs on the dispatcher itself.
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();
  else
    thread.join();
}

void CloseInterface(hid_device*& device) {
  if (device) hid_close(device);
  device = nullptr;
}

// Stops the threads and closes both interfaces, with the waits the readers'
// 100 ms read time-out relies on.
void StopAndCloseDevices() {
  threadsRunning.exchange(false);
  SendChannelCommand(1);  // a failure is printed and the close goes on
  Sleep(150);
  JoinUnlessSelf(dataReader);
  CloseInterface(dataDevice);
  Sleep(100);
  JoinUnlessSelf(commandReader);
  {
    std::lock_guard<std::mutex> lock(commandWriteMutex);
    CloseInterface(commandDevice);
  }
  JoinUnlessSelf(dispatcher);
  StopHotplugNotification();
  Sleep(100);
}

bool StartThreads() {
  try {
    dataReader = std::thread(ReaderThread, dataDevice, false);
    commandReader = std::thread(ReaderThread, commandDevice, true);
    dispatcher = std::thread(DispatcherThread);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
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

int32_t OpenTablet(int32_t model) {
  const int index = ModelIndexOf(model);
  if (index < 0) return -5;
  if (IsDeviceOpen()) return 0;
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
    JoinUnlessSelf(dataReader);
    JoinUnlessSelf(commandReader);
    CloseInterface(dataDevice);
    std::lock_guard<std::mutex> lock(commandWriteMutex);
    CloseInterface(commandDevice);
    return written == -1 ? -5 : -2;
  }

  Sleep(10);
  SendDeviceInfoRequest();
  int budget = 3000;
  do {
    budget -= 10;
    if (IsDeviceOpen()) return 0;
    if (budget == 2000) SendDeviceInfoRequest();
    Sleep(10);
  } while (budget > 0);

  StopAndCloseDevices();
  EmptySerial();
  return -3;
}

void CloseTablet() {
  // The interfaces, not only the serial, tell whether there is something to close.
  if (IsDeviceOpen() || dataDevice || commandDevice) StopAndCloseDevices();
  EmptySerial();
}
