/*
 * Runs a subclass's ThreadProcMain on one Win32 thread: Start hands `this` to ThreadEntry, and the
 * destructor and each restart block until the previous worker has ended.
 */
#include "workThread.h"

#include "UpdaterLog.h"

ThreadBase::~ThreadBase() { ReleaseThread(); }

bool ThreadBase::Start() {
    ReleaseThread();
    thread = ::CreateThread(nullptr, 0, ThreadEntry, this, 0, &threadId);
    return thread != nullptr;
}

bool ThreadBase::IsRunning() const {
    // A zero-time wait times out only while the thread is unsignalled, that is, still running.
    return thread != nullptr && ::WaitForSingleObject(thread, 0) == WAIT_TIMEOUT;
}

void ThreadBase::ReleaseThread() {
    if (thread == nullptr) return;
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    thread = nullptr;
}

unsigned long ThreadBase::ThreadProc() {
    ThreadProcMain();
    LOG(INFO) << "downdload thread finish";
    return 0;
}

DWORD WINAPI ThreadBase::ThreadEntry(LPVOID param) {
    return static_cast<ThreadBase*>(param)->ThreadProc();
}
