// The host's 3D interfaces ("PPB_Graphics3D;1.0", "PPB_OpenGLES2;1.0" and its
// eight extensions) backed by desktop OpenGL through WGL. The host core hands
// in what the backing needs (instances, resource ids, completions, events) and
// asks it for its interface tables, binding, pictures and context loss.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ppapi/c/pp_completion_callback.h"
#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_resource.h"

namespace host3d {

// The host core as the 3D backing sees it; all of it on the main thread.
class Core {
 public:
  virtual ~Core() = default;
  virtual bool IsInstance(PP_Instance instance) = 0;
  // True when the core wants this Create to fail (a test's knob).
  virtual bool RefuseCreate() { return false; }
  // A new resource id of the instance, holding one reference for the caller;
  // the core calls Destroy when its last reference goes.
  virtual PP_Resource NewResource(PP_Instance instance) = 0;
  // Presents one swap the way the core presents a 2D Flush: unless it refuses
  // the swap (then it returns the refusal and calls nothing), it calls
  // `present`, reports the swap, and later, on the main thread, `done` and then
  // the callback. Returns what SwapBuffers answers.
  virtual int32_t Swap(PP_Resource context, PP_CompletionCallback callback, const std::function<void()>& present,
                       std::function<void()> done) = 0;
  // One event line: name, instance, resource and a size.
  virtual void Event(const char* name, PP_Instance instance, PP_Resource resource, int32_t width,
                     int32_t height) = 0;
  // A line for what the backing refused or could not do.
  virtual void Report(const char* what, PP_Instance instance, const char* detail) = 0;
};

// A presented picture: top row first, 4 bytes a pixel in R, G, B, A order.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  int32_t swaps = 0;
  std::vector<uint8_t> rgba;
};

void Install(Core* core);
// The table for one of the 3D interface names, else null.
const void* GetInterface(const char* name);
bool IsContext(PP_Resource resource);
PP_Instance InstanceOf(PP_Resource context);
void Destroy(PP_Resource context);
// The last picture SwapBuffers presented; false for no context.
bool GetPicture(PP_Resource context, Picture* picture);
// Loses every context of the instance: later GL calls do nothing, GetError and
// SwapBuffers answer PP_ERROR_CONTEXT_LOST. Returns how many were lost; the
// core then tells the plug-in ("PPP_Graphics_3D;1.0").
int LoseContexts(PP_Instance instance);

}  // namespace host3d
