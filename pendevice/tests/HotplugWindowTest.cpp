// Hot-plug window: device-interface names, and device-change messages sent to the
// hidden window the way the system sends them.
#include <windows.h>

#include <dbt.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../HotplugWindow.h"
#include "../LibraryThread.h"
#include "../zq_internal.h"
#include "win_raii.h"

namespace {

using Clock = std::chrono::steady_clock;

// The expectations: markers match only in upper case, and hex digits in either case. At most four
// digits are read, and the first VID_ and PID_ count. A name under 11 characters yields no vendor.
// What follows a marker is read with a leading blank, a sign or a 0x prefix taken as part of the
// number.
TEST(HotplugName, VidAndPidTable) {
    struct Case {
        const char* name;
        int32_t vid;
        int32_t pid;
    };
    const Case cases[] = {
        {"\\\\?\\USB#VID_1A2B&PID_3C4D#0001#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", 0x1A2B, 0x3C4D},
        {"\\\\?\\HID#XYZ&PID_0042&VID_12", 0x12, 0x42},           // marker at the end: fewer digits
        {"\\\\?\\usb#vid_1a2b&pid_3c4d#0001", 0, 0},               // markers in lower case
        {"\\\\?\\USB#VID_1a2b&PID_3c4d#0001", 0x1A2B, 0x3C4D},     // digits in either case
        {"VID_1A2B&P", 0, 0},                                      // 10 characters
        {"xVID_1A2B&P", 0x1A2B, 0},                                // 11 characters
        {"\\\\?\\USB#VID_12G4&PID_#0001", 0x12, 0},                // digits stop at a non-digit
        {"\\\\?\\USB#VID_123456&PID_ABCDEF", 0x1234, 0xABCD},      // at most four characters
        {"\\\\?\\USB#VID_0001&PID_0002&VID_0003", 0x0001, 0x0002}, // the first marker counts
        {"\\\\?\\USB#VID_ 12&PID_+1A#0001", 0x12, 0x1A},          // a blank and a sign are read
        {"\\\\?\\USB#VID_0x1F&PID_0X0A#0001", 0x1F, 0x0A},        // so is a 0x prefix
        {"\\\\?\\USB#VID_-1&P&PID_xyz#0001", -1, 0},               // minus one, and no digit
        {"\\\\?\\ROOT#SYSTEM#0000#{something}", 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseVidFromName(c.name), c.vid);
        EXPECT_EQ(ParsePidFromName(c.name), c.pid);
    }
    // A null name is expected to give 0.
    EXPECT_EQ(ParseVidFromName(nullptr), 0);
}

// Env events as the host sees them.
struct EnvLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, int32_t>> events;  // connected byte, user value

    // It is reached through a plain function pointer that carries only the user value, so it finds
    // the log through Instance. It expects the first eight bytes of every event to be zero.
    static void __cdecl Record(const EnvEvent* event, int32_t user) {
        EnvLog& log = Instance();
        std::lock_guard<std::mutex> lock(log.mutex);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(event);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], 0) << "reserved byte " << i;
        log.events.emplace_back(event->connected, user);
        log.changed.notify_all();
    }
    static EnvLog& Instance() {
        // One log for the whole process, shared by every test.
        static EnvLog log;
        return log;
    }
    // Returns the events and clears them, so each check sees only those since the last Take.
    std::vector<std::pair<int, int32_t>> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(events, {});
    }
};

// A device-interface broadcast as the system builds it: header, class and name.
std::vector<char> InterfaceBroadcast(const std::string& name) {
    // The size is the name's offset plus the name and its terminator. dbcc_size carries the total,
    // and the zero fill leaves the class and reserved fields zero.
    std::vector<char> buffer(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + name.size() + 1, 0);
    auto* broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(buffer.data());
    broadcast->dbcc_size = static_cast<DWORD>(buffer.size());
    broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    std::memcpy(broadcast->dbcc_name, name.c_str(), name.size() + 1);
    return buffer;
}

// The vendor and product IDs go in as four upper-case hex digits, the form the name parser reads.
std::string NameOf(const SupportedDevice& device) {
    char name[128];
    std::snprintf(name, sizeof(name), "\\\\?\\USB#VID_%04X&PID_%04X#5&2a3b4c5d&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
                  device.vendorId, device.productId);
    return name;
}

// Polls every 10 ms for up to 10 s. On timeout it returns whatever it last found, so callers still
// check the result.
HWND WaitForWindow(bool present) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        HWND window = FindWindowA(kHotplugWindowClass, nullptr);
        if ((window != nullptr) == present || Clock::now() > end) return window;
        Sleep(10);
    }
}

