/*
 * Runs the updater: starts a named-pipe server thread, parses the command line into a download
 * configuration, and shows the updater window until its message loop ends. The server serves one
 * client at a time and stores each non-empty message in the current ZipDownloader's pageCallParam.
 * Each blocking wait of the server polls stopFlag, which lets the destructor stop and join the
 * thread before the object goes.
 */
#include "UpdaterApp.h"

#include <vector>

#include "CmdLineParser.h"
#include "ConfigParser.h"
#include "UpdaterLog.h"
#include "UpdaterWnd.h"
#include "win_raii.h"
#include "zipDownloader.h"

namespace {

constexpr DWORD kMaxPipeMessage = 10240;
constexpr DWORD kStopPollMs = 200;      // how often a waiting server looks at stopFlag
constexpr int kStopWakeAttempts = 10;   // destructor's wake-ups, one second apart

// Waits for an overlapped operation on `pipe`; gives up (cancelling it) once `stop` is set.
bool WaitOverlapped(HANDLE pipe, OVERLAPPED& ov, const std::atomic<bool>& stop, DWORD& transferred) {
    // Polls in kStopPollMs steps. On stop the pending operation is cancelled and its completion
    // awaited, so the system no longer writes into ov or the caller's buffer after return.
    for (;;) {
        if (::WaitForSingleObject(ov.hEvent, kStopPollMs) == WAIT_OBJECT_0) break;
        if (stop) {
            ::CancelIo(pipe);
            ::GetOverlappedResult(pipe, &ov, &transferred, TRUE);
            return false;
        }
    }
    return ::GetOverlappedResult(pipe, &ov, &transferred, FALSE) != FALSE;
}

bool WaitForClient(HANDLE pipe, const std::atomic<bool>& stop) {
    qb::Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return false;
    OVERLAPPED ov = {};
    ov.hEvent = event.get();
    if (::ConnectNamedPipe(pipe, &ov)) return true;
    switch (::GetLastError()) {
    // A client connected between CreateNamedPipeW and ConnectNamedPipe; this counts as connected.
    case ERROR_PIPE_CONNECTED:
        return true;
    case ERROR_IO_PENDING: {
        DWORD unused = 0;
        return WaitOverlapped(pipe, ov, stop, unused);
    }
    default:
        return false;
    }
}

// One read of at most kMaxPipeMessage bytes; the message ends at the first NUL.
bool ReadMessage(HANDLE pipe, const std::atomic<bool>& stop, std::string& message) {
    qb::Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return false;
    std::vector<char> buf(kMaxPipeMessage, '\0');
    OVERLAPPED ov = {};
    ov.hEvent = event.get();
    DWORD got = 0;
    // A read that completes at once still needs GetOverlappedResult for the byte count.
    if (!::ReadFile(pipe, buf.data(), kMaxPipeMessage, &got, &ov)) {
        if (::GetLastError() != ERROR_IO_PENDING) return false;
        if (!WaitOverlapped(pipe, ov, stop, got)) return false;
    } else if (!::GetOverlappedResult(pipe, &ov, &got, FALSE)) {
        return false;
    }
    size_t len = 0;
    while (len < got && buf[len] != '\0') ++len;
    message.assign(buf.data(), len);
    return true;
}

}  // namespace

// The server and StopPipeServer both call this, so they compute the same pipe name from the cache
// name.
std::wstring UpdaterPipePath() {
    const std::string cacheName = GetCacheName(ConfigParser::Instance());
    wchar_t wide[512] = {};
    AnsiToWide(cacheName.c_str(), wide, 512);
    return std::wstring(L"\\\\.\\Pipe\\CU_") + wide;
}

CUpdaterApp::CUpdaterApp(HINSTANCE inst) : instance(inst) {}

// The pipe server is joined before job is released.
CUpdaterApp::~CUpdaterApp() {
    if (instanceMutex != nullptr) {
        ::CloseHandle(instanceMutex);
        instanceMutex = nullptr;
    }
    StopPipeServer();
    std::lock_guard<std::mutex> lock(jobRefLock);
    job.reset();
}

