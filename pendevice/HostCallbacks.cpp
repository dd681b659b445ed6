// The threads that are inside a host callback.
#include "HostCallbacks.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace {
// At most a dispatcher and two window threads (one ending) call the host at once.
class CallbackThreads {
 public:
  void Add(DWORD id, CallbackKind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.emplace_back(id, kind);
  }
  void Remove(DWORD id, CallbackKind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto at = std::find(entries_.begin(), entries_.end(), std::make_pair(id, kind));
    if (at != entries_.end()) entries_.erase(at);
  }
  bool Has(DWORD id, CallbackKind kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(entries_.begin(), entries_.end(), std::make_pair(id, kind)) != entries_.end();
  }
  bool HasAny(DWORD id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(), [id](const auto& e) { return e.first == id; });
  }
  bool Any(CallbackKind kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(), [kind](const auto& e) { return e.second == kind; });
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<DWORD, CallbackKind>> entries_;
};

CallbackThreads& Threads() {
  static CallbackThreads threads;
  return threads;
}
}  // namespace

HostCallbackScope::HostCallbackScope(CallbackKind kind) : kind_(kind) { Threads().Add(GetCurrentThreadId(), kind); }

HostCallbackScope::~HostCallbackScope() { Threads().Remove(GetCurrentThreadId(), kind_); }

bool ThreadInCallback(DWORD id, CallbackKind kind) { return Threads().Has(id, kind); }

bool ReachedFromCallback(CallbackKind kind) {
  const DWORD self = GetCurrentThreadId();
  if (Threads().Has(self, kind)) return true;
  // A thread that runs a callback of its own was sent its message by the system.
  if (Threads().HasAny(self)) return false;
  return (InSendMessageEx(nullptr) & ISMEX_SEND) != 0 && Threads().Any(kind);
}
