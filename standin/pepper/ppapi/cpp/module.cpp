/*
 * Connects the host's C plug-in tables to the Module and Instance classes. InternalInit stores the
 * host lookup function and must find PPB_Core before Init runs. GetPluginInterface hands out fixed
 * tables for instance lifecycle, messaging and input, plus any table registered through
 * AddPluginInterface. Each thunk maps the PP_Instance through current_instances_, which DidCreate
 * fills and DidDestroy empties. It then wraps the C values in C++ types before calling the
 * Instance's virtual handler.
 */
#include "ppapi/cpp/module.h"

#include <cstring>

#include "ppapi/c/pp_var.h"
#include "ppapi/c/ppb_core.h"
#include "ppapi/c/ppp_input_event.h"
#include "ppapi/c/ppp_instance.h"
#include "ppapi/c/ppp_messaging.h"
#include "ppapi/cpp/input_event.h"
#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/rect.h"
#include "ppapi/cpp/url_loader.h"
#include "ppapi/cpp/var.h"
#include "ppapi/cpp/view.h"

namespace pp {

// Static C thunks of the plug-in side tables.
struct ModuleThunks {
  static PP_Bool DidCreate(PP_Instance pp_instance, uint32_t argc, const char* argn[],
                           const char* argv[]) {
    Module* module = Module::Get();
    if (!module) return PP_FALSE;
    // CreateInstance is the module's factory. A null result fails creation before anything is
    // recorded.
    Instance* instance = module->CreateInstance(pp_instance);
    if (!instance) return PP_FALSE;
    // The instance is filed before Init, so id lookups made during Init, such as per-instance
    // object lookups, already find it. The entry is not removed here when Init returns false.
    module->current_instances_[pp_instance] = instance;
    return PP_FromBool(instance->Init(argc, argn, argv));
  }

  static void DidDestroy(PP_Instance instance) {
    Module* module = Module::Get();
    if (!module) return;
    auto found = module->current_instances_.find(instance);
    if (found == module->current_instances_.end()) return;
    Instance* obj = found->second;
    // The entry is erased before delete, so per-instance removals run from helper destructors no
    // longer find the instance and do nothing.
    module->current_instances_.erase(found);
    delete obj;
  }

  static void DidChangeView(PP_Instance pp_instance, PP_Resource view) {
    Module* module = Module::Get();
    if (!module) return;
    Instance* instance = module->InstanceForPPInstance(pp_instance);
    if (!instance) return;
    // The View temporary lives only for this call, matching the borrowed view resource.
    instance->DidChangeView(View(view));
  }

  static void DidChangeFocus(PP_Instance pp_instance, PP_Bool has_focus) {
    Module* module = Module::Get();
    if (!module) return;
    Instance* instance = module->InstanceForPPInstance(pp_instance);
    if (!instance) return;
    instance->DidChangeFocus(PP_ToBool(has_focus));
  }

  static PP_Bool HandleDocumentLoad(PP_Instance pp_instance, PP_Resource pp_url_loader) {
    Module* module = Module::Get();
    if (!module) return PP_FALSE;
    Instance* instance = module->InstanceForPPInstance(pp_instance);
    if (!instance) return PP_FALSE;
    return PP_FromBool(instance->HandleDocumentLoad(URLLoader(pp_url_loader)));
  }

  // The host hands one reference over with the message.
  static void HandleMessage(PP_Instance pp_instance, PP_Var var) {
    Module* module = Module::Get();
    if (!module) return;
    Instance* instance = module->InstanceForPPInstance(pp_instance);
    // The Var is wrapped before the instance check, so the handed-over reference is released even
    // when no instance matches the id.
    Var message(PASS_REF, var);
    if (!instance) return;
    instance->HandleMessage(message);
  }

  static PP_Bool HandleInputEvent(PP_Instance pp_instance, PP_Resource resource) {
    Module* module = Module::Get();
    if (!module) return PP_FALSE;
    Instance* instance = module->InstanceForPPInstance(pp_instance);
    if (!instance) return PP_FALSE;
    // InputEvent keeps the resource only if the host confirms it is an input event; otherwise the
    // handler receives a null event.
    return PP_FromBool(instance->HandleInputEvent(InputEvent(resource)));
  }
};

namespace {

// Only the 1.1 name is answered, so DidChangeView calls from the host arrive with a view resource.
const PPP_Instance_1_1 instance_interface = {
    &ModuleThunks::DidCreate,      &ModuleThunks::DidDestroy,         &ModuleThunks::DidChangeView,
    &ModuleThunks::DidChangeFocus, &ModuleThunks::HandleDocumentLoad,
};
const PPP_Messaging_1_0 messaging_interface = {&ModuleThunks::HandleMessage};
const PPP_InputEvent_0_1 input_event_interface = {&ModuleThunks::HandleInputEvent};

}  // namespace

Module::Module() : pp_module_(0), get_browser_interface_(nullptr), core_(nullptr) {}

// Module owns core_. It stays null if InternalInit failed before creating it, and deleting null
// does nothing.
Module::~Module() { delete core_; }

bool Module::Init() { return true; }

const void* Module::GetPluginInterface(const char* interface_name) {
  // The fixed names are checked first, so a table registered under one of them through
  // AddPluginInterface is never returned.
  if (!interface_name) return nullptr;
  if (std::strcmp(interface_name, PPP_INPUT_EVENT_INTERFACE_0_1) == 0) return &input_event_interface;
  if (std::strcmp(interface_name, PPP_INSTANCE_INTERFACE_1_1) == 0) return &instance_interface;
  if (std::strcmp(interface_name, PPP_MESSAGING_INTERFACE_1_0) == 0) return &messaging_interface;
  auto found = additional_interfaces_.find(interface_name);
  return found == additional_interfaces_.end() ? nullptr : found->second;
}

const void* Module::GetBrowserInterface(const char* interface_name) {
  return get_browser_interface_ ? get_browser_interface_(interface_name) : nullptr;
}

Instance* Module::InstanceForPPInstance(PP_Instance instance) {
  auto found = current_instances_.find(instance);
  return found == current_instances_.end() ? nullptr : found->second;
}

// emplace keeps the first table registered for a name and ignores later ones, so every
// Graphics3DClient construction can register without replacing anything.
void Module::AddPluginInterface(const std::string& interface_name, const void* vtable) {
  // Registered once, normally during the first instance's Init.
  additional_interfaces_.emplace(interface_name, vtable);
}

bool Module::InternalInit(PP_Module mod, PPB_GetInterface get_browser_interface) {
  pp_module_ = mod;
  get_browser_interface_ = get_browser_interface;
  // PPB_Core is required: without it the module reports failure and Init is never called.
  auto core = static_cast<const PPB_Core*>(GetBrowserInterface(PPB_CORE_INTERFACE_1_0));
  if (!core) return false;
  core_ = new Core(core);
  // Init runs last, once core() is usable by an override.
  return Init();
}

}  // namespace pp
