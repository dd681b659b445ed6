// Threads of the pen library and message-friendly waits for them.
#include "LibraryThread.h"

#include <winternl.h>

#include <memory>
#include <new>

bool WaitHandlingSentMessages(const HANDLE* handles, DWORD count, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    const DWORD left = timeoutMs == INFINITE ? INFINITE : MillisecondsUntil(deadline);
    const DWORD woken = MsgWaitForMultipleObjects(count, handles, FALSE, left, QS_SENDMESSAGE);
    if (woken < WAIT_OBJECT_0 + count) return true;
    if (woken != WAIT_OBJECT_0 + count) return false;  // timed out or failed
    // Peeking delivers the sent messages; the filter leaves posted ones queued.
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

DWORD MillisecondsUntil(ULONGLONG deadline) {
  const ULONGLONG now = GetTickCount64();
  return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

namespace {
// The loader lock's place in the process environment block.
#ifdef _WIN64
constexpr size_t kLoaderLockOffset = 0x110;
#else
constexpr size_t kLoaderLockOffset = 0xA0;
#endif

}  // namespace

DWORD LoaderLockOwner() {
  // NtCurrentTeb reads the TEB through the segment register, which GCC takes
  // for an access to a zero-length array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
  const auto* peb = reinterpret_cast<const BYTE*>(NtCurrentTeb()->ProcessEnvironmentBlock);
#pragma GCC diagnostic pop
  const auto* lock = *reinterpret_cast<RTL_CRITICAL_SECTION* const*>(peb + kLoaderLockOffset);
  return lock == nullptr ? 0 : HandleToULong(lock->OwningThread);
}

bool LoaderLockHeld() { return LoaderLockOwner() != 0; }

namespace {
HMODULE NewModuleReference() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&NewModuleReference),
                          &module))
    return nullptr;
  return module;
}

thread_local ModuleReferences* innermostReferences = nullptr;
}  // namespace

ModuleReferences::ModuleReferences(int count) : outer_(innermostReferences) {
  for (int i = 0; i < count && i < kMost; ++i) {
    HMODULE module = NewModuleReference();
    if (module) modules_[count_++] = module;
  }
  innermostReferences = this;
}

ModuleReferences::~ModuleReferences() {
  innermostReferences = outer_;
  while (count_ > 0) FreeLibrary(modules_[--count_]);
}

HMODULE ModuleReferences::Take() {
  ModuleReferences* stock = innermostReferences;
  if (stock && stock->count_ > 0) return stock->modules_[--stock->count_];
  return NewModuleReference();
}

void ModuleReferences::GiveBack(HMODULE module) {
  ModuleReferences* stock = innermostReferences;
  if (stock && stock->count_ < kMost) stock->modules_[stock->count_++] = module;
  else FreeLibrary(module);
}

struct LibraryThread::StartArguments {
  std::function<void()> body;
  std::shared_ptr<std::atomic<int>> phase;
  HMODULE module = nullptr;  // the reference the thread gives back as it exits
  qb::Handle ended;          // the thread's own handle of the "body finished" event
};

DWORD WINAPI LibraryThread::Run(void* arguments) {
  HMODULE module;
  HANDLE ended;
  {
    std::unique_ptr<StartArguments> owned(static_cast<StartArguments*>(arguments));
    int waiting = kWaiting;
    if (owned->phase->compare_exchange_strong(waiting, kRunning)) owned->body();
    module = owned->module;
    ended = owned->ended.release();
  }
  SetEvent(ended);
  CloseHandle(ended);
  // The code of this module stays mapped until here even when the host has
  // already unloaded the library.
  FreeLibraryAndExitThread(module, 0);
}

namespace {
qb::Handle DuplicateForThisProcess(HANDLE handle) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return qb::Handle();
  return qb::Handle(copy);
}
}  // namespace

bool LibraryThread::Start(std::function<void()> body) {
  std::unique_ptr<StartArguments> arguments(new (std::nothrow) StartArguments);
  if (!arguments) return false;
  arguments->body = std::move(body);
  arguments->phase = std::make_shared<std::atomic<int>>(kWaiting);
  qb::Handle ended(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!ended) return false;
  arguments->ended = DuplicateForThisProcess(ended.get());
  if (!arguments->ended) return false;
  arguments->module = ModuleReferences::Take();
  if (!arguments->module) return false;
  // Suspended until recorded: a body that at once asks whether it is this thread
  // (a callback closing the library) finds it.
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, Run, arguments.get(), CREATE_SUSPENDED, &id);
  if (!thread) {
    ModuleReferences::GiveBack(arguments->module);
    return false;
  }
  phase_ = arguments->phase;
  arguments.release();
  handle_.reset(thread);
  ended_ = std::move(ended);
  id_ = id;
  ResumeThread(thread);
  return true;
}

bool LibraryThread::Cancelled() const { return phase_ && phase_->load() == kCancelled; }

bool LibraryThread::Ended() const {
  if (!Started() || Cancelled()) return true;
  const HANDLE handles[2] = {ended_.get(), handle_.get()};
  return WaitForMultipleObjects(2, handles, FALSE, 0) < WAIT_OBJECT_0 + 2;
}

void LibraryThread::WaitForExit(ULONGLONG deadline) const {
  // The exit needs the loader lock (the exiting thread itself takes it for a while).
  // Held by this thread, or kept by another one (a host plug-in's DllMain waiting
  // for this call), the finished body has to do.
  constexpr DWORD kLookMs = 50;
  DWORD keeper = 0;
  for (;;) {
    const DWORD owner = LoaderLockOwner();
    if (owner == GetCurrentThreadId()) return;
    if (owner != 0 && owner != id_ && owner == keeper) return;
    keeper = owner;
    const DWORD left = MillisecondsUntil(deadline);
    if (WaitHandlingSentMessages(handle_.get(), left < kLookMs ? left : kLookMs) || left == 0) return;
  }
}

bool LibraryThread::Exited() const {
  return !Started() || Cancelled() || WaitForSingleObject(handle_.get(), 0) == WAIT_OBJECT_0;
}

bool LibraryThread::CancelIfNotBegun() {
  if (!Started() || IsCurrent()) return false;
  int waiting = kWaiting;
  if (!Cancelled() && !phase_->compare_exchange_strong(waiting, kCancelled)) return false;
  // It gives its module reference back and ends without touching the library's state.
  handle_.reset();
  ended_.reset();
  phase_.reset();
  id_ = 0;
  return true;
}

bool LibraryThread::WaitEnded(DWORD timeoutMs) {
  if (!Started()) return true;
  if (IsCurrent()) return false;
  if (CancelIfNotBegun()) return true;
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  // The thread's handle too: at process exit the system ends threads without
  // their last step.
  const HANDLE handles[2] = {ended_.get(), handle_.get()};
  if (!WaitHandlingSentMessages(handles, 2, timeoutMs)) return false;
  WaitForExit(deadline);
  handle_.reset();
  ended_.reset();
  phase_.reset();
  id_ = 0;
  return true;
}
