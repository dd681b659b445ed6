/*
 * Hands out CompletionCallbacks whose user data is a heap CallbackData holding a dispatcher (the
 * member pointer plus copies of its bound arguments) and a reference on a shared,
 * reference-counted BackPointer. The factory holds one reference of its own; destruction or
 * CancelAll cuts the BackPointer's link to the factory and drops that reference, so later Thunks
 * find no object and only free their record. The BackPointer deletes itself once neither the
 * factory nor any pending record refers to it. lock_ keeps NewCallbackHelper from reading
 * back_pointer_ while another thread swaps or releases it.
 */
#ifndef PPAPI_UTILITY_COMPLETION_CALLBACK_FACTORY_H_
#define PPAPI_UTILITY_COMPLETION_CALLBACK_FACTORY_H_
/* Completion callbacks bound to a member function of one object. Each New*
 * allocates a record that the callback frees when it runs; once the factory is
 * destroyed (or CancelAll ran) a running callback skips the method but still
 * frees its record. So every required callback must run exactly once. */
#include <cstddef>

#include "ppapi/cpp/completion_callback.h"
#include "ppapi/utility/completion_callback_factory_thread_traits.h"

namespace pp {

template <typename T, typename ThreadTraits = ThreadSafeThreadTraits>
class CompletionCallbackFactory {
 public:
  // object may be NULL here and set later with Initialize; the BackPointer exists from
  // construction on with one reference.
  explicit CompletionCallbackFactory(T* object = NULL) : object_(object) { InitBackPointer(); }
  ~CompletionCallbackFactory() {
    // Held so that a NewCallbackHelper on another thread cannot take a reference on a BackPointer
    // that is being released.
    typename ThreadTraits::AutoLock lock(lock_);
    ResetBackPointer();
  }
  CompletionCallbackFactory(const CompletionCallbackFactory&) = delete;
  CompletionCallbackFactory& operator=(const CompletionCallbackFactory&) = delete;

  // Pending callbacks keep the old BackPointer alive but no longer reach the object; callbacks
  // made afterwards get a fresh one and run normally.
  void CancelAll() {
    typename ThreadTraits::AutoLock lock(lock_);
    // Reset before Init: the old pointer must lose the factory before back_pointer_ is
    // overwritten.
    ResetBackPointer();
    InitBackPointer();
  }
  // Not locked; callbacks read object_ when they run, so this also retargets callbacks already
  // pending.
  void Initialize(T* object) { object_ = object; }
  T* GetObject() { return object_; }

  template <typename Method>
  CompletionCallback NewCallback(Method method) {
    // The dispatcher becomes the CallbackData's, which deletes it.
    return NewCallbackHelper(new Dispatcher0<Method>(method));
  }
  template <typename Method>
  CompletionCallback NewOptionalCallback(Method method) {
    // Only adds the optional flag to an otherwise ordinary callback.
    return Optional(NewCallback(method));
  }
  template <typename Method, typename A>
  CompletionCallback NewCallback(Method method, const A& a) {
    // a is copied into the dispatcher and passed to the method after the result.
    return NewCallbackHelper(new Dispatcher1<Method, A>(method, a));
  }
  template <typename Method, typename A>
  CompletionCallback NewOptionalCallback(Method method, const A& a) {
    return Optional(NewCallback(method, a));
  }
  template <typename Method, typename A, typename B>
  CompletionCallback NewCallback(Method method, const A& a, const B& b) {
    return NewCallbackHelper(new Dispatcher2<Method, A, B>(method, a, b));
  }
  template <typename Method, typename A, typename B>
  CompletionCallback NewOptionalCallback(Method method, const A& a, const B& b) {
    return Optional(NewCallback(method, a, b));
  }
  template <typename Method, typename A, typename B, typename C>
  CompletionCallback NewCallback(Method method, const A& a, const B& b, const C& c) {
    return NewCallbackHelper(new Dispatcher3<Method, A, B, C>(method, a, b, c));
  }
  template <typename Method, typename A, typename B, typename C>
  CompletionCallback NewOptionalCallback(Method method, const A& a, const B& b, const C& c) {
    return Optional(NewCallback(method, a, b, c));
  }

