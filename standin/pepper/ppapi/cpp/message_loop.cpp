/*
 * Wraps PPB_MessageLoop;1.0 as a Resource. One constructor creates a fresh loop and another wraps
 * an existing loop id. Static getters return the main-thread loop or the current thread's loop.
 * Each operation forwards pp_resource() and answers PP_ERROR_NOINTERFACE when the table is
 * missing.
 */
#include "ppapi/cpp/message_loop.h"

#include "ppapi/c/ppb_message_loop.h"
#include "ppapi/cpp/instance_handle.h"
#include "ppapi/cpp/module_impl.h"

namespace pp {
namespace {

PP_DEFINE_BROWSER_INTERFACE(Loop, PPB_MessageLoop_1_0, PPB_MESSAGELOOP_INTERFACE_1_0)

}  // namespace

MessageLoop::MessageLoop() : Resource() {}

MessageLoop::MessageLoop(const InstanceHandle& instance) : Resource() {
  // Without the table the object stays null.
  if (Loop()) PassRefFromConstructor(Loop()->Create(instance.pp_instance()));
}

MessageLoop::MessageLoop(const MessageLoop& other) : Resource(other) {}

// Unlike the static getters below, this constructor does not adopt a reference handed over by the
// host.
MessageLoop::MessageLoop(PP_Resource pp_message_loop) : Resource(pp_message_loop) {}

MessageLoop& MessageLoop::operator=(const MessageLoop& other) {
  Resource::operator=(other);
  return *this;
}

// The host adds a reference for the caller of these two: adopt it.
MessageLoop MessageLoop::GetForMainThread() {
  MessageLoop loop;
  // The returned loop is null when the table is missing.
  if (Loop()) loop.PassRefFromConstructor(Loop()->GetForMainThread());
  return loop;
}

MessageLoop MessageLoop::GetCurrent() {
  MessageLoop loop;
  if (Loop()) loop.PassRefFromConstructor(Loop()->GetCurrent());
  return loop;
}

int32_t MessageLoop::AttachToCurrentThread() {
  return Loop() ? Loop()->AttachToCurrentThread(pp_resource()) : PP_ERROR_NOINTERFACE;
}

int32_t MessageLoop::Run() { return Loop() ? Loop()->Run(pp_resource()) : PP_ERROR_NOINTERFACE; }

int32_t MessageLoop::PostWork(const CompletionCallback& callback, int64_t delay_ms) {
  if (!Loop()) return PP_ERROR_NOINTERFACE;
  // delay_ms and the callback's flags are passed to the host unchanged.
  return Loop()->PostWork(pp_resource(), callback.pp_completion_callback(), delay_ms);
}

int32_t MessageLoop::PostQuit(bool should_destroy) {
  return Loop() ? Loop()->PostQuit(pp_resource(), PP_FromBool(should_destroy)) : PP_ERROR_NOINTERFACE;
}

}  // namespace pp
