// A thread of the pen library, and waits that let messages sent to the waiting
// thread through: a host whose callback forwards to its window thread with
// SendMessage may call ZqClose from that window thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

#include "win_raii.h"

// Waits up to `timeoutMs` for any of `handles` while handling the messages other
// threads send to this thread (posted messages stay queued). True when one was signalled.
bool WaitHandlingSentMessages(const HANDLE* handles, DWORD count, DWORD timeoutMs);
inline bool WaitHandlingSentMessages(HANDLE handle, DWORD timeoutMs) {
  return WaitHandlingSentMessages(&handle, 1, timeoutMs);
}

// True while any thread, this one too, is inside DllMain or the loader's other
// callouts: a thread that needs the loader lock cannot go on meanwhile.
bool LoaderLockHeld();
DWORD LoaderLockOwner();  // the thread id, 0 when free

// Milliseconds left until `deadline` (a GetTickCount64 value), 0 when it has passed.
DWORD MillisecondsUntil(ULONGLONG deadline);

// References on the library's module, taken before a caller enters a lock that a
// thread holding the loader lock may be waiting for (a host plug-in closing the
// library from its DllMain): taking one needs the loader lock. While an instance
// lives, the threads that this thread starts take theirs from it; the unused ones
// are given back as it ends.
class ModuleReferences {
 public:
  explicit ModuleReferences(int count);
  ~ModuleReferences();
  ModuleReferences(const ModuleReferences&) = delete;
  ModuleReferences& operator=(const ModuleReferences&) = delete;
  // One of the current thread's innermost instance, or, without one, a new one;
  // null when none could be had.
  static HMODULE Take();
  static void GiveBack(HMODULE module);  // one that Take gave and was not used

 private:
  static constexpr int kMost = 4;
  HMODULE modules_[kMost] = {};
  int count_ = 0;
  ModuleReferences* outer_;
};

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
  bool Ended() const;  // no thread, or it has finished or will never begin its body
  bool Exited() const;  // no thread, it will never begin its body, or it has exited
  // Waits until the thread has finished its body (never on itself); forgets it
  // once it has. A thread that has not begun its body yet (a new thread waits for
  // the loader lock before it runs any code of its own) never begins it. The thread
  // sets an event as its last step, so that the wait also ends while the loader
  // lock is held, when a thread cannot finish exiting.
  bool WaitEnded(DWORD timeoutMs);
  // True, and the thread forgotten, when it had not begun its body: it never will.
  bool CancelIfNotBegun();

 private:
  struct StartArguments;
  enum Phase : int { kWaiting, kRunning, kCancelled };
  static DWORD WINAPI Run(void* arguments);
  bool Cancelled() const;
  void WaitForExit(ULONGLONG deadline) const;

  std::shared_ptr<std::atomic<int>> phase_;
  qb::Handle handle_;
  qb::Handle ended_;
  DWORD id_ = 0;
};
