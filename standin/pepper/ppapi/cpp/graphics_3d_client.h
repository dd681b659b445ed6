#ifndef PPAPI_CPP_GRAPHICS_3D_CLIENT_H_
#define PPAPI_CPP_GRAPHICS_3D_CLIENT_H_
#include "ppapi/cpp/instance_handle.h"

namespace pp {

class Instance;

// Second base of an Instance that draws with Graphics3D: registers
// "PPP_Graphics_3D;1.0" and receives context loss.
class Graphics3DClient {
 public:
  explicit Graphics3DClient(Instance* instance);
  virtual ~Graphics3DClient();
  virtual void Graphics3DContextLost() = 0;

 private:
  InstanceHandle associated_instance_;
};

}  // namespace pp
#endif
