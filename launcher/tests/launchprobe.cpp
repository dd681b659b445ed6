// Runs one program as its debugger and records what a user and a support engineer
// would see of it: its debugger output, its standard error, its message boxes and
// its exit code.
//
//   launchprobe --exe PATH --args-file FILE --out FILE [--stderr FILE] [--bare]
//               [--keys] [--dismiss] [--hold MS] [--absent PATH]... [--timeout MS]
//
// --args-file  UTF-8 text that follows the quoted program path on its command line
// --bare       no debugger and no standard handles: the program's lines go nowhere
// --keys       holds Ctrl and Alt down (SendInput) from before the start to the end
// --dismiss    presses OK on every message box (class "#32770") of the program
// --hold MS    waits that long after finding a box before pressing OK
// --absent P   records for each box whether a file matching P (wildcards) existed then
// Lines written to --out (UTF-8): "debug HEX N" per debugger output string (N: bytes on
// standard error at that moment), "box HEX HEX"
// (caption, text) per box, "absent PATH yes|no", and last "exit N" or "timeout".
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "text_codepage.h"

namespace {

struct Options {
    std::wstring exe;
    std::wstring argsFile;
    std::wstring out;
    std::wstring stderrFile;
    bool keys = false;
    bool dismiss = false;
    bool bare = false;
    DWORD holdMs = 0;
    std::vector<std::wstring> absent;
    DWORD timeoutMs = 120000;
};

std::string ToUtf8(const std::wstring& text) { return qb::WideToCodePage(text, CP_UTF8); }

std::wstring FromUtf8(const std::string& text) { return qb::CodePageToWide(text, CP_UTF8); }

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out.empty() ? "-" : out;
}

bool ParseOptions(int argc, wchar_t** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        auto next = [&]() -> std::wstring { return i + 1 < argc ? argv[++i] : L""; };
        if (a == L"--exe") o.exe = next();
        else if (a == L"--args-file") o.argsFile = next();
        else if (a == L"--out") o.out = next();
        else if (a == L"--stderr") o.stderrFile = next();
        else if (a == L"--keys") o.keys = true;
        else if (a == L"--dismiss") o.dismiss = true;
        else if (a == L"--bare") o.bare = true;
        else if (a == L"--hold") o.holdMs = static_cast<DWORD>(std::wcstoul(next().c_str(), nullptr, 10));
        else if (a == L"--absent") o.absent.push_back(next());
        else if (a == L"--timeout") o.timeoutMs = static_cast<DWORD>(std::wcstoul(next().c_str(), nullptr, 10));
        else return false;
    }
    return !o.exe.empty() && !o.out.empty();
}

void SendKeys(bool down) {
    INPUT inputs[2] = {};
    WORD keys[2] = {VK_CONTROL, VK_MENU};
    for (int i = 0; i < 2; ++i) {
        inputs[i].type = INPUT_KEYBOARD;
        inputs[i].ki.wVk = keys[down ? i : 1 - i];
        inputs[i].ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    }
    ::SendInput(2, inputs, sizeof(INPUT));
}

struct BoxSearch {
    DWORD processId;
    HWND box;
};

BOOL CALLBACK FindBox(HWND window, LPARAM param) {
    BoxSearch* search = reinterpret_cast<BoxSearch*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    wchar_t cls[64] = {};
    ::GetClassNameW(window, cls, 64);
    if (pid == search->processId && std::wstring(cls) == L"#32770" && ::IsWindowVisible(window)) {
        search->box = window;
        return FALSE;
    }
    return TRUE;
}

class Probe {
public:
    // Lines go to the file as they come, so a run that hangs still shows how far it got.
    explicit Probe(const Options& options)
        : o_(options), out_(std::filesystem::path(o_.out), std::ios::binary | std::ios::trunc) {
        out_ << std::unitbuf;
    }

