#ifndef PPAPI_CPP_INSTANCE_H_
#define PPAPI_CPP_INSTANCE_H_
/* One plug-in instance per embed element. The module's CreateInstance makes it;
 * the wrapper then calls Init and reports its result to the host.
 *
 * Virtual functions, in this order (the plug-in's subclasses rely on it):
 *   ~Instance, Init, DidChangeView(Rect, Rect), DidChangeView(View),
 *   DidChangeFocus, HandleInputEvent, HandleDocumentLoad, HandleMessage.
 * DidChangeView(View) calls DidChangeView(GetRect(), GetClipRect()) by default. */
#include <map>
#include <string>

#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_stdint.h"
#include "ppapi/cpp/instance_handle.h"
#include "ppapi/cpp/view.h"

// windows.h defines PostMessage as a macro.
#undef PostMessage

namespace pp {

class Graphics2D;
class Graphics3D;
class InputEvent;
class Rect;
class URLLoader;
class Var;

class Instance {
 public:
  explicit Instance(PP_Instance instance);
  virtual ~Instance();

  PP_Instance pp_instance() const { return pp_instance_; }

  virtual bool Init(uint32_t argc, const char* argn[], const char* argv[]);
  virtual void DidChangeView(const Rect& position, const Rect& clip);
  virtual void DidChangeView(const View& view);
  virtual void DidChangeFocus(bool has_focus);
  virtual bool HandleInputEvent(const pp::InputEvent& event);
  virtual bool HandleDocumentLoad(const URLLoader& url_loader);
  virtual void HandleMessage(const Var& message);

  // PPB_Instance;1.0; false without it.
  bool BindGraphics(const Graphics2D& graphics);
  bool BindGraphics(const Graphics3D& graphics);
  bool IsFullFrame();
  // PPB_InputEvent;1.0; PP_ERROR_NOINTERFACE without it.
  int32_t RequestInputEvents(uint32_t event_classes);
  int32_t RequestFilteringInputEvents(uint32_t event_classes);
  void ClearInputEventRequest(uint32_t event_classes);
  // PPB_Messaging;1.2, else 1.0; dropped without either.
  void PostMessage(const Var& message);

  // Objects of other interfaces (Graphics3DClient) that belong to this instance.
  void AddPerInstanceObject(const std::string& interface_name, void* object);
  void RemovePerInstanceObject(const std::string& interface_name, void* object);
  static void RemovePerInstanceObject(const InstanceHandle& instance,
                                      const std::string& interface_name, void* object);
  static void* GetPerInstanceObject(PP_Instance instance, const std::string& interface_name);

 private:
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  PP_Instance pp_instance_;
  std::map<std::string, void*> interface_name_to_objects_;
};

}  // namespace pp
#endif
