// Test driver of the updater's windows. Finds a window by class and acts on it the way a
// user would, through posted input messages at a control's place; the place comes from
// the window library's test view (WM_COPYDATA, see DuiLib::kDescribeControlsTag).
//   ui_driver wait CLASS [ms]            waits for a shown window; prints "x y w h"
//   ui_driver gone CLASS [ms]            waits until no window of the class is left
//   ui_driver dump CLASS                 prints the named controls, one per line (UTF-8)
//   ui_driver click CLASS NAME           clicks the middle of a shown control
//   ui_driver key CLASS esc|enter        posts the key
//   ui_driver sysclose CLASS             posts the system's close command
//   ui_driver dblclick CLASS             double click on the caption; prints "zoomed=0|1"
//   ui_driver owner CLASS                prints the class of the window's owner ("-" for none)
//   ui_driver resources EXE              prints "icon=0|1 skin=0|1": icon 101 loads, ZIPRES 102 exists
//   ui_driver host CLASS MS              shows a plain top-level window of CLASS for MS ms
//   ui_driver pipewrite NAME TEXT [MS]   writes TEXT (no NUL) to \\.\Pipe\NAME, waiting up to MS
//                                        for the pipe to take a writer
//   ui_driver pipeserve NAME FILE MS     serves \\.\Pipe\NAME for MS ms, one line per message
//   ui_driver pipehold NAME MS           serves \\.\Pipe\NAME without buffers, accepts one
//                                        connection and never reads from it; ends after MS ms
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "UIManager.h"

#include "text_codepage.h"

namespace {

std::string Utf8(const std::wstring& text) { return qb::WideToCodePage(text, CP_UTF8); }

HWND FindShown(const wchar_t* cls) {
    HWND hwnd = ::FindWindowW(cls, nullptr);
    return (hwnd && ::IsWindowVisible(hwnd)) ? hwnd : nullptr;
}

HWND WaitShown(const wchar_t* cls, DWORD ms) {
    DWORD start = ::GetTickCount();
    for (;;) {
        if (HWND hwnd = FindShown(cls)) return hwnd;
        if (::GetTickCount() - start > ms) return nullptr;
        ::Sleep(50);
    }
}

// Receives the test view of a window.
std::wstring g_reply;

LRESULT CALLBACK ReplyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (data && data->dwData == DuiLib::kDescribeControlsTag && data->lpData) {
            g_reply.assign(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
            while (!g_reply.empty() && g_reply.back() == L'\0') g_reply.pop_back();
            return TRUE;
        }
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool Describe(HWND target, std::wstring& out) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ReplyProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ui_driver_reply";
    ::RegisterClassW(&wc);
    HWND reply = ::CreateWindowW(L"ui_driver_reply", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (!reply) return false;
    COPYDATASTRUCT data = {};
    data.dwData = DuiLib::kDescribeControlsTag;
    g_reply.clear();
    DWORD_PTR result = 0;
    // No SMTO_ABORTIFHUNG: a window whose thread is kept from its messages for 5 s on a busy
    // machine counts as hung, and the request would fail at once.
    LRESULT sent = ::SendMessageTimeoutW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(reply),
                                         reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 60000, &result);
    ::DestroyWindow(reply);
    out = g_reply;
    return sent != 0 && result != 0;
}

struct Control {
    bool found = false;
    bool shown = false;
    RECT rc = {0, 0, 0, 0};
};

Control FindControl(HWND target, const std::wstring& name) {
    Control c;
    std::wstring view;
    if (!Describe(target, view)) return c;
    size_t pos = 0;
    while (pos < view.size()) {
        size_t end = view.find(L'\n', pos);
        if (end == std::wstring::npos) end = view.size();
        std::wstring line = view.substr(pos, end - pos);
        pos = end + 1;
        if (line.compare(0, name.size() + 1, name + L"\t") != 0) continue;
        // name, class, shown, rect, ...
        size_t t1 = line.find(L'\t');
        size_t t2 = line.find(L'\t', t1 + 1);
        size_t t3 = line.find(L'\t', t2 + 1);
        c.found = true;
        c.shown = line[t2 + 1] == L'1';
        swscanf(line.c_str() + t3 + 1, L"%ld,%ld,%ld,%ld", &c.rc.left, &c.rc.top, &c.rc.right, &c.rc.bottom);
        break;
    }
    return c;
}

int Click(HWND target, const std::wstring& name) {
    Control c = FindControl(target, name);
    if (!c.found || !c.shown) {
        fprintf(stderr, "control %ls not shown\n", name.c_str());
        return 2;
    }
    LPARAM at = MAKELPARAM((c.rc.left + c.rc.right) / 2, (c.rc.top + c.rc.bottom) / 2);
    ::PostMessageW(target, WM_MOUSEMOVE, 0, at);
    ::PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(target, WM_LBUTTONUP, 0, at);
    return 0;
}

int Host(const wchar_t* cls, DWORD ms) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = cls;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    ::RegisterClassW(&wc);
    HWND hwnd = ::CreateWindowW(cls, L"client", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 400, 300, nullptr, nullptr,
                                wc.hInstance, nullptr);
    if (!hwnd) return 1;
    printf("ready\n");
    fflush(stdout);
    DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < ms) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
        ::Sleep(20);
    }
    return 0;
}

