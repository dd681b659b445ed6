// Hot-plug notification window.
#include "HotplugWindow.h"

#include <dbt.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "LibraryThread.h"
#include "zq_internal.h"

namespace {

// GUID_DEVINTERFACE_USB_DEVICE
constexpr GUID kUsbDeviceInterface = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
constexpr DWORD kArrivalDelayMs = 1400;
// How long a stop waits for the window thread to make its window, and to end.
constexpr DWORD kThreadWaitMs = 3000;

std::atomic<HWND> hotplugWindow{nullptr};
std::atomic<HDEVNOTIFY> deviceNotification{nullptr};

// This process's window thread and its "window made or given up" event. Touched by
// ZqOpen and ZqClose only, which the host calls one at a time.
LibraryThread windowThread;
qb::Handle windowReady;

int32_t ParseIdAfterMarker(const char* name, const char* marker) {
    if (name == nullptr || std::strlen(name) <= 10) return 0;
    const char* at = std::strstr(name, marker);
    if (at == nullptr) return 0;
    // Up to four characters as a text of their own, read as %X reads them: leading
    // blanks, a sign and a 0x prefix are taken.
    char digits[5] = {};
    std::strncpy(digits, at + std::strlen(marker), 4);
    unsigned int value = 0;
    if (std::sscanf(digits, "%X", &value) != 1) return 0;
    return static_cast<int32_t>(value);
}

// The interface name of a device-interface broadcast, bounded by the size the
// broadcast gives for itself.
std::string InterfaceName(const DEV_BROADCAST_DEVICEINTERFACE_A* broadcast) {
    const size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
    if (broadcast->dbcc_size <= nameOffset) return std::string();
    const size_t limit = broadcast->dbcc_size - nameOffset;
    const char* name = broadcast->dbcc_name;
    size_t length = 0;
    while (length < limit && name[length] != '\0') ++length;
    return std::string(name, length);
}

void ReportToHost(uint8_t connected) {
    auto [fn, user] = envCallback.Get();
    if (fn == nullptr) return;
    // Zeroed beyond the record too, for hosts that read a wider one.
    struct {
        EnvEvent event;
        uint8_t spare[16];
    } record{};
    record.event.connected = connected;
    fn(&record.event, user);
}

void OnArrival(int32_t vid, int32_t pid) {
    for (const SupportedDevice& device : supportedDevices) {
        if (device.vendorId == vid && device.productId == pid) {
            Sleep(kArrivalDelayMs);  // the tablet needs this long before it can be opened
            ReportToHost(1);
            return;
        }
    }
}

void OnRemoval(int32_t vid, int32_t pid) {
    for (SupportedDevice& device : supportedDevices) {
        if (device.vendorId == vid && device.productId == pid && device.connected.exchange(0) != 0) {
            ReportToHost(0);
            return;
        }
    }
}

void OnDeviceChange(WPARAM event, LPARAM data) {
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return;
    const std::string name =
        InterfaceName(reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(header));
    const int32_t vid = ParseVidFromName(name.c_str());
    const int32_t pid = ParsePidFromName(name.c_str());
    if (event == DBT_DEVICEARRIVAL) OnArrival(vid, pid);
    else OnRemoval(vid, pid);
}

}  // namespace

int32_t ParseVidFromName(const char* name) { return ParseIdAfterMarker(name, "VID_"); }
int32_t ParsePidFromName(const char* name) { return ParseIdAfterMarker(name, "PID_"); }

LRESULT CALLBACK HotplugWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_DEVICECHANGE:
        OnDeviceChange(wParam, lParam);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

void HotplugWindowThread(HANDLE ready) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = HotplugWindowProc;
    windowClass.lpszClassName = kHotplugWindowClass;
    if (RegisterClassExA(&windowClass) == 0) {
        SetEvent(ready);
        return;
    }
    HWND window = CreateWindowExA(0, kHotplugWindowClass, nullptr, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  0, CW_USEDEFAULT, 0, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) {
        SetEvent(ready);
        return;
    }
    hotplugWindow = window;

    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kUsbDeviceInterface;
    deviceNotification = RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    SetEvent(ready);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    UnregisterClassA(kHotplugWindowClass, nullptr);
}

bool StartLibraryThread(LibraryThread& thread, std::function<void()> body) {
    return thread.Start(std::move(body));
}

void EnsureHotplugWindow(const ThreadStarter& start) {
    // A window thread that still runs is this process's window, or one ending
    // after a stop from its own env callback.
    if (!windowThread.Ended()) return;
    windowThread.WaitEnded(0);
    if (FindWindowA(kHotplugWindowClass, nullptr) != nullptr) return;  // in any process
    qb::Handle ready(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const HANDLE readyEvent = ready.get();
    if (!ready || !start(windowThread, [readyEvent] { HotplugWindowThread(readyEvent); })) {
        // As for a window that cannot be made: no notices, the open goes on.
        PrintDiagnostic("error--> unable to start the hot-plug window thread\n");
        return;
    }
    windowReady = std::move(ready);
}

void StopHotplugNotification() {
    // A stop right after a start still finds the window.
    if (windowThread.Started() && !windowThread.IsCurrent())
        WaitHandlingSentMessages(windowReady.get(), kThreadWaitMs);

    HDEVNOTIFY notification = deviceNotification.exchange(nullptr);
    if (notification != nullptr && !UnregisterDeviceNotification(notification)) {
        PrintDiagnostic("UnDevNotify Failed!!!\n");
    }
    HWND window = hotplugWindow.exchange(nullptr);
    if (window != nullptr) SendMessageA(window, WM_CLOSE, 0, 0);

    // The thread unregisters its class as it ends: a later start can register it
    // again, and no thread of the library is left behind.
    WaitHotplugThreadEnded(kThreadWaitMs);
}

bool WaitHotplugThreadEnded(DWORD timeoutMs) {
    if (windowThread.IsCurrent()) return false;  // ends when the env callback returns
    if (windowThread.WaitEnded(timeoutMs)) return true;
    PrintDiagnostic("error--> the hot-plug window thread is still running after %lu ms\n", timeoutMs);
    return false;
}
