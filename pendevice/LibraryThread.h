// A thread of the pen library, and waits that let messages sent to the waiting
// thread through: a host whose callback forwards to its window thread with
// SendMessage may call ZqClose from that window thread.
#pragma once

#include <windows.h>

#include <functional>

#include "win_raii.h"

// Waits up to `timeoutMs` for `handle` while handling the messages other threads
// send to this thread (posted messages stay queued). True when it was signalled.
bool WaitHandlingSentMessages(HANDLE handle, DWORD timeoutMs);

class LibraryThread {
 public:
  LibraryThread() = default;
  LibraryThread(LibraryThread&&) = default;
  LibraryThread& operator=(LibraryThread&&) = default;

  // False, and no thread, when the system cannot start one.
  bool Start(std::function<void()> body);
  bool Started() const { return handle_.valid(); }
  bool IsCurrent() const { return Started() && id_ == GetCurrentThreadId(); }
  bool Ended() const;  // no thread, or it has ended
  // Waits until the thread has ended (never on itself); forgets it once it has.
  bool WaitEnded(DWORD timeoutMs);
  HANDLE handle() const { return handle_.get(); }

 private:
  static DWORD WINAPI Run(void* body);

  qb::Handle handle_;
  DWORD id_ = 0;
};
