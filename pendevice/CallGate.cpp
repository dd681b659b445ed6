// Serialises the library's open, close and unit calls.
#include "CallGate.h"

#include "LibraryThread.h"

CallGate::Scope::Scope(CallGate& gate, Purpose purpose, bool fromCallback, DWORD timeoutMs)
    : gate_(gate), entry_(gate.Enter(purpose, fromCallback, timeoutMs)) {}

CallGate::Scope::~Scope() {
  if (entry_ == Entry::Entered) gate_.Leave();
}

CallGate::Entry CallGate::Enter(Purpose purpose, bool fromCallback, DWORD timeoutMs) {
  const DWORD self = GetCurrentThreadId();
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (owner_ == self) return Entry::Nested;
      if (owner_ == 0) {
        owner_ = self;
        purpose_ = purpose;
        ResetEvent(free_.get());
        return Entry::Entered;
      }
      // The closing thread may be waiting for this very callback to return.
      if (fromCallback && purpose_ == Purpose::Close) return Entry::Busy;
    }
    const DWORD left = MillisecondsUntil(deadline);
    if (left == 0) return Entry::TimedOut;
    if (!WaitHandlingSentMessages(free_.get(), left)) Sleep(1);  // timed out (checked above) or failed
  }
}

void CallGate::Leave() {
  std::lock_guard<std::mutex> lock(mutex_);
  owner_ = 0;
  SetEvent(free_.get());
}
