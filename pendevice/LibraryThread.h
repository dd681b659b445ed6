// A thread of the pen library, and waits that let messages sent to the waiting
// thread through: a host whose callback forwards to its window thread with
// SendMessage may call ZqClose from that window thread.
#pragma once

#include <windows.h>

#include <functional>

#include "win_raii.h"

// Waits up to `timeoutMs` for any of `handles` while handling the messages other
// threads send to this thread (posted messages stay queued). True when one was signalled.
bool WaitHandlingSentMessages(const HANDLE* handles, DWORD count, DWORD timeoutMs);
inline bool WaitHandlingSentMessages(HANDLE handle, DWORD timeoutMs) {
  return WaitHandlingSentMessages(&handle, 1, timeoutMs);
}

// Milliseconds left until `deadline` (a GetTickCount64 value), 0 when it has passed.
DWORD MillisecondsUntil(ULONGLONG deadline);

class LibraryThread {
 public:
  LibraryThread() = default;
  LibraryThread(LibraryThread&&) = default;
  LibraryThread& operator=(LibraryThread&&) = default;

  // False, and no thread, when the system cannot start one. The thread holds a
  // reference on the library's module while it runs, so that a host unloading
  // the library after a close that gave up on it does not unmap its code.
  bool Start(std::function<void()> body);
  bool Started() const { return handle_.valid(); }
  bool IsCurrent() const { return Started() && id_ == GetCurrentThreadId(); }
  DWORD id() const { return id_; }
  bool Ended() const;  // no thread, or it has finished its body
  // Waits until the thread has finished its body (never on itself); forgets it
  // once it has. The thread sets an event as its last step, so that the wait also
  // ends under the loader lock, where a thread cannot finish exiting.
  bool WaitEnded(DWORD timeoutMs);

 private:
  struct StartArguments;
  static DWORD WINAPI Run(void* arguments);

  qb::Handle handle_;
  qb::Handle ended_;
  DWORD id_ = 0;
};
