/*
 * Completion callbacks: a function, its user data and flags, with inline makers and runners. A
 * null func marks a blocking call, and the runners skip it. The run-and-clear variant resets the
 * stored callback to the blocking form before calling, so the callback sees its slot already
 * empty.
 */
#ifndef PPAPI_C_PP_COMPLETION_CALLBACK_H_
#define PPAPI_C_PP_COMPLETION_CALLBACK_H_
#include "ppapi/c/pp_errors.h"
#include "ppapi/c/pp_macros.h"
#include "ppapi/c/pp_stdint.h"

typedef void (*PP_CompletionCallback_Func)(void* user_data, int32_t result);

typedef enum {
  /* Required: always runs later; the call returns PP_OK_COMPLETIONPENDING. */
  PP_COMPLETIONCALLBACK_FLAG_NONE = 0 << 0,
  /* The call may complete synchronously and then never runs the callback. */
  PP_COMPLETIONCALLBACK_FLAG_OPTIONAL = 1 << 0
} PP_CompletionCallback_Flag;
PP_COMPILE_ASSERT_ENUM_SIZE_IN_BYTES(PP_CompletionCallback_Flag, 4);

/* func NULL means a blocking call (allowed off the main thread only). */
struct PP_CompletionCallback {
  PP_CompletionCallback_Func func;
  void* user_data;
  int32_t flags;
};
#if defined(_WIN64) || defined(__x86_64__)
/* On 64-bit, two 8-byte pointers plus the 4-byte flags pad to 24. On 32-bit, it is 4 + 4 + 4 = 12. */
PP_COMPILE_ASSERT_STRUCT_SIZE_IN_BYTES(PP_CompletionCallback, 24);
#else
PP_COMPILE_ASSERT_STRUCT_SIZE_IN_BYTES(PP_CompletionCallback, 12);
#endif

PP_INLINE struct PP_CompletionCallback PP_MakeCompletionCallback(PP_CompletionCallback_Func func,
                                                                 void* user_data) {
  struct PP_CompletionCallback cc; cc.func = func; cc.user_data = user_data;
  cc.flags = PP_COMPLETIONCALLBACK_FLAG_NONE; return cc;
}
PP_INLINE struct PP_CompletionCallback PP_MakeOptionalCompletionCallback(
    PP_CompletionCallback_Func func, void* user_data) {
  struct PP_CompletionCallback cc = PP_MakeCompletionCallback(func, user_data);
  /* Keeps any flags already set and adds OPTIONAL. */
  cc.flags = cc.flags | PP_COMPLETIONCALLBACK_FLAG_OPTIONAL; return cc;
}
PP_INLINE void PP_RunCompletionCallback(struct PP_CompletionCallback* cc, int32_t result) {
  if (cc->func) cc->func(cc->user_data, result);
}
PP_INLINE struct PP_CompletionCallback PP_BlockUntilComplete(void) {
  return PP_MakeCompletionCallback(0, 0);
}
PP_INLINE void PP_RunAndClearCompletionCallback(struct PP_CompletionCallback* cc, int32_t res) {
  struct PP_CompletionCallback temp = *cc;
  *cc = PP_BlockUntilComplete();
  PP_RunCompletionCallback(&temp, res);
}
#endif
