#ifndef PPAPI_CPP_INPUT_EVENT_H_
#define PPAPI_CPP_INPUT_EVENT_H_
#include "ppapi/c/ppb_input_event.h"
#include "ppapi/cpp/resource.h"

namespace pp {

// PPB_InputEvent;1.0; null when the resource is not an input event.
class InputEvent : public Resource {
 public:
  InputEvent();
  explicit InputEvent(PP_Resource input_event_resource);
  ~InputEvent();
  PP_InputEvent_Type GetType() const;
  PP_TimeTicks GetTimeStamp() const;
  uint32_t GetModifiers() const;
};

}  // namespace pp
#endif
