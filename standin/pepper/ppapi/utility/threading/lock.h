/*
 * Wraps a std::mutex and adds AutoLock, which acquires in its constructor and releases in its
 * destructor, so a lock taken in a scope is released on every exit from it.
 */
#ifndef PPAPI_UTILITY_THREADING_LOCK_H_
#define PPAPI_UTILITY_THREADING_LOCK_H_
#include <mutex>

namespace pp {

// A plain, non-recursive lock.
class Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  // Acquiring again on the same thread before Release is undefined with std::mutex.
  void Acquire() { mutex_.lock(); }
  void Release() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

class AutoLock {
 public:
  explicit AutoLock(Lock& lock) : lock_(lock) { lock_.Acquire(); }
  ~AutoLock() { lock_.Release(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  // A reference: the Lock must outlive this guard.
  Lock& lock_;
};

}  // namespace pp
#endif
