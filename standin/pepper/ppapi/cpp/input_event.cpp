/*
 * Wraps an input event resource from the host, keeping it only if PPB_InputEvent;1.0 confirms it
 * is an input event. The getters answer UNDEFINED, 0.0 or 0 when the table is missing.
 */
#include "ppapi/cpp/input_event.h"

#include "ppapi/cpp/module_impl.h"

namespace pp {
namespace {

PP_DEFINE_BROWSER_INTERFACE(Input, PPB_InputEvent_1_0, PPB_INPUT_EVENT_INTERFACE_1_0)

}  // namespace

InputEvent::InputEvent() {}

InputEvent::InputEvent(PP_Resource input_event_resource) {
  if (Input() && Input()->IsInputEvent(input_event_resource)) {
    // A reference is added first so that the one PassRefFromConstructor adopts belongs to this
    // object, and the caller's reference is left untouched.
    Module::Get()->core()->AddRefResource(input_event_resource);
    PassRefFromConstructor(input_event_resource);
  }
}

InputEvent::~InputEvent() {}

PP_InputEvent_Type InputEvent::GetType() const {
  return Input() ? Input()->GetType(pp_resource()) : PP_INPUTEVENT_TYPE_UNDEFINED;
}

PP_TimeTicks InputEvent::GetTimeStamp() const {
  return Input() ? Input()->GetTimeStamp(pp_resource()) : 0.0;
}

uint32_t InputEvent::GetModifiers() const { return Input() ? Input()->GetModifiers(pp_resource()) : 0; }

}  // namespace pp
