// A stand-in for the class client, for tests that start or look for it.
//
// Behaviour, from "<exe without .exe>.ini" beside it (lines key=value) and overridden
// by tokens on its own command line:
//   window=0|1      a top-level window of class "taveno" (default 1; token --no-window)
//   pipe=NAME       serve "\\.\Pipe\NAME" (token --pipe=NAME)
//   lifetime=SECS   end by itself after SECS seconds (default 120; token --lifetime=SECS)
//   token --minimized: the window starts minimised
// What it records, beside the exe (BASE = exe path without .exe, PID = its process id):
//   BASE.start.PID.txt    its command line arguments (UTF-8), written once it is ready
//   BASE.msg.PID.N.bin    the bytes of the N-th connection to its pipe (N from 1)
//   BASE.restored.PID     written when its minimised window is restored
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "text_codepage.h"

namespace {

struct Settings {
    bool window = true;
    bool minimized = false;
    std::wstring pipe;
    unsigned lifetimeSeconds = 120;
};

std::wstring ExeBase() {
    wchar_t path[32768] = {};
    DWORD n = ::GetModuleFileNameW(nullptr, path, 32768);
    std::wstring base(path, n);
    size_t dot = base.find_last_of(L'.');
    size_t slash = base.find_last_of(L'\\');
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) base.resize(dot);
    return base;
}

std::string ToUtf8(const std::wstring& text) { return qb::WideToCodePage(text, CP_UTF8); }

std::wstring FromUtf8(const std::string& text) { return qb::CodePageToWide(text, CP_UTF8); }

void Apply(Settings& settings, const std::wstring& key, const std::wstring& value) {
    if (key == L"window") settings.window = value != L"0";
    if (key == L"pipe") settings.pipe = value;
    if (key == L"lifetime") settings.lifetimeSeconds = static_cast<unsigned>(std::wcstoul(value.c_str(), nullptr, 10));
}

void ReadIni(Settings& settings, const std::wstring& base) {
    std::ifstream in(std::filesystem::path(base + L".ini"));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        Apply(settings, FromUtf8(line.substr(0, eq)), FromUtf8(line.substr(eq + 1)));
    }
}

// Option tokens among the arguments, wherever they stand.
void ReadTokens(Settings& settings, const std::wstring& args) {
    size_t pos = 0;
    while (pos < args.size()) {
        size_t end = args.find(L' ', pos);
        if (end == std::wstring::npos) end = args.size();
        std::wstring token = args.substr(pos, end - pos);
        if (token == L"--no-window") settings.window = false;
        if (token == L"--minimized") settings.minimized = true;
        if (token.rfind(L"--pipe=", 0) == 0) Apply(settings, L"pipe", token.substr(7));
        if (token.rfind(L"--lifetime=", 0) == 0) Apply(settings, L"lifetime", token.substr(11));
        pos = end + 1;
    }
}

void WriteFileAtomically(const std::wstring& path, const std::string& bytes) {
    std::wstring temp = path + L".part";
    {
        std::ofstream out(std::filesystem::path(temp), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Serves the pipe: one message per connection, saved as it arrived. The first instance
// is created before the process reports itself ready.
class PipeServer {
public:
    PipeServer(const std::wstring& name, const std::wstring& base) : path_(L"\\\\.\\Pipe\\" + name), base_(base) {
        next_ = CreateInstance();
        std::thread([this] { Serve(); }).detach();
    }

private:
    HANDLE CreateInstance() const {
        return ::CreateNamedPipeW(path_.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                  PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0, nullptr);
    }

    void Serve() {
        for (unsigned n = 1;; ++n) {
            HANDLE pipe = next_ != INVALID_HANDLE_VALUE ? next_ : CreateInstance();
            next_ = INVALID_HANDLE_VALUE;
            if (pipe == INVALID_HANDLE_VALUE) return;
            // ERROR_NO_DATA: the writer closed before the connect; its bytes are still readable.
            BOOL connected = ::ConnectNamedPipe(pipe, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED ||
                             ::GetLastError() == ERROR_NO_DATA;
            std::string bytes;
            char buffer[4096];
            DWORD got = 0;
            while (connected && ::ReadFile(pipe, buffer, sizeof(buffer), &got, nullptr) && got > 0)
                bytes.append(buffer, got);
            ::DisconnectNamedPipe(pipe);
            ::CloseHandle(pipe);
            WriteFileAtomically(base_ + L".msg." + std::to_wstring(::GetCurrentProcessId()) + L"." +
                                    std::to_wstring(n) + L".bin",
                                bytes);
        }
    }

    std::wstring path_;
    std::wstring base_;
    HANDLE next_ = INVALID_HANDLE_VALUE;
};

std::wstring g_restoredPath;  // set once before the window exists

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE && wParam == SIZE_RESTORED && ::GetPropW(window, L"wasMinimized")) {
        ::RemovePropW(window, L"wasMinimized");
        WriteFileAtomically(g_restoredPath, "");
    }
    if (message == WM_SIZE && wParam == SIZE_MINIMIZED) ::SetPropW(window, L"wasMinimized", window);
    if (message == WM_TIMER || message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

HWND CreateClientWindow(HINSTANCE instance, bool minimized) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = L"taveno";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    ::RegisterClassW(&wc);
    HWND window = ::CreateWindowExW(0, L"taveno", L"fakeclient", WS_OVERLAPPEDWINDOW, 10, 10, 320, 200, nullptr,
                                    nullptr, instance, nullptr);
    if (window) ::ShowWindow(window, minimized ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
    return window;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    std::wstring args = commandLine ? commandLine : L"";
    std::wstring base = ExeBase();
    Settings settings;
    ReadIni(settings, base);
    ReadTokens(settings, args);

    std::unique_ptr<PipeServer> server;
    if (!settings.pipe.empty()) server.reset(new PipeServer(settings.pipe, base));

    g_restoredPath = base + L".restored." + std::to_wstring(::GetCurrentProcessId());
    HWND window = settings.window ? CreateClientWindow(instance, settings.minimized) : nullptr;
    WriteFileAtomically(base + L".start." + std::to_wstring(::GetCurrentProcessId()) + L".txt", ToUtf8(args));

    DWORD lifetimeMs = settings.lifetimeSeconds * 1000;
    if (!window) {
        ::Sleep(lifetimeMs);
        return 0;
    }
    ::SetTimer(window, 1, lifetimeMs, nullptr);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    ::ExitProcess(0);  // the pipe thread may sit in ConnectNamedPipe
}
