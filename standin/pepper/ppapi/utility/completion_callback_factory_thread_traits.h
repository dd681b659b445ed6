#ifndef PPAPI_UTILITY_COMPLETION_CALLBACK_FACTORY_THREAD_TRAITS_H_
#define PPAPI_UTILITY_COMPLETION_CALLBACK_FACTORY_THREAD_TRAITS_H_
#include <atomic>
#include <cassert>

#include "ppapi/c/pp_stdint.h"
#include "ppapi/utility/threading/lock.h"

namespace pp {

// Callbacks may be made on any thread; they must still run on the thread that
// creates and destroys the factory.
class ThreadSafeThreadTraits {
 public:
  class RefCount {
   public:
    RefCount() : ref_(0) {}
    int32_t AddRef() { return ++ref_; }
    int32_t Release() { return --ref_; }

   private:
    std::atomic<int32_t> ref_;
  };
  typedef pp::Lock Lock;
  typedef pp::AutoLock AutoLock;
};

// One thread only; no locking.
class NonThreadSafeThreadTraits {
 public:
  class RefCount {
   public:
    RefCount() : ref_(0) {}
    int32_t AddRef() { return ++ref_; }
    int32_t Release() { return --ref_; }

   private:
    int32_t ref_;
  };
  class Lock {
   public:
    void Acquire() {}
    void Release() {}
  };
  class AutoLock {
   public:
    explicit AutoLock(Lock&) {}
  };
};

}  // namespace pp
#endif
