#include "vornUtil.h"

#include <windows.h>

#include <clocale>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "ConfigParser.h"
#include "UpdaterLog.h"
#include "process_op.h"
#include "win_raii.h"

namespace {

constexpr size_t kPipePathChars = 260;  // "\\.\Pipe\<name>" with its NUL
constexpr size_t kPipeNameBytes = 260;  // "LU_<LaunchName>" with its NUL
constexpr DWORD kKillWaitMs = 3000;
constexpr DWORD kKillPollMs = 100;
// A reader that accepted the connection but never reads must not hold the updater.
constexpr DWORD kPipeWriteLimitMs = 2000;

// The runtime's character-type locale follows the user's default from the first
// conversion on; set once so that no conversion sees it change.
void UseUserLocale() {
    static std::once_flag once;
    std::call_once(once, [] { std::setlocale(LC_CTYPE, ""); });
}

// One write on an overlapped pipe handle, waited for at most kPipeWriteLimitMs; a write
// still pending then is cancelled. False only on the time-out.
bool WriteBounded(HANDLE pipe, const std::string& bytes) {
    qb::Handle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done) return true;
    OVERLAPPED ov = {};
    ov.hEvent = done.get();
    DWORD written = 0;
    if (::WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov) ||
        ::GetLastError() != ERROR_IO_PENDING)
        return true;  // finished at once, or failed (the outcome is not looked at)
    if (::WaitForSingleObject(done.get(), kPipeWriteLimitMs) == WAIT_OBJECT_0) {
        ::GetOverlappedResult(pipe, &ov, &written, FALSE);
        return true;
    }
    ::CancelIo(pipe);
    // The cancelled write must be over before `ov` goes out of scope.
    ::GetOverlappedResult(pipe, &ov, &written, TRUE);
    return false;
}

}  // namespace

namespace vorn {

bool KillClient() {
    if (FindProcess_ByName(GetProgName()) == 0) {
        LOG(INFO) << "quor client is not running";
        return true;
    }
    bool terminated = false;
    {
        qb::Handle process = OpenProcess_ByName(GetProgName(), PROCESS_TERMINATE);
        terminated = process && ::TerminateProcess(process.get(), 9);
    }
    if (!terminated) return FindProcess_ByName(GetProgName()) == 0;

    const DWORD start = ::GetTickCount();
    for (;;) {
        // Unsigned difference: a wrap of the tick count does not end the wait early.
        if (::GetTickCount() - start > kKillWaitMs) {
            LOG(INFO) << "kill quor client failed.";
            return false;
        }
        ::Sleep(kKillPollMs);
        if (FindProcess_ByName(GetProgName()) == 0) {
            LOG(INFO) << "kill quor client success.";
            return true;
        }
    }
}

bool WritePipeBuf(const std::wstring& name, const std::wstring& message) {
    const std::wstring path = L"\\\\.\\Pipe\\" + name;
    LOG(INFO) << "pass message to the pipe. name[" << WideToLocale(path) << "]";
    // No name: "\\.\Pipe\" alone is the pipe file system's root, which opens but is no pipe.
    // Too long for a pipe path: refused like a pipe that is not there.
    if (name.empty() || path.size() + 1 > kPipePathChars) {
        LOG(INFO) << "pipe not exist.";
        return false;
    }
    qb::Handle pipe(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr));
    if (!pipe) {
        LOG(INFO) << "pipe not exist.";
        return false;
    }
    const std::string bytes = WideToLocale(message);
    if (!WriteBounded(pipe.get(), bytes)) LOG(INFO) << "pipe write timed out after " << kPipeWriteLimitMs << " ms";
    return true;
}

std::string LauncherPipeName() { return LauncherPipeName(ConfigParser::Instance()); }

std::string LauncherPipeName(const ConfigParser& config) {
    std::string launchName;
    if (!config.GetValue("LaunchName", launchName)) return std::string();
    std::string name = "LU_" + launchName;
    // A LaunchName that does not fit the name buffer is refused, not cut.
    if (name.size() + 1 > kPipeNameBytes) return std::string();
    return name;
}

void SendStatusToLauncher(const char* text) {
    WritePipeBuf(LocaleToWide(LauncherPipeName()), LocaleToWide(text ? text : ""));
}

}  // namespace vorn

std::wstring LocaleToWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    UseUserLocale();
    std::vector<wchar_t> buf(text.size() + 1, L'\0');
    size_t n = std::mbstowcs(buf.data(), text.c_str(), buf.size());
    if (n == static_cast<size_t>(-1)) return std::wstring();
    return std::wstring(buf.data(), n);
}

std::string WideToLocale(const std::wstring& text) {
    if (text.empty()) return std::string();
    UseUserLocale();
    std::vector<char> buf(text.size() * 4 + 1, '\0');
    size_t n = std::wcstombs(buf.data(), text.c_str(), buf.size());
    if (n == static_cast<size_t>(-1)) return std::string();
    return std::string(buf.data(), n);
}
