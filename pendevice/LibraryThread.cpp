// Threads of the pen library and message-friendly waits for them.
#include "LibraryThread.h"

#include <memory>
#include <new>

bool WaitHandlingSentMessages(HANDLE handle, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    const DWORD left = timeoutMs == INFINITE ? INFINITE : now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    const DWORD woken = MsgWaitForMultipleObjects(1, &handle, FALSE, left, QS_SENDMESSAGE);
    if (woken == WAIT_OBJECT_0) return true;
    if (woken != WAIT_OBJECT_0 + 1) return false;  // timed out or failed
    // Peeking delivers the sent messages; the filter leaves posted ones queued.
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

DWORD WINAPI LibraryThread::Run(void* body) {
  std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
  (*owned)();
  return 0;
}

bool LibraryThread::Start(std::function<void()> body) {
  auto* owned = new (std::nothrow) std::function<void()>(std::move(body));
  if (!owned) return false;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, Run, owned, 0, &id);
  if (!thread) {
    delete owned;
    return false;
  }
  handle_.reset(thread);
  id_ = id;
  return true;
}

bool LibraryThread::Ended() const { return !Started() || WaitForSingleObject(handle_.get(), 0) == WAIT_OBJECT_0; }

bool LibraryThread::WaitEnded(DWORD timeoutMs) {
  if (!Started()) return true;
  if (IsCurrent() || !WaitHandlingSentMessages(handle_.get(), timeoutMs)) return false;
  handle_.reset();
  id_ = 0;
  return true;
}
