// Which threads of the library are inside a host callback right now. A close
// reached from a callback, directly or through a message the callback sent to
// another thread, must not wait for that callback to return.
#pragma once

#include <windows.h>

enum class CallbackKind { Data, Env };  // Data: the dispatcher's data and key callbacks

// Marks the current thread as inside a host callback of `kind` for its lifetime.
class HostCallbackScope {
 public:
  explicit HostCallbackScope(CallbackKind kind);
  ~HostCallbackScope();
  HostCallbackScope(const HostCallbackScope&) = delete;
  HostCallbackScope& operator=(const HostCallbackScope&) = delete;

 private:
  CallbackKind kind_;
};

// The current thread runs a host callback of `kind`, or handles a message that
// another thread sent while a callback of `kind` runs (a host that forwards its
// events with SendMessage). The sender cannot be named: any callback of that kind
// that runs counts.
bool ReachedFromCallback(CallbackKind kind);
// Whether thread `id` is inside a host callback of `kind`.
bool ThreadInCallback(DWORD id, CallbackKind kind);