    int Run() {
        std::string args;
        if (!o_.argsFile.empty()) {
            std::ifstream in(std::filesystem::path(o_.argsFile), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            args = ss.str();
        }
        std::wstring commandLine = L"\"" + o_.exe + L"\"";
        if (!args.empty()) commandLine += L" " + FromUtf8(args);

        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        HANDLE err = INVALID_HANDLE_VALUE;
        if (o_.bare) {
            si.dwFlags = STARTF_USESTDHANDLES;  // no standard handles at all
        } else if (!o_.stderrFile.empty()) {
            SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
            err = ::CreateFileW(o_.stderrFile.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
            si.dwFlags = STARTF_USESTDHANDLES;
            si.hStdInput = nullptr;
            si.hStdOutput = nullptr;
            si.hStdError = err;
        }
        if (o_.keys) SendKeys(true);
        std::vector<wchar_t> cmd(commandLine.begin(), commandLine.end());
        cmd.push_back(L'\0');
        PROCESS_INFORMATION pi = {};
        DWORD flags = o_.bare ? DETACHED_PROCESS : DEBUG_ONLY_THIS_PROCESS;
        if (!::CreateProcessW(o_.exe.c_str(), cmd.data(), nullptr, nullptr, o_.bare ? FALSE : TRUE, flags, nullptr,
                              nullptr, &si, &pi)) {
            lines_ << "start-failed " << ::GetLastError() << "\n";
            if (o_.keys) SendKeys(false);
            return Finish(2);
        }
        ::CloseHandle(pi.hThread);
        stderr_ = err;
        int code = o_.bare ? Watch(pi.hProcess, pi.dwProcessId) : Debug(pi.hProcess, pi.dwProcessId);
        if (err != INVALID_HANDLE_VALUE) ::CloseHandle(err);
        if (o_.keys) SendKeys(false);
        ::CloseHandle(pi.hProcess);
        return Finish(code);
    }

private:
    int Finish(int code) {
        out_.flush();
        return code;
    }

    // Without debugging: waits for the end, pressing OK on boxes meanwhile.
    int Watch(HANDLE process, DWORD processId) {
        ULONGLONG deadline = ::GetTickCount64() + o_.timeoutMs;
        while (::WaitForSingleObject(process, 50) == WAIT_TIMEOUT) {
            if (o_.dismiss) CheckForBox(processId);
            if (::GetTickCount64() > deadline) {
                lines_ << "timeout\n";
                ::TerminateProcess(process, 3);
                return 3;
            }
        }
        DWORD code = 0;
        ::GetExitCodeProcess(process, &code);
        lines_ << "exit " << code << "\n";
        return 0;
    }

    int Debug(HANDLE process, DWORD processId) {
        ULONGLONG deadline = ::GetTickCount64() + o_.timeoutMs;
        for (;;) {
            DEBUG_EVENT ev = {};
            if (!::WaitForDebugEvent(&ev, 50)) {
                if (o_.dismiss) CheckForBox(processId);
                if (::GetTickCount64() > deadline) {
                    lines_ << "timeout\n";
                    ::TerminateProcess(process, 3);
                    return 3;
                }
                continue;
            }
            DWORD status = DBG_CONTINUE;
            switch (ev.dwDebugEventCode) {
            case OUTPUT_DEBUG_STRING_EVENT:
                RecordDebugString(process, ev.u.DebugString);
                break;
            case EXCEPTION_DEBUG_EVENT:
                if (ev.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                    status = DBG_EXCEPTION_NOT_HANDLED;
                break;
            case CREATE_PROCESS_DEBUG_EVENT:
                if (ev.u.CreateProcessInfo.hFile) ::CloseHandle(ev.u.CreateProcessInfo.hFile);
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (ev.u.LoadDll.hFile) ::CloseHandle(ev.u.LoadDll.hFile);
                break;
            case EXIT_PROCESS_DEBUG_EVENT:
                lines_ << "exit " << ev.u.ExitProcess.dwExitCode << "\n";
                ::ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, DBG_CONTINUE);
                return 0;
            default:
                break;
            }
            ::ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, status);
        }
    }

    void RecordDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
        if (info.fUnicode) return;  // the ANSI call reports its text as bytes too
        std::string bytes(info.nDebugStringLength, '\0');
        SIZE_T got = 0;
        ::ReadProcessMemory(process, info.lpDebugStringData, &bytes[0], bytes.size(), &got);
        bytes.resize(got);
        size_t nul = bytes.find('\0');
        if (nul != std::string::npos) bytes.resize(nul);
        // How much standard error held while the program stood at this debugger output.
        LARGE_INTEGER size = {};
        if (stderr_ != INVALID_HANDLE_VALUE) ::GetFileSizeEx(stderr_, &size);
        lines_ << "debug " << Hex(bytes) << " " << size.QuadPart << "\n";
    }

    static bool AskText(HWND window, wchar_t* buffer, WPARAM size) {
        DWORD_PTR result = 0;
        return ::SendMessageTimeoutW(window, WM_GETTEXT, size, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                                     500, &result) != 0;
    }

    void CheckForBox(DWORD processId) {
        BoxSearch search = {processId, nullptr};
        ::EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
        if (!search.box || search.box == lastBox_) return;
        // Every thread of the program stops at its next debug event, so a plain
        // WM_GETTEXT could wait forever: ask with a timeout and come back later.
        wchar_t caption[512] = {};
        wchar_t text[2048] = {};
        HWND label = ::GetDlgItem(search.box, 0xFFFF);
        if (!AskText(search.box, caption, 512) || !label || !AskText(label, text, 2048)) return;
        lines_ << "box " << Hex(ToUtf8(caption)) << " " << Hex(ToUtf8(text)) << "\n";
        if (o_.holdMs) ::Sleep(o_.holdMs);
        for (const std::wstring& path : o_.absent) {
            WIN32_FIND_DATAW found;
            HANDLE find = ::FindFirstFileW(path.c_str(), &found);
            bool exists = find != INVALID_HANDLE_VALUE;
            if (exists) ::FindClose(find);
            lines_ << "absent " << ToUtf8(path) << (exists ? " no" : " yes") << "\n";
        }
        ::PostMessageW(search.box, WM_COMMAND, IDOK, 0);
        lastBox_ = search.box;
    }

    Options o_;
    std::ofstream out_;
    std::ostream& lines_ = out_;
    HWND lastBox_ = nullptr;
    HANDLE stderr_ = INVALID_HANDLE_VALUE;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fputs("usage: launchprobe --exe PATH --args-file FILE --out FILE [options]\n", stderr);
        return 2;
    }
    return Probe(options).Run();
}