class HotplugWindowTest : public testing::Test {
protected:
    // The window found must be this process's own, since another process's window would answer
    // FindWindowA too. Each event is checked for the user value 0x5EED. Stale events and connected
    // flags are cleared so that every test starts alike.
    void SetUp() override {
        EnsureHotplugWindow();
        window_ = WaitForWindow(true);
        ASSERT_NE(window_, nullptr);
        DWORD owner = 0;
        GetWindowThreadProcessId(window_, &owner);
        ASSERT_EQ(owner, GetCurrentProcessId()) << "another process owns the hot-plug window";
        envCallback.Set(&EnvLog::Record, 0x5EED);
        EnvLog::Instance().Take();
        for (SupportedDevice& device : supportedDevices) device.connected = 0;
    }
    void TearDown() override {
        // After the stop no window may remain. The callback is cleared so that later tests start
        // without one.
        StopHotplugNotification();
        EXPECT_EQ(WaitForWindow(false), nullptr);
        envCallback.Set(nullptr, 0);
    }

    // SendMessageA returns only after the window procedure has handled the message, any wait
    // included, and the broadcast buffer lives until then.
    LRESULT Send(WPARAM event, std::vector<char> broadcast) {
        return SendMessageA(window_, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(broadcast.data()));
    }

    HWND window_ = nullptr;
};

// The arrival is reported with connected 1 only after a wait of at least about 1.39 s inside the
// handler, timed around the synchronous send. The tablet's connected flag stays 0.
TEST_F(HotplugWindowTest, ArrivalOfASupportedTabletIsReportedAfterTheWait) {
    const auto start = Clock::now();
    EXPECT_EQ(Send(DBT_DEVICEARRIVAL, InterfaceBroadcast(NameOf(supportedDevices[1]))), 0);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(waited, 1390);
    EXPECT_EQ(EnvLog::Instance().Take(), (std::vector<std::pair<int, int32_t>>{{1, 0x5EED}}));
    EXPECT_EQ(supportedDevices[1].connected.load(), 0) << "an arrival does not mark the tablet opened";
}

// None of these reports an event, and none takes the arrival wait, since all together finish under
// a second. A query-remove does not clear connected.
TEST_F(HotplugWindowTest, UnknownDevicesAndOtherBroadcastsAreIgnored) {
    const auto start = Clock::now();
    EXPECT_EQ(Send(DBT_DEVICEARRIVAL, InterfaceBroadcast("\\\\?\\USB#VID_0000&PID_0000#1#{x}")), 0);
    EXPECT_EQ(Send(DBT_DEVICEARRIVAL, InterfaceBroadcast("\\\\?\\usb#vid_0001#1#{x}")), 0);

    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof(volume);
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = 1u << 4;
    EXPECT_EQ(SendMessageA(window_, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume)), 0);
    EXPECT_EQ(SendMessageA(window_, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0), 0);
    supportedDevices[0].connected = 1;
    EXPECT_EQ(Send(DBT_DEVICEQUERYREMOVE, InterfaceBroadcast(NameOf(supportedDevices[0]))), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_TRUE(EnvLog::Instance().Take().empty());
    EXPECT_EQ(supportedDevices[0].connected.load(), 1);
}

// A removal is reported only while connected is set, and it clears connected, so the second
// removal reports nothing.
TEST_F(HotplugWindowTest, RemovalIsReportedOnceForAnOpenedTablet) {
    const std::string name = NameOf(supportedDevices[2]);
    EXPECT_EQ(Send(DBT_DEVICEREMOVECOMPLETE, InterfaceBroadcast(name)), 0);
    EXPECT_TRUE(EnvLog::Instance().Take().empty()) << "never opened: nothing to report";

    supportedDevices[2].connected = 1;
    EXPECT_EQ(Send(DBT_DEVICEREMOVECOMPLETE, InterfaceBroadcast(name)), 0);
    EXPECT_EQ(EnvLog::Instance().Take(), (std::vector<std::pair<int, int32_t>>{{0, 0x5EED}}));
    EXPECT_EQ(supportedDevices[2].connected.load(), 0);
    EXPECT_EQ(Send(DBT_DEVICEREMOVECOMPLETE, InterfaceBroadcast(name)), 0);
    EXPECT_TRUE(EnvLog::Instance().Take().empty());
}

// With no callback, a removal still clears connected and nothing is logged.
TEST_F(HotplugWindowTest, WithoutCallbackTheTableStillFollows) {
    envCallback.Set(nullptr, 0);
    supportedDevices[0].connected = 1;
    EXPECT_EQ(Send(DBT_DEVICEREMOVECOMPLETE, InterfaceBroadcast(NameOf(supportedDevices[0]))), 0);
    EXPECT_EQ(supportedDevices[0].connected.load(), 0);
    EXPECT_EQ(Send(DBT_DEVICEARRIVAL, InterfaceBroadcast(NameOf(supportedDevices[0]))), 0);
    EXPECT_TRUE(EnvLog::Instance().Take().empty());
}