int PipeServe(const std::wstring& name, const std::wstring& file, DWORD ms) {
    std::wstring path = L"\\\\.\\Pipe\\" + name;
    DWORD start = ::GetTickCount();
    printf("ready\n");
    fflush(stdout);
    while (::GetTickCount() - start < ms) {
        HANDLE pipe = ::CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) return 1;
        OVERLAPPED ov = {};
        ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        bool connected = ::ConnectNamedPipe(pipe, &ov) || ::GetLastError() == ERROR_PIPE_CONNECTED;
        while (!connected && ::GetTickCount() - start < ms) {
            if (::WaitForSingleObject(ov.hEvent, 100) == WAIT_OBJECT_0) connected = true;
        }
        if (connected) {
            std::string message;
            char buf[512];
            DWORD got = 0;
            for (;;) {
                OVERLAPPED rov = {};
                rov.hEvent = ov.hEvent;
                ::ResetEvent(ov.hEvent);
                if (!::ReadFile(pipe, buf, sizeof buf, &got, &rov)) {
                    if (::GetLastError() != ERROR_IO_PENDING) break;
                    // Only a writer that hangs ends a message this way.
                    if (::WaitForSingleObject(ov.hEvent, 60000) != WAIT_OBJECT_0) {
                        ::CancelIo(pipe);
                        break;
                    }
                }
                if (!::GetOverlappedResult(pipe, &rov, &got, FALSE) || got == 0) break;
                message.append(buf, got);
            }
            FILE* out = _wfopen(file.c_str(), L"ab");
            if (out) {
                fprintf(out, "%s\n", message.c_str());
                fclose(out);
            }
        } else {
            ::CancelIo(pipe);
        }
        ::CloseHandle(ov.hEvent);
        ::DisconnectNamedPipe(pipe);
        ::CloseHandle(pipe);
    }
    return 0;
}

int PipeHold(const std::wstring& name, DWORD ms) {
    std::wstring path = L"\\\\.\\Pipe\\" + name;
    HANDLE pipe = ::CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 1;
    printf("ready\n");
    fflush(stdout);
    if (::ConnectNamedPipe(pipe, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED) {
        printf("connected\n");
        fflush(stdout);
    }
    ::Sleep(ms);
    ::CloseHandle(pipe);
    return 0;
}

// Opens the pipe, waiting up to `ms` while its one instance serves another writer or
// is being made again.
HANDLE OpenPipe(const std::wstring& path, DWORD ms) {
    const ULONGLONG deadline = ::GetTickCount64() + ms;
    for (;;) {
        HANDLE pipe = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe != INVALID_HANDLE_VALUE || ::GetTickCount64() >= deadline) return pipe;
        if (!::WaitNamedPipeW(path.c_str(), 100)) ::Sleep(20);
    }
}

