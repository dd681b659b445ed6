#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "UpdaterApp.h"
#include "UpdaterLog.h"

namespace {

int ArgumentCount() {
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv != nullptr) ::LocalFree(argv);
    return argc;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR cmdLine, int) {
    InitUpdaterLog();
    if (FAILED(::CoInitialize(nullptr))) return -1;

    auto app = std::make_unique<CUpdaterApp>(instance);

    // Held until the process ends: the handle is deliberately never closed, so a
    // second updater waits here while a first one runs.
    HANDLE startMutex = ::CreateMutexW(nullptr, FALSE, L"PLIM_AutoUpdate");
    if (::WaitForSingleObject(startMutex, 10000) == WAIT_TIMEOUT) return -1;

    const wchar_t* kInstanceMutex = L"{5D2E9A71-0C4B-4F86-A3E1-7B90C6D4F218}";
    HANDLE existing = ::OpenMutexW(MUTEX_ALL_ACCESS, FALSE, kInstanceMutex);
    if (existing != nullptr) {
        app->instanceMutex = existing;
        return -1;
    }
    app->instanceMutex = ::CreateMutexW(nullptr, TRUE, kInstanceMutex);

    if (ArgumentCount() <= 1) return -1;

    app->Run(cmdLine);
    ::CoUninitialize();
    app.reset();
    return 0;
}
