#ifndef PPAPI_CPP_MESSAGE_LOOP_H_
#define PPAPI_CPP_MESSAGE_LOOP_H_
#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/resource.h"

namespace pp {

class InstanceHandle;

// PPB_MessageLoop;1.0; every call answers PP_ERROR_NOINTERFACE without it.
class MessageLoop : public Resource {
 public:
  MessageLoop();
  explicit MessageLoop(const InstanceHandle& instance);  // a new, unattached loop
  MessageLoop(const MessageLoop& other);
  explicit MessageLoop(PP_Resource pp_message_loop);  // adds a reference
  MessageLoop& operator=(const MessageLoop& other);

  static MessageLoop GetForMainThread();
  static MessageLoop GetCurrent();
  int32_t AttachToCurrentThread();
  int32_t Run();
  // Any thread; the callback runs on the loop's thread with PP_OK.
  int32_t PostWork(const CompletionCallback& callback, int64_t delay_ms = 0);
  int32_t PostQuit(bool should_destroy);
};

}  // namespace pp
#endif
