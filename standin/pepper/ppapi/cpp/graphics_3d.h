#ifndef PPAPI_CPP_GRAPHICS_3D_H_
#define PPAPI_CPP_GRAPHICS_3D_H_
#include "ppapi/c/ppb_graphics_3d.h"
#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/resource.h"

namespace pp {

class InstanceHandle;

// PPB_Graphics3D;1.0; every call answers PP_ERROR_NOINTERFACE without it.
// GL calls go through PPB_OpenGLES2 with pp_resource() as the context.
class Graphics3D : public Resource {
 public:
  Graphics3D();
  Graphics3D(const InstanceHandle& instance, const int32_t attrib_list[]);
  Graphics3D(const InstanceHandle& instance, const Graphics3D& share_context,
             const int32_t attrib_list[]);
  virtual ~Graphics3D();

  int32_t GetAttribs(int32_t attrib_list[]) const;
  int32_t SetAttribs(const int32_t attrib_list[]);
  int32_t ResizeBuffers(int32_t width, int32_t height);
  int32_t SwapBuffers(const CompletionCallback& cc);
};

}  // namespace pp
#endif
