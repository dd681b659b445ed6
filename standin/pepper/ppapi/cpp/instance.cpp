/*
 * Implements Instance in three parts. Default handlers do nothing or decline. Calls that bind
 * graphics, request input and post messages use host tables looked up on demand. A map from
 * interface name to helper object holds per-instance helpers. The static per-instance lookups go
 * through the module's map from PP_Instance to Instance, so a helper such as Graphics3DClient is
 * found only while its instance is in that map.
 */
#include "ppapi/cpp/instance.h"

#include "ppapi/c/ppb_input_event.h"
#include "ppapi/c/ppb_instance.h"
#include "ppapi/c/ppb_messaging.h"
#include "ppapi/cpp/graphics_2d.h"
#include "ppapi/cpp/graphics_3d.h"
#include "ppapi/cpp/input_event.h"
#include "ppapi/cpp/module.h"
#include "ppapi/cpp/module_impl.h"
#include "ppapi/cpp/rect.h"
#include "ppapi/cpp/url_loader.h"
#include "ppapi/cpp/var.h"

namespace pp {
namespace {

PP_DEFINE_BROWSER_INTERFACE(Inst, PPB_Instance_1_0, PPB_INSTANCE_INTERFACE_1_0)
PP_DEFINE_BROWSER_INTERFACE(Msg12, PPB_Messaging_1_2, PPB_MESSAGING_INTERFACE_1_2)
PP_DEFINE_BROWSER_INTERFACE(Msg10, PPB_Messaging_1_0, PPB_MESSAGING_INTERFACE_1_0)
PP_DEFINE_BROWSER_INTERFACE(Input, PPB_InputEvent_1_0, PPB_INPUT_EVENT_INTERFACE_1_0)

}  // namespace

// This constructor is implicit so that `this` can be passed wherever an InstanceHandle is
// expected. Only the id is kept, not the pointer.
InstanceHandle::InstanceHandle(Instance* instance) : pp_instance_(instance->pp_instance()) {}

Instance::Instance(PP_Instance instance) : pp_instance_(instance) {}

Instance::~Instance() {}

// Accepts by default, so DidCreate reports success to the host unless a subclass refuses.
bool Instance::Init(uint32_t, const char*[], const char*[]) { return true; }

void Instance::DidChangeView(const Rect&, const Rect&) {}

// The default turns the view resource into two rectangles, so a subclass that overrides only the
// Rect form still gets view changes.
void Instance::DidChangeView(const View& view) { DidChangeView(view.GetRect(), view.GetClipRect()); }

void Instance::DidChangeFocus(bool) {}

// Returning false tells the host the event was not handled here.
bool Instance::HandleInputEvent(const InputEvent&) { return false; }

bool Instance::HandleDocumentLoad(const URLLoader&) { return false; }

void Instance::HandleMessage(const Var&) {}

bool Instance::BindGraphics(const Graphics2D& graphics) {
  // Both overloads make the same host BindGraphics call with the surface's resource. They answer
  // false when the table is missing.
  return Inst() && PP_ToBool(Inst()->BindGraphics(pp_instance(), graphics.pp_resource()));
}

bool Instance::BindGraphics(const Graphics3D& graphics) {
  return Inst() && PP_ToBool(Inst()->BindGraphics(pp_instance(), graphics.pp_resource()));
}

bool Instance::IsFullFrame() { return Inst() && PP_ToBool(Inst()->IsFullFrame(pp_instance())); }

int32_t Instance::RequestInputEvents(uint32_t event_classes) {
  return Input() ? Input()->RequestInputEvents(pp_instance(), event_classes) : PP_ERROR_NOINTERFACE;
}

int32_t Instance::RequestFilteringInputEvents(uint32_t event_classes) {
  return Input() ? Input()->RequestFilteringInputEvents(pp_instance(), event_classes) : PP_ERROR_NOINTERFACE;
}

void Instance::ClearInputEventRequest(uint32_t event_classes) {
  if (Input()) Input()->ClearInputEventRequest(pp_instance(), event_classes);
}

void Instance::PostMessage(const Var& message) {
  // Both versions take the same arguments, so only the choice of table differs, with 1.2
  // preferred.
  if (Msg12()) Msg12()->PostMessage(pp_instance(), message.pp_var());
  else if (Msg10()) Msg10()->PostMessage(pp_instance(), message.pp_var());
}

void Instance::AddPerInstanceObject(const std::string& interface_name, void* object) {
  // A second registration under the same name replaces the first one.
  interface_name_to_objects_[interface_name] = object;
}

void Instance::RemovePerInstanceObject(const std::string& interface_name, void* object) {
  auto found = interface_name_to_objects_.find(interface_name);
  // The entry is erased only if it still holds this exact object, so removing an older object
  // cannot unfile a newer one filed under the same name.
  if (found != interface_name_to_objects_.end() && found->second == object)
    interface_name_to_objects_.erase(found);
}

void Instance::RemovePerInstanceObject(const InstanceHandle& instance, const std::string& interface_name,
                                       void* object) {
  // The instance may already be gone from the module's map during destruction.
  Module* module = Module::Get();
  // The lookup goes by id through the module rather than through a stored pointer. If the instance
  // has already left the map, the call does nothing.
  if (!module) return;
  Instance* obj = module->InstanceForPPInstance(instance.pp_instance());
  if (obj) obj->RemovePerInstanceObject(interface_name, object);
}

void* Instance::GetPerInstanceObject(PP_Instance instance, const std::string& interface_name) {
  Module* module = Module::Get();
  if (!module) return nullptr;
  Instance* obj = module->InstanceForPPInstance(instance);
  if (!obj) return nullptr;
  auto found = obj->interface_name_to_objects_.find(interface_name);
  // The result is null when there is no module, the id is unknown, or nothing is filed under the
  // name.
  return found == obj->interface_name_to_objects_.end() ? nullptr : found->second;
}

}  // namespace pp
