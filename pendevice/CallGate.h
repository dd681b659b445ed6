// One ZqOpen, ZqClose or ZqUnit at a time, whatever threads the host calls them
// from. The calls wait for each other with a bound, handling the messages sent to
// the waiting thread.
#pragma once

#include <windows.h>

#include <mutex>

#include "win_raii.h"

class CallGate {
 public:
  enum class Purpose { Open, Close };
  enum class Entry {
    Entered,   // this thread holds the gate until the Scope ends
    Nested,    // this thread holds it already: called from a window procedure during its waits
    Busy,      // another thread holds it, and this caller must not wait for it (a callback)
    TimedOut,  // another thread held it past the bound
  };

  class Scope {
   public:
    // `fromCallback`: the caller runs inside a host callback, which the holder may be waiting for.
    Scope(CallGate& gate, Purpose purpose, bool fromCallback, DWORD timeoutMs);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    Entry entry() const { return entry_; }
    // Held: whether a callback asked for a close (or unit) while this scope held the
    // gate for an open; the open closes again before it returns.
    bool CloseRequested() const;

   private:
    CallGate& gate_;
    Entry entry_;
  };

 private:
  Entry Enter(Purpose purpose, bool fromCallback, DWORD timeoutMs);
  void Leave();

  std::mutex mutex_;
  DWORD owner_ = 0;
  Purpose purpose_ = Purpose::Open;
  bool closeRequested_ = false;
  qb::Handle free_{CreateEventW(nullptr, TRUE, TRUE, nullptr)};  // set while nobody holds the gate
};