 private:
  class BackPointer {
   public:
    typedef CompletionCallbackFactory<T, ThreadTraits> FactoryType;
    explicit BackPointer(FactoryType* factory) : factory_(factory) {}
    void AddRef() { ref_.AddRef(); }
    void Release() {
      // Counts start at 0, so the first AddRef (the factory's) brings it to 1; whoever drops it
      // back to 0 deletes it.
      if (ref_.Release() == 0) delete this;
    }
    void DropFactory() { factory_ = NULL; }
    // Null once the factory has let go, whatever object_ was.
    T* GetObject() { return factory_ ? factory_->GetObject() : NULL; }

   private:
    typename ThreadTraits::RefCount ref_;
    FactoryType* factory_;
  };

  struct DispatcherBase {
    virtual ~DispatcherBase() {}
    virtual void Run(T* object, int32_t result) = 0;
  };
  template <typename Method>
  struct Dispatcher0 : DispatcherBase {
    explicit Dispatcher0(Method m) : method(m) {}
    // Calls through the member pointer with the completion result as the only argument.
    void Run(T* object, int32_t result) override { (object->*method)(result); }
    Method method;
  };
  template <typename Method, typename A>
  struct Dispatcher1 : DispatcherBase {
    Dispatcher1(Method m, const A& a1) : method(m), a(a1) {}
    void Run(T* object, int32_t result) override { (object->*method)(result, a); }
    Method method;
    A a;
  };
  template <typename Method, typename A, typename B>
  struct Dispatcher2 : DispatcherBase {
    Dispatcher2(Method m, const A& a1, const B& b1) : method(m), a(a1), b(b1) {}
    void Run(T* object, int32_t result) override { (object->*method)(result, a, b); }
    Method method;
    A a;
    B b;
  };
  template <typename Method, typename A, typename B, typename C>
  struct Dispatcher3 : DispatcherBase {
    Dispatcher3(Method m, const A& a1, const B& b1, const C& c1) : method(m), a(a1), b(b1), c(c1) {}
    void Run(T* object, int32_t result) override { (object->*method)(result, a, b, c); }
    Method method;
    A a;
    B b;
    C c;
  };

  // The record behind one callback: frees itself when run.
  class CallbackData {
   public:
    CallbackData(BackPointer* back_pointer, DispatcherBase* dispatcher)
        : back_pointer_(back_pointer), dispatcher_(dispatcher) {
      // Example: a factory with two pending callbacks holds a count of 3; destroying the factory
      // leaves 2, the first Thunk 1, and the second deletes the BackPointer.
      back_pointer_->AddRef();
    }
    ~CallbackData() {
      delete dispatcher_;
      back_pointer_->Release();
    }
    CallbackData(const CallbackData&) = delete;
    CallbackData& operator=(const CallbackData&) = delete;
    static void Thunk(void* user_data, int32_t result) {
      CallbackData* self = static_cast<CallbackData*>(user_data);
      // The object is looked up at run time, not at creation; after cancel or destruction it is
      // null and Run is skipped.
      T* object = self->back_pointer_->GetObject();
      if (object) self->dispatcher_->Run(object, result);
      // Freed on every path, so a callback that never runs leaks its record and its BackPointer
      // reference.
      delete self;
    }

   private:
    BackPointer* back_pointer_;
    DispatcherBase* dispatcher_;
  };

  void InitBackPointer() {
    back_pointer_ = new BackPointer(this);
    back_pointer_->AddRef();
  }
  void ResetBackPointer() {
    // Dropping the factory first means any record still holding a reference sees a null object; if
    // this was the last reference, Release deletes it.
    back_pointer_->DropFactory();
    back_pointer_->Release();
  }
  CompletionCallback NewCallbackHelper(DispatcherBase* dispatcher) {
    typename ThreadTraits::AutoLock lock(lock_);
    // The lock spans reading back_pointer_ and the CallbackData constructor's AddRef.
    return CompletionCallback(&CallbackData::Thunk, new CallbackData(back_pointer_, dispatcher));
  }
  static CompletionCallback Optional(CompletionCallback cc) {
    // ORs the flag in, keeping any flags already set.
    cc.set_flags(cc.flags() | PP_COMPLETIONCALLBACK_FLAG_OPTIONAL);
    return cc;
  }

  typename ThreadTraits::Lock lock_;
  T* object_;
  // Replaced by CancelAll; never null between construction and destruction.
  BackPointer* back_pointer_;
};

}  // namespace pp
#endif