void CUpdaterApp::StopPipeServer() {
    stopFlag = true;
    if (pipeThread == nullptr) return;
    const std::wstring path = UpdaterPipePath();
    // Each wake-up takes at most about a second: the call waits 1 ms for the pipe, the join waits
    // 1000 ms.
    for (int attempt = 0; attempt < kStopWakeAttempts; ++attempt) {
        DWORD code = 0;
        if (!::GetExitCodeThread(pipeThread, &code) || code != STILL_ACTIVE) break;
        // A connection ends the server's wait for a client; it then sees stopFlag.
        char wake[] = "ExitPipe";
        char reply[512];
        DWORD replied = 0;
        ::CallNamedPipeW(path.c_str(), wake, 8, reply, sizeof reply, &replied, 1);
        ::WaitForSingleObject(pipeThread, 1000);
    }
    // The server uses this object: it must have ended before the object goes. Every wait
    // of the server looks at stopFlag at least every kStopPollMs, so this wait is short.
    if (::WaitForSingleObject(pipeThread, 0) == WAIT_TIMEOUT) {
        LOG(INFO) << "pipe server still running after " << kStopWakeAttempts << " wake-ups, waiting for it";
        ::WaitForSingleObject(pipeThread, INFINITE);
    }
    ::CloseHandle(pipeThread);
    pipeThread = nullptr;
}

DWORD WINAPI CUpdaterApp::ReadPipeThread(LPVOID arg) {
    static_cast<CUpdaterApp*>(arg)->ReadPipeThreadImpl();
    return 0;
}

bool CUpdaterApp::ReadPipeThreadImpl() {
    auto closePipe = [this] {
        if (pipeHandle != INVALID_HANDLE_VALUE) ::CloseHandle(pipeHandle);
        pipeHandle = INVALID_HANDLE_VALUE;
    };
    // Each pass closes the previous pipe, creates a fresh single-instance one, serves one client
    // with one read, then starts over; a failed create ends the server.
    while (!stopFlag) {
        closePipe();
        const std::wstring path = UpdaterPipePath();
        HANDLE pipe = ::CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 0, 1000, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) break;
        pipeHandle = pipe;
        // A failed connect or read just starts the next pass with a new pipe.
        if (!WaitForClient(pipe, stopFlag)) continue;
        if (stopFlag) break;
        std::string message;
        if (!ReadMessage(pipe, stopFlag, message)) continue;
        LOG(INFO) << "read pipe buffer: " << message;
        if (!message.empty()) HandlePipeMessage(message);
    }
    closePipe();
    return true;
}

void CUpdaterApp::HandlePipeMessage(const std::string& message) {
    // Copying the reference under jobRefLock keeps the downloader alive while its field is
    // written, even if the destructor releases job meanwhile.
    std::shared_ptr<ZipDownloader> current;
    {
        std::lock_guard<std::mutex> lock(jobRefLock);
        current = job;
    }
    if (!current) return;
    std::lock_guard<std::mutex> lock(current->jobMutex);
    current->pageCallParam = message;
}

bool CUpdaterApp::Run(const wchar_t* cmdLine) {
    ConfigParser::Instance();

    stopFlag = false;
    pipeThread = ::CreateThread(nullptr, 0, &CUpdaterApp::ReadPipeThread, this, 0, nullptr);

    DuiLib::CPaintManagerUI::SetInstance(instance);
    DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CPaintManagerUI::GetInstancePath());
    DuiLib::CPaintManagerUI::SetResourceZip(kSkinArchiveResource);

    ZipDwCfg cfg = parseZipConf(cmdLine != nullptr ? cmdLine : L"");
    // Same installed and offered version: no window is shown; the destructor stops the pipe
    // thread.
    if (!cfg.currentVersion.empty() && cfg.currentVersion == cfg.newVersion) return true;

    {
        std::lock_guard<std::mutex> lock(jobRefLock);
        job = std::make_shared<ZipDownloader>(cfg);
    }

    // A forced update makes the window owned by a window found by class name; otherwise it has no
    // owner.
    HWND owner = cfg.forcedUpdate > 0 ? ::FindWindowW(L"taveno", nullptr) : nullptr;
    {
        CUpdaterWnd window(owner, cfg, job);
        // Without a window (its skin could not be read) nothing would ever end the loop.
        if (window.GetHWND()) {
            window.ShowWindow(true, true);
            ::SetActiveWindow(window.GetHWND());
            ::SetForegroundWindow(window.GetHWND());
            DuiLib::CPaintManagerUI::MessageLoop();
        }
    }  // the window goes before the description
    return true;
}
