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
        closeRequested_ = false;
        ResetEvent(free_.get());
        return Entry::Entered;
      }
      // The holder may be waiting for this very callback to return: a close for
      // its reader threads or its dispatcher, an open that gives up for them.
      if (fromCallback) {
        if (purpose == Purpose::Close && purpose_ == Purpose::Open) closeRequested_ = true;
        return Entry::Busy;
      }
    }
    const DWORD left = MillisecondsUntil(deadline);
    if (left == 0) return Entry::TimedOut;
    if (!WaitHandlingSentMessages(free_.get(), left)) Sleep(1);  // timed out (checked above) or failed
  }
}

bool CallGate::Scope::CloseRequested() const {
  if (entry_ != Entry::Entered) return false;
  std::lock_guard<std::mutex> lock(gate_.mutex_);
  return gate_.closeRequested_;
}

void CallGate::Leave() {
  std::lock_guard<std::mutex> lock(mutex_);
  owner_ = 0;
  SetEvent(free_.get());
}
