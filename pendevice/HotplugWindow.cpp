// Hot-plug notification window.
#include "HotplugWindow.h"

#include <dbt.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HostCallbacks.h"
#include "LibraryThread.h"
#include "zq_internal.h"

namespace {

// GUID_DEVINTERFACE_USB_DEVICE
constexpr GUID kUsbDeviceInterface = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
constexpr DWORD kArrivalDelayMs = 1400;
// How long a stop waits for the window thread to make its window, to close it
// and to end, all told.
constexpr DWORD kThreadWaitMs = 3000;

}  // namespace

// One window thread's window and notification, shared by the thread and the stop.
struct WindowSession {
    std::atomic<HWND> window{nullptr};  // null once stopped
    std::atomic<HWND> made{nullptr};    // the window the thread made, kept
    std::atomic<HDEVNOTIFY> notification{nullptr};
    qb::Handle ready{CreateEventA(nullptr, TRUE, FALSE, nullptr)};  // window made or given up
    std::mutex mutex;
    bool stopped = false;  // no env callback starts once it is set
    bool closing = false;  // the stop took the window, or there was none yet: one made later is closed at once
    bool inCallback = false;
};

namespace {

// This process's window thread and its session; threads told to stop that were
// not seen to end. Touched by ZqOpen, ZqClose and ZqUnit, one at a time.
LibraryThread windowThread;
std::shared_ptr<WindowSession> windowSession;
struct RetiredWindow {
    LibraryThread thread;
    std::shared_ptr<WindowSession> session;
};
std::vector<RetiredWindow> retiredWindows;

// A window thread that ends may unregister the class while a new one registers it
// and makes its window: the two steps do not interleave.
std::mutex classMutex;

// The class is this copy's own: two copies of the library in one process (two
// plug-ins, each with its own) never share one window procedure.
extern "C" IMAGE_DOS_HEADER __ImageBase;
HINSTANCE ThisModule() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

// A class of the name that this copy registered and has not unregistered yet.
bool OwnClassRegistered() {
    WNDCLASSEXA registered{};
    registered.cbSize = sizeof(registered);
    return GetClassInfoExA(ThisModule(), kHotplugWindowClass, &registered) &&
           registered.lpfnWndProc == HotplugWindowProc;
}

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

WindowSession* SessionOf(HWND window) {
    return reinterpret_cast<WindowSession*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

bool Stopped(WindowSession* session) {
    if (session == nullptr) return false;
    std::lock_guard<std::mutex> lock(session->mutex);
    return session->stopped;
}

// Claims the start of a callback; false once the session is stopped.
bool BeginCallback(WindowSession* session) {
    if (session == nullptr) return true;
    std::lock_guard<std::mutex> lock(session->mutex);
    if (session->stopped) return false;
    session->inCallback = true;
    return true;
}

void EndCallback(WindowSession* session) {
    if (session == nullptr) return;
    std::lock_guard<std::mutex> lock(session->mutex);
    session->inCallback = false;
}

void ReportToHost(WindowSession* session, uint8_t connected) {
    auto [fn, user] = envCallback.Get();
    if (fn == nullptr || !BeginCallback(session)) return;
    // Zeroed beyond the record too, for hosts that read a wider one.
    struct {
        EnvEvent event;
        uint8_t spare[16];
    } record{};
    record.event.connected = connected;
    {
        HostCallbackScope scope(CallbackKind::Env);
        fn(&record.event, user);
    }
    EndCallback(session);
}

void OnArrival(WindowSession* session, int32_t vid, int32_t pid) {
    for (const SupportedDevice& device : supportedDevices) {
        if (device.vendorId == vid && device.productId == pid) {
            if (Stopped(session)) return;
            Sleep(kArrivalDelayMs);  // the tablet needs this long before it can be opened
            ReportToHost(session, 1);
            return;
        }
    }
}

void OnRemoval(WindowSession* session, int32_t vid, int32_t pid) {
    for (SupportedDevice& device : supportedDevices) {
        if (device.vendorId == vid && device.productId == pid && device.connected.exchange(0) != 0) {
            ReportToHost(session, 0);
            return;
        }
    }
}

void OnDeviceChange(WindowSession* session, WPARAM event, LPARAM data) {
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return;
    const std::string name =
        InterfaceName(reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(header));
    const int32_t vid = ParseVidFromName(name.c_str());
    const int32_t pid = ParsePidFromName(name.c_str());
    if (event == DBT_DEVICEARRIVAL) OnArrival(session, vid, pid);
    else OnRemoval(session, vid, pid);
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
        OnDeviceChange(SessionOf(window), wParam, lParam);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

namespace {

// Registers the class under this module (this copy's class that an ending window
// thread still holds is taken as it is) and makes the window; null when either fails.
HWND MakeWindow() {
    std::lock_guard<std::mutex> lock(classMutex);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = HotplugWindowProc;
    windowClass.hInstance = ThisModule();
    windowClass.lpszClassName = kHotplugWindowClass;
    if (RegisterClassExA(&windowClass) == 0 && !(GetLastError() == ERROR_CLASS_ALREADY_EXISTS && OwnClassRegistered()))
        return nullptr;
    return CreateWindowExA(0, kHotplugWindowClass, nullptr, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0,
                           nullptr, nullptr, ThisModule(), nullptr);
}

void UnregisterWindowClass() {
    // Fails, and leaves the class, while a newer window thread's window exists.
    std::lock_guard<std::mutex> lock(classMutex);
    UnregisterClassA(kHotplugWindowClass, ThisModule());
}

// Registers the window for the system's USB device-interface notices.
void RegisterForNotices(WindowSession& session, HWND window) {
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kUsbDeviceInterface;
    session.notification = RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    SetEvent(session.ready.get());
}

}  // namespace

// Body of the window thread: the window, its notification and its message loop.
void HotplugWindowThread(const std::shared_ptr<WindowSession>& session) {
    HWND window = MakeWindow();
    if (window == nullptr) {
        SetEvent(session->ready.get());
        UnregisterWindowClass();
        return;
    }
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(session.get()));
    session->made = window;
    bool closing;
    {
        std::lock_guard<std::mutex> lock(session->mutex);
        closing = session->closing;
        if (!closing) session->window = window;
    }
    if (closing) {
        // Stopped before the window was there: no notices, the loop ends at once.
        DestroyWindow(window);
        SetEvent(session->ready.get());
    } else {
        RegisterForNotices(*session, window);
    }

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        // A stop that gave up on this thread posted its close; this covers a lost one.
        if (IsWindow(window) && Stopped(session.get())) DestroyWindow(window);
    }
    UnregisterWindowClass();
}

namespace {

bool IsStoppedWindow(HWND window) {
    return std::any_of(retiredWindows.begin(), retiredWindows.end(),
                       [window](const RetiredWindow& r) { return r.session && r.session->made == window; });
}

// A window of the class, in any process, other than one this process stopped
// whose thread has not finished closing it yet.
bool AnotherWindowExists() {
    for (HWND window = FindWindowExA(nullptr, nullptr, kHotplugWindowClass, nullptr); window != nullptr;
         window = FindWindowExA(nullptr, window, kHotplugWindowClass, nullptr)) {
        if (!IsStoppedWindow(window)) return true;
    }
    return false;
}

void ForgetEndedWindowThreads() {
    retiredWindows.erase(std::remove_if(retiredWindows.begin(), retiredWindows.end(),
                                        [](const RetiredWindow& r) { return r.thread.Ended(); }),
                         retiredWindows.end());
}

void RetireWindowThread() {
    if (windowThread.Started()) retiredWindows.push_back(RetiredWindow{std::move(windowThread), windowSession});
    windowThread = LibraryThread();
    windowSession.reset();
}

// Closes the window from another thread within the deadline; false when the
// window thread did not take the close in time (it is then posted).
bool CloseWindowBy(HWND window, ULONGLONG deadline) {
    DWORD_PTR ignored = 0;
    if (SendMessageTimeoutA(window, WM_CLOSE, 0, 0, SMTO_NORMAL, MillisecondsUntil(deadline), &ignored)) return true;
    PostMessageA(window, WM_CLOSE, 0, 0);
    return false;
}

}  // namespace

bool StartLibraryThread(LibraryThread& thread, std::function<void()> body) {
    return thread.Start(std::move(body));
}

void EnsureHotplugWindow(const ThreadStarter& start) {
    ForgetEndedWindowThreads();
    // This process's window, or, when its thread ended by itself, none.
    if (windowThread.Started() && !windowThread.Ended()) return;
    windowThread.WaitEnded(0);
    windowSession.reset();
    if (AnotherWindowExists()) return;  // in any process
    auto session = std::make_shared<WindowSession>();
    if (!session->ready || !start(windowThread, [session] { HotplugWindowThread(session); })) {
        // As for a window that cannot be made: no notices, the open goes on.
        windowThread = LibraryThread();
        PrintDiagnostic("error--> unable to start the hot-plug window thread\n");
        return;
    }
    windowSession = std::move(session);
}

void StopHotplugNotification() {
    const std::shared_ptr<WindowSession> session = windowSession;
    if (!session) return;
    const ULONGLONG deadline = GetTickCount64() + kThreadWaitMs;
    const bool onWindowThread = windowThread.IsCurrent();
    // A thread that has not begun (it waits for the loader lock) never makes its window.
    if (windowThread.CancelIfNotBegun()) {
        windowSession.reset();
        return;
    }
    // A stop right after a start still finds the window, unless another thread
    // holds the loader lock (a host plug-in's DllMain waiting for this call), which
    // a thread still starting may itself wait for: it closes its window once made.
    const bool starting = WaitForSingleObject(session->ready.get(), 0) != WAIT_OBJECT_0;
    if (!onWindowThread && starting && LoaderLockHeld()) {
        HWND made;
        {
            std::lock_guard<std::mutex> lock(session->mutex);
            session->closing = true;
            session->stopped = true;
            made = session->window.exchange(nullptr);  // it got ready meanwhile
        }
        HDEVNOTIFY notification = session->notification.exchange(nullptr);
        if (notification != nullptr) UnregisterDeviceNotification(notification);
        if (made != nullptr) PostMessageA(made, WM_CLOSE, 0, 0);
        RetireWindowThread();
        return;
    }
    if (!onWindowThread) WaitHandlingSentMessages(session->ready.get(), MillisecondsUntil(deadline));

    HDEVNOTIFY notification = session->notification.exchange(nullptr);
    if (notification != nullptr && !UnregisterDeviceNotification(notification)) {
        PrintDiagnostic("UnDevNotify Failed!!!\n");
    }
    // The window thread finishes what it is doing first (an arrival's wait and its
    // callback). A thread blocked in a callback that sent this thread a message
    // takes the close at once.
    HWND window;
    {
        std::lock_guard<std::mutex> lock(session->mutex);
        session->closing = true;
        window = session->window.exchange(nullptr);
    }
    if (window != nullptr) {
        if (onWindowThread) SendMessageA(window, WM_CLOSE, 0, 0);
        else CloseWindowBy(window, deadline);
    }
    bool inCallback;
    {
        std::lock_guard<std::mutex> lock(session->mutex);
        session->stopped = true;
        inCallback = session->inCallback;
    }
    // Closed from the env callback, directly or through a message it sent: the
    // thread ends when the callback returns, and a later open does not need it.
    if (onWindowThread || (inCallback && ReachedFromCallback(CallbackKind::Env))) {
        RetireWindowThread();
        return;
    }
    if (!windowThread.WaitEnded(MillisecondsUntil(deadline))) {
        PrintDiagnostic("error--> the hot-plug window thread is still running after %lu ms\n", kThreadWaitMs);
        RetireWindowThread();
        return;
    }
    windowSession.reset();
}

bool WaitHotplugThreadsEnded(DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    // A thread whose env callback led here ends when the callback returns.
    const bool fromEnv = ReachedFromCallback(CallbackKind::Env);
    auto leadHere = [fromEnv](const LibraryThread& thread) {
        return thread.IsCurrent() || (fromEnv && ThreadInCallback(thread.id(), CallbackKind::Env));
    };
    bool ended = leadHere(windowThread) || windowThread.WaitEnded(MillisecondsUntil(deadline));
    for (RetiredWindow& retired : retiredWindows) {
        if (leadHere(retired.thread)) continue;
        ended = retired.thread.WaitEnded(MillisecondsUntil(deadline)) && ended;
    }
    ForgetEndedWindowThreads();
    return ended;
}