// The system thread sends the arrival. The main thread then probes with WM_NULL and a 100 ms
// timeout until the window stops answering, which means its thread is inside the arrival wait.
// Stop must not return before that arrival's callback has run.
TEST_F(HotplugWindowTest, StopDuringAnArrivalWaitReturnsAfterTheCallback) {
    std::vector<char> broadcast = InterfaceBroadcast(NameOf(supportedDevices[0]));
    std::atomic<bool> sending{false};
    std::thread system([&] {
        sending = true;
        Send(DBT_DEVICEARRIVAL, broadcast);
    });
    while (!sending) Sleep(1);
    // The window thread is busy with the arrival once it stops answering.
    DWORD_PTR ignored;
    const auto end = Clock::now() + std::chrono::seconds(5);
    // SendMessageTimeoutA returns 0 on timeout. The 5 s end keeps the loop bounded if the window
    // keeps answering.
    while (SendMessageTimeoutA(window_, WM_NULL, 0, 0, SMTO_NORMAL, 100, &ignored) != 0 && Clock::now() < end) {
        Sleep(1);
    }
    StopHotplugNotification();
    EXPECT_EQ(EnvLog::Instance().Take(), (std::vector<std::pair<int, int32_t>>{{1, 0x5EED}}));
    system.join();
}

// The child's part of the next test: a second library instance in another process.
int RunSecondInstance() {
    // Runs in the child process. Exit 0 needs no hot-plug window of its own and the parent's
    // window still findable; otherwise the exit code is 10 plus the count of its own windows.
    EnsureHotplugWindow();
    Sleep(300);  // a window thread started here would have made its window by now
    int own = 0;
    // The lambda captures nothing, so it converts to the callback type, and the counter travels
    // through LPARAM.
    EnumWindows(
        [](HWND window, LPARAM count) -> BOOL {
            char name[64] = {};
            GetClassNameA(window, name, sizeof(name));
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            if (std::strcmp(name, kHotplugWindowClass) == 0 && pid == GetCurrentProcessId()) {
                ++*reinterpret_cast<int*>(count);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&own));
    StopHotplugNotification();
    return own == 0 && FindWindowA(kHotplugWindowClass, nullptr) != nullptr ? 0 : 10 + own;
}

// Starts this executable again with the flag that main routes to RunSecondInstance, waits up to 60
// s and needs exit code 0. The child's stop must leave the parent's window in place and still
// serving removals.
TEST_F(HotplugWindowTest, AnotherProcessFindsTheWindowAndMakesNone) {
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string command = std::string("\"") + exe + "\" --second-hotplug-instance";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    qb::Handle processHandle(process.hProcess), threadHandle(process.hThread);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(FindWindowA(kHotplugWindowClass, nullptr), window_) << "the first window is still there";

    // This process's window still serves notices.
    supportedDevices[0].connected = 1;
    Send(DBT_DEVICEREMOVECOMPLETE, InterfaceBroadcast(NameOf(supportedDevices[0])));
    EXPECT_EQ(EnvLog::Instance().Take(), (std::vector<std::pair<int, int32_t>>{{0, 0x5EED}}));
}

// Repeated three times: right after Stop the window is gone and WaitHotplugThreadsEnded(0) already
// holds, so Stop itself waited for the window thread.
TEST(HotplugWindow, StopRightAfterStartStillClosesTheWindow) {
    for (int i = 0; i < 3; ++i) {
        EnsureHotplugWindow();
        StopHotplugNotification();
        EXPECT_EQ(FindWindowA(kHotplugWindowClass, nullptr), nullptr);
        EXPECT_TRUE(WaitHotplugThreadsEnded(0)) << "the stop waits for the window thread to end";
    }
}

// With the class already registered, EnsureHotplugWindow must still make the window. Afterwards
// UnregisterClassA fails because the window thread unregistered the class itself.
TEST(HotplugWindow, AClassStillRegisteredIsTakenAsItIs) {
    // As an ending window thread leaves it when a reopen starts the next one.
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = HotplugWindowProc;
    windowClass.lpszClassName = kHotplugWindowClass;
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
    EnsureHotplugWindow();
    EXPECT_NE(WaitForWindow(true), nullptr);
    StopHotplugNotification();
    EXPECT_EQ(FindWindowA(kHotplugWindowClass, nullptr), nullptr);
    EXPECT_FALSE(UnregisterClassA(kHotplugWindowClass, nullptr)) << "the window thread unregistered it as it ended";
}

TEST(HotplugWindow, AThreadThatCannotStartLeavesNothingBehind) {
    int starts = 0;
    // A starter that counts its attempts and starts nothing.
    const ThreadStarter refuse = [&starts](LibraryThread&, std::function<void()>) {
        ++starts;
        return false;
    };
    testing::internal::CaptureStdout();
    // Expected: one attempt, an error line on stdout and no window. Stop then returns within a
    // second, and a later EnsureHotplugWindow with the default starter makes the window.
    EnsureHotplugWindow(refuse);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(printed, "error--> unable to start the hot-plug window thread\n");
    EXPECT_EQ(FindWindowA(kHotplugWindowClass, nullptr), nullptr);

    const auto start = Clock::now();
    StopHotplugNotification();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000)) << "no start left pending";

    EnsureHotplugWindow();
    EXPECT_NE(WaitForWindow(true), nullptr) << "a later open makes the window";
    StopHotplugNotification();
    EXPECT_EQ(FindWindowA(kHotplugWindowClass, nullptr), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // The child's flag is checked before InitGoogleTest, so gtest never parses it.
    if (argc > 1 && std::strcmp(argv[1], "--second-hotplug-instance") == 0) return RunSecondInstance();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
