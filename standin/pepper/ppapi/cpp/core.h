/*
 * Wraps the PPB_Core table: resource reference counting, clocks and posting callbacks to the main
 * thread. Only its friend Module can construct it, using the table found in InternalInit. Copying
 * is deleted, so the single Core that Module deletes cannot be duplicated.
 */
#ifndef PPAPI_CPP_CORE_H_
#define PPAPI_CPP_CORE_H_
#include "ppapi/c/ppb_core.h"

namespace pp {

class CompletionCallback;

// PPB_Core;1.0, owned by the Module.
class Core {
 public:
  void AddRefResource(PP_Resource resource) { interface_->AddRefResource(resource); }
  void ReleaseResource(PP_Resource resource) { interface_->ReleaseResource(resource); }
  PP_Time GetTime();
  PP_TimeTicks GetTimeTicks();
  void CallOnMainThread(int32_t delay_in_milliseconds, const CompletionCallback& callback,
                        int32_t result = 0);
  bool IsMainThread();

 private:
  friend class Module;
  explicit Core(const PPB_Core* inter) : interface_(inter) {}
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
  const PPB_Core* interface_;
};

}  // namespace pp
#endif
