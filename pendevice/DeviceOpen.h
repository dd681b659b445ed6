// Device open and close, and the command reports sent to the tablet.
#pragma once

#include <hidapi.h>

#include <cstdint>
#include <mutex>

#include "zq_internal.h"

extern DeviceInfo deviceInfo;
extern std::mutex deviceInfoMutex;  // guards deviceInfo; held only for copies

// hid_write of a 64-byte command report to the command interface, printing
// failureFormat with the result when it is 0 or less; -1 when there is no interface.
int32_t DeviceCommand(uint8_t code, uint8_t argument, const char* failureFormat);
int32_t SendDeviceInfoRequest();
int32_t SendChannelCommand(int32_t value);

void ResetDeviceInfo();  // ZqInit
void EmptySerial();
int32_t OpenTablet(int32_t model);
void CloseTablet();
// ZqUnit: closes what is still open and waits for every thread of the library to end.
void EndLibrary();

// Orders device paths byte by byte as unsigned bytes, a prefix first.
bool CompareDevicePath(const hid_device_info* a, const hid_device_info* b);
