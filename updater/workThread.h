// Owner of one worker thread that runs ThreadProcMain.
#pragma once

#include <windows.h>

class ThreadBase {
public:
    ThreadBase() = default;
    virtual ~ThreadBase();
    ThreadBase(const ThreadBase&) = delete;
    ThreadBase& operator=(const ThreadBase&) = delete;

    // Starts the worker. A previous worker is waited for and released first, so
    // there is never more than one. False when the thread cannot be created.
    bool Start();
    // True while the worker thread exists and has not ended.
    bool IsRunning() const;

    DWORD threadId = 0;
    HANDLE thread = nullptr;

protected:
    virtual void ThreadProcMain() = 0;
    unsigned long ThreadProc();
    // Waits for the worker (when there is one), closes its handle.
    void ReleaseThread();

private:
    static DWORD WINAPI ThreadEntry(LPVOID param);
};
