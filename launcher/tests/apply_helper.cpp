// Test helper.
//   apply_helper update           runs the launcher's pending-update steps from its own folder;
//                                 exit code = tenths of a second the temp clean-up took
//   apply_helper hold PATH MS     opens PATH without sharing, creates PATH.held, waits MS ms
//   apply_helper reg KEY          points HKEY_CLASSES_ROOT\KEY's default value at itself
#include <windows.h>

#include <cwchar>
#include <string>

#include "PendingUpdate.h"
#include "ShellIntegration.h"

namespace {

int RunUpdate() {
    wchar_t exe[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 250;
    std::wstring dir(exe, n);
    dir.erase(dir.rfind(L'\\'));
    SetCurrentDirectoryW(dir.c_str());

    ULONGLONG start = GetTickCount64();
    ApplyPendingUpdateFiles();
    ULONGLONG tenths = (GetTickCount64() - start) / 100;
    ExtractUpdateZip();
    return static_cast<int>(tenths < 249 ? tenths : 249);
}

int Hold(const wchar_t* path, const wchar_t* ms) {
    HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 2;
    HANDLE marker = CreateFileW((std::wstring(path) + L".held").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    Sleep(static_cast<DWORD>(_wtoi(ms)));
    CloseHandle(h);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 2 && wcscmp(argv[1], L"update") == 0) return RunUpdate();
    if (argc >= 4 && wcscmp(argv[1], L"hold") == 0) return Hold(argv[2], argv[3]);
    if (argc >= 3 && wcscmp(argv[1], L"reg") == 0) {
        WriteRegFun(argv[2]);
        return 0;
    }
    return 1;
}