int PipeWrite(const std::wstring& name, const std::wstring& text, DWORD ms) {
    std::wstring path = L"\\\\.\\Pipe\\" + name;
    HANDLE pipe = OpenPipe(path, ms);
    if (pipe == INVALID_HANDLE_VALUE) return 1;
    std::string bytes = Utf8(text);
    DWORD written = 0;
    BOOL ok = ::WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(pipe);
    return ok ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 64;
    std::wstring cmd = argv[1];
    const wchar_t* cls = argv[2];
    DWORD ms = argc > 3 ? static_cast<DWORD>(_wtoi(argv[3])) : 30000;
    if (cmd == L"host") return Host(cls, ms);
    if (cmd == L"resources") {
        HMODULE module = ::LoadLibraryExW(argv[2], nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (!module) return 1;
        bool icon = ::LoadImageW(module, MAKEINTRESOURCEW(101), IMAGE_ICON, 32, 32, 0) != nullptr;
        bool skin = ::FindResourceW(module, MAKEINTRESOURCEW(102), L"ZIPRES") != nullptr;
        printf("icon=%d skin=%d\n", icon ? 1 : 0, skin ? 1 : 0);
        ::FreeLibrary(module);
        return 0;
    }
    if (cmd == L"pipewrite" && argc > 3)
        return PipeWrite(argv[2], argv[3], argc > 4 ? static_cast<DWORD>(_wtoi(argv[4])) : 0);
    if (cmd == L"pipehold" && argc > 3) return PipeHold(argv[2], static_cast<DWORD>(_wtoi(argv[3])));
    if (cmd == L"pipeserve" && argc > 4) return PipeServe(argv[2], argv[3], static_cast<DWORD>(_wtoi(argv[4])));
    if (cmd == L"gone") {
        DWORD start = ::GetTickCount();
        while (::FindWindowW(cls, nullptr)) {
            if (::GetTickCount() - start > ms) return 1;
            ::Sleep(50);
        }
        return 0;
    }
    HWND target = WaitShown(cls, cmd == L"wait" ? ms : 30000);
    if (!target) {
        fprintf(stderr, "no shown window of class %ls\n", cls);
        return 1;
    }
    if (cmd == L"wait") {
        RECT rc;
        ::GetWindowRect(target, &rc);
        printf("%ld %ld %ld %ld\n", rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
        return 0;
    }
    if (cmd == L"dump") {
        std::wstring view;
        if (!Describe(target, view)) return 1;
        std::string text = Utf8(view);
        _setmode(_fileno(stdout), _O_BINARY);
        fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    if (cmd == L"click" && argc > 3) return Click(target, argv[3]);
    if (cmd == L"key" && argc > 3) {
        WPARAM key = wcscmp(argv[3], L"esc") == 0 ? VK_ESCAPE : VK_RETURN;
        ::PostMessageW(target, WM_KEYDOWN, key, 1);
        ::PostMessageW(target, WM_KEYUP, key, 0xC0000001);
        return 0;
    }
    if (cmd == L"sysclose") {
        ::PostMessageW(target, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    }
    if (cmd == L"dblclick") {
        RECT rc;
        ::GetWindowRect(target, &rc);
        LPARAM at = MAKELPARAM(rc.left + 20, rc.top + 100);
        ::PostMessageW(target, WM_NCLBUTTONDOWN, HTCAPTION, at);
        ::PostMessageW(target, WM_NCLBUTTONUP, HTCAPTION, at);
        ::PostMessageW(target, WM_NCLBUTTONDBLCLK, HTCAPTION, at);
        ::Sleep(1000);
        RECT after;
        ::GetWindowRect(target, &after);
        printf("zoomed=%d size=%ldx%ld\n", ::IsZoomed(target) ? 1 : 0, after.right - after.left,
               after.bottom - after.top);
        return 0;
    }
    if (cmd == L"owner") {
        HWND owner = ::GetWindow(target, GW_OWNER);
        wchar_t name[256] = L"-";
        if (owner) ::GetClassNameW(owner, name, 256);
        printf("%ls\n", name);
        return 0;
    }
    return 64;
}
