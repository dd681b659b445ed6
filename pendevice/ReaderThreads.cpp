// Reader threads, the parse of pen and key reports and the command responses.
#include "ReaderThreads.h"

#include <cstring>

#include "DeviceOpen.h"
#include "EventRing.h"

namespace {
bool penTouching = false;  // the pen-state machine's memory, shared by both readers

constexpr unsigned char kKindKey = 1;
constexpr unsigned char kKindPen = 2;

int32_t NextPenState(unsigned char status) {
  switch (status) {
    case 1:  // tip touching
      if (penTouching) return PenDraw;
      penTouching = true;
      return PenDown;
    case 2:  // hovering
      if (!penTouching) return PenHover;
      penTouching = false;
      return PenUp;
    default:  // 0: out of range
      if (!penTouching) return PenAway;
      penTouching = false;
      return PenUp;
  }
}

void StoreSerial(const unsigned char (&payload)[64]) {
  std::lock_guard<std::mutex> lock(deviceInfoMutex);
  std::memset(deviceInfo.serial, 0, sizeof deviceInfo.serial);
  std::memcpy(deviceInfo.serial, payload, sizeof deviceInfo.serial);
}

// Returns whether the serial is still empty.
bool StoreDeviceInformation(const unsigned char (&payload)[64]) {
  std::lock_guard<std::mutex> lock(deviceInfoMutex);
  deviceInfo.infoCode = payload[0];
  deviceInfo.maxX = payload[1] * 256 + payload[2];
  deviceInfo.maxY = payload[3] * 256 + payload[4];
  deviceInfo.pressureLevels = payload[5] * 256 + payload[6] + 1;
  std::memset(deviceInfo.version, 0, sizeof deviceInfo.version);
  std::memcpy(deviceInfo.version, "1.0.73", 6);
  std::memset(deviceInfo.vendor, 0, sizeof deviceInfo.vendor);
  std::memcpy(deviceInfo.vendor, "QTRN", 4);
  return deviceInfo.serial[0] == 0;
}
}  // namespace

bool ParseInputReport(RawPenRecord* record, const unsigned char* report) {
  const unsigned char kind = report[2];
  if (kind == kKindKey) {
    record->physicalKey = report[4];
    record->virtualKey = report[5];
    if (report[3] != 0) record->type = 2;
    return true;
  }
  if (kind != kKindPen) return false;
  const unsigned char status = report[3];
  if (status > 2) return true;  // queued as nothing to dispatch
  record->type = 1;
  record->x = report[4] | (report[5] << 8);
  record->y = report[6] | (report[7] << 8);
  record->pressure = static_cast<int16_t>(report[8] | (report[9] << 8));
  record->state = NextPenState(status);
  return true;
}

void HandleCommandResponse(const unsigned char* report) {
  if (report[0] != 0xFE && report[1] != 0xFE) return;
  const unsigned char code = report[2];
  const int length = report[3] * 256 + report[4];
  if (length > 64) return;
  unsigned char payload[64] = {};
  std::memcpy(payload, report + 7, length);
  if (code == 0x03) {
    StoreSerial(payload);
    return;
  }
  if ((code == 0x05 || code == 0x61) && length >= 7) {
    if (StoreDeviceInformation(payload))
      DeviceCommand(0x02, 0, "error--> Write sn data len: %d\n");
  }
}

void ReaderThread(hid_device* device, bool commandReader) {
  // Not cleared between reads: bytes beyond a short report stay from earlier ones.
  unsigned char buffer[512] = {};
  while (threadsRunning.load()) {
    const int n = hid_read_timeout(device, buffer, sizeof buffer, 100);
    if (n < 0) {
      // A pulled tablet: a press the pen made is released once the reports before are dispatched.
      RawPenRecord pulled{};
      pulled.type = kRecordTabletPulled;
      eventRing.Push(pulled);
      return;
    }
    if (n == 0) continue;
    RawPenRecord record{};
    bool accepted;
    {
      EventRing::Producer producer(eventRing);
      accepted = ParseInputReport(&record, buffer);
      if (accepted) producer.Push(record);
    }
    if (!accepted && commandReader) HandleCommandResponse(buffer);
  }
}
