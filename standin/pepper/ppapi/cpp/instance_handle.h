#ifndef PPAPI_CPP_INSTANCE_HANDLE_H_
#define PPAPI_CPP_INSTANCE_HANDLE_H_
#include "ppapi/c/pp_instance.h"

namespace pp {

class Instance;

// What resource constructors take: pass `this` from an Instance.
class InstanceHandle {
 public:
  InstanceHandle(Instance* instance);  // NOLINT: implicit by design
  explicit InstanceHandle(PP_Instance pp_instance) : pp_instance_(pp_instance) {}
  PP_Instance pp_instance() const { return pp_instance_; }

 private:
  PP_Instance pp_instance_;
};

}  // namespace pp
#endif
