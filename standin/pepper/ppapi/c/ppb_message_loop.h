/*
 * Declares the message loop table. A loop resource is created for an instance or fetched for the
 * main or current thread, attached to a thread, and run there. PostWork feeds it callbacks, whose
 * int64_t delay is wider than the int32_t delay of CallOnMainThread, and PostQuit stops it.
 */
#ifndef PPAPI_C_PPB_MESSAGE_LOOP_H_
#define PPAPI_C_PPB_MESSAGE_LOOP_H_
#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_completion_callback.h"
#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_stdint.h"

#define PPB_MESSAGELOOP_INTERFACE_1_0 "PPB_MessageLoop;1.0"
#define PPB_MESSAGELOOP_INTERFACE PPB_MESSAGELOOP_INTERFACE_1_0

struct PPB_MessageLoop_1_0 {
  PP_Resource (*Create)(PP_Instance instance);
  PP_Resource (*GetForMainThread)(void);
  PP_Resource (*GetCurrent)(void);
  int32_t (*AttachToCurrentThread)(PP_Resource message_loop);
  int32_t (*Run)(PP_Resource message_loop);
  /* Any thread; jobs run in posting order on the loop's thread with PP_OK. */
  int32_t (*PostWork)(PP_Resource message_loop, struct PP_CompletionCallback callback,
                      int64_t delay_ms);
  int32_t (*PostQuit)(PP_Resource message_loop, PP_Bool should_destroy);
};
typedef struct PPB_MessageLoop_1_0 PPB_MessageLoop;
#endif
