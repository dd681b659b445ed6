#ifndef PPAPI_CPP_COMPLETION_CALLBACK_H_
#define PPAPI_CPP_COMPLETION_CALLBACK_H_
#include "ppapi/c/pp_completion_callback.h"
#include "ppapi/c/pp_errors.h"

namespace pp {

// One PP_CompletionCallback. The default one is blocking (all NULL).
class CompletionCallback {
 public:
  CompletionCallback() { cc_ = PP_BlockUntilComplete(); }
  CompletionCallback(PP_CompletionCallback_Func func, void* user_data) {
    cc_ = PP_MakeCompletionCallback(func, user_data);
  }
  CompletionCallback(PP_CompletionCallback_Func func, void* user_data, int32_t flags) {
    cc_ = PP_MakeCompletionCallback(func, user_data);
    cc_.flags = flags;
  }
  void set_flags(int32_t flags) { cc_.flags = flags; }
  void Run(int32_t result) { PP_RunCompletionCallback(&cc_, result); }
  void RunAndClear(int32_t result) { PP_RunAndClearCompletionCallback(&cc_, result); }
  bool IsOptional() const {
    return cc_.func == nullptr || (cc_.flags & PP_COMPLETIONCALLBACK_FLAG_OPTIONAL) != 0;
  }
  const PP_CompletionCallback& pp_completion_callback() const { return cc_; }
  int32_t flags() const { return cc_.flags; }
  // For a required callback and a synchronous result: schedules the callback
  // with the result on the main thread and answers PP_OK_COMPLETIONPENDING.
  int32_t MayForce(int32_t result) const;

 protected:
  PP_CompletionCallback cc_;
};

inline CompletionCallback BlockUntilComplete() { return CompletionCallback(); }

}  // namespace pp
#endif
