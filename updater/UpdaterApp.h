// The updater's application object: single run of the visible program.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class ZipDownloader;

class CUpdaterApp {
public:
    explicit CUpdaterApp(HINSTANCE instance);
    ~CUpdaterApp();
    CUpdaterApp(const CUpdaterApp&) = delete;
    CUpdaterApp& operator=(const CUpdaterApp&) = delete;

    bool Run(const wchar_t* cmdLine);

    static DWORD WINAPI ReadPipeThread(LPVOID arg);
    bool ReadPipeThreadImpl();

    HANDLE instanceMutex = nullptr;
    HINSTANCE instance;
    HANDLE pipeThread = nullptr;
    std::atomic<bool> stopFlag{false};
    HANDLE pipeHandle = INVALID_HANDLE_VALUE;
    std::shared_ptr<ZipDownloader> job;
    std::mutex jobRefLock;

private:
    void StopPipeServer();
    void HandlePipeMessage(const std::string& message);
};

// "\\.\Pipe\CU_" + CacheName (only "CU_" when CacheName is missing or not a plain name).
std::wstring UpdaterPipePath();
