// Hot-plug notification window.
#include "HotplugWindow.h"

#include <dbt.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "zq_internal.h"

namespace {

// GUID_DEVINTERFACE_USB_DEVICE
constexpr GUID kUsbDeviceInterface = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
constexpr DWORD kArrivalDelayMs = 1400;
// How long a stop waits for a window thread that is still starting or ending.
constexpr auto kThreadWait = std::chrono::seconds(3);

std::atomic<HWND> hotplugWindow{nullptr};
std::atomic<HDEVNOTIFY> deviceNotification{nullptr};

// Life of this process's window thread, so that a stop right after a start
// still finds the window, and a new start waits for the old class to be gone.
std::mutex threadMutex;
std::condition_variable threadChanged;
bool threadStarting = false;
bool threadRunning = false;
DWORD windowThreadId = 0;

void SetThreadPhase(bool starting, bool running) {
    std::lock_guard<std::mutex> lock(threadMutex);
    threadStarting = starting;
    threadRunning = running;
    threadChanged.notify_all();
}

int32_t ParseIdAfterMarker(const char* name, const char* marker) {
    if (name == nullptr || std::strlen(name) <= 10) return 0;
    const char* at = std::strstr(name, marker);
    if (at == nullptr) return 0;
    at += std::strlen(marker);
    int32_t value = 0;
    for (int i = 0; i < 4 && at[i] != '\0'; ++i) {
        const char c = at[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else break;
        value = value * 16 + digit;
    }
    return value;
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

void HotplugWindowThread() {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = HotplugWindowProc;
    windowClass.lpszClassName = kHotplugWindowClass;
    if (RegisterClassExA(&windowClass) == 0) {
        SetThreadPhase(false, false);
        return;
    }
    HWND window = CreateWindowExA(0, kHotplugWindowClass, nullptr, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  0, CW_USEDEFAULT, 0, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) {
        SetThreadPhase(false, false);
        return;
    }
    hotplugWindow = window;

    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kUsbDeviceInterface;
    deviceNotification = RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    SetThreadPhase(false, true);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    UnregisterClassA(kHotplugWindowClass, nullptr);
    SetThreadPhase(false, false);
}

void EnsureHotplugWindow() {
    std::unique_lock<std::mutex> lock(threadMutex);
    if (threadStarting || threadRunning) return;
    if (FindWindowA(kHotplugWindowClass, nullptr) != nullptr) return;  // in any process
    threadStarting = true;
    std::thread thread([] {
        {
            std::lock_guard<std::mutex> lock(threadMutex);
            windowThreadId = GetCurrentThreadId();
        }
        HotplugWindowThread();
    });
    thread.detach();
}

void StopHotplugNotification() {
    std::unique_lock<std::mutex> lock(threadMutex);
    threadChanged.wait_for(lock, kThreadWait, [] { return !threadStarting; });
    const bool onWindowThread = threadRunning && windowThreadId == GetCurrentThreadId();
    lock.unlock();

    HDEVNOTIFY notification = deviceNotification.load();
    if (notification != nullptr && !UnregisterDeviceNotification(notification)) {
        std::printf("UnDevNotify Failed!!!\n");
        std::fflush(stdout);
    }
    HWND window = hotplugWindow.load();
    if (window != nullptr) SendMessageA(window, WM_CLOSE, 0, 0);
    deviceNotification = nullptr;
    hotplugWindow = nullptr;

    // Let the thread unregister its class before a later start registers it again.
    if (window != nullptr && !onWindowThread) {
        lock.lock();
        threadChanged.wait_for(lock, kThreadWait, [] { return !threadRunning; });
    }
}
