// The plug-in side: loading the module, instances, views, page messages both
// ways (PPB_Messaging 1.0/1.2) and shutdown.
#include "Host.h"
#include "HostGraphics.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/c/ppb_messaging.h"

namespace pphost {
namespace {

// The module id passed to PPP_InitializeModule.
constexpr PP_Module kModuleId = 1;

template <typename T>
T Export(HMODULE module, const char* name) {
  // Goes through a plain function pointer type so the address converts to any function pointer
  // type. The result is null when the name is not exported.
  return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// ---- PPB_Messaging ----

void PostMessageToPage(PP_Instance instance, PP_Var message) {
  // Converts the var to JSON and emits a "post" event. A var that cannot be converted is reported
  // as misuse and nothing is sent.
  Host& host = Host::Get();
  host.CheckThread("PPB_Messaging.PostMessage");
  if (!host.CheckInstance(instance, "PPB_Messaging.PostMessage")) return;
  Json value;
  std::string error;
  if (!VarToJson(message, value, error)) {
    host.Misuse("message cannot be sent", "PPB_Messaging.PostMessage: " + error);
    return;
  }
  Json event = Json::MakeObject();
  event.Set("event", "post").Set("instance", instance).Set("value", std::move(value));
  host.Emit(std::move(event));
}

int32_t RegisterMessageHandler(PP_Instance instance, void*, const PPP_MessageHandler_0_2*, PP_Resource) {
  Host::Get().CheckInstance(instance, "PPB_Messaging.RegisterMessageHandler");
  // Always PP_ERROR_NOTSUPPORTED once the instance has been checked.
  return PP_ERROR_NOTSUPPORTED;  // page messages go through PPP_Messaging only
}

void UnregisterMessageHandler(PP_Instance instance) {
  Host::Get().CheckInstance(instance, "PPB_Messaging.UnregisterMessageHandler");
}

const PPB_Messaging_1_0 messaging_1_0 = {&PostMessageToPage};
const PPB_Messaging_1_2 messaging_1_2 = {&PostMessageToPage, &RegisterMessageHandler, &UnregisterMessageHandler};

PP_Rect RectFrom(const Json& j, PP_Rect fallback) {
  // Expects [x, y, width, height]; anything else yields the fallback. The values themselves are
  // not checked.
  if (j.type() != Json::Type::Array || j.items().size() != 4) return fallback;
  const auto& v = j.items();
  return PP_MakeRectFromXYWH(static_cast<int32_t>(v[0].AsInt()), static_cast<int32_t>(v[1].AsInt()),
                             static_cast<int32_t>(v[2].AsInt()), static_cast<int32_t>(v[3].AsInt()));
}

Json Reply(const char* name) {
  Json event = Json::MakeObject();
  event.Set("event", name);
  return event;
}

}  // namespace

void RegisterMessagingInterfaces(Host& host) {
  host.RegisterInterface(PPB_MESSAGING_INTERFACE_1_0, &messaging_1_0);
  host.RegisterInterface(PPB_MESSAGING_INTERFACE_1_2, &messaging_1_2);
}

// Only one module can be loaded at a time. Withheld names are applied before the DLL loads. A
// "format" other than the two names leaves the native format as it was.
void Host::Load(const Json& cmd) {
  Json event = Reply("loaded");
  if (module_) {
    event.Set("error", "a plug-in is loaded already");
    Emit(std::move(event));
    return;
  }
  for (const Json& name : cmd["withhold"].items()) Withhold(name.AsString());
  if (cmd["format"].AsString() == "RGBA_PREMUL") set_native_format(PP_IMAGEDATAFORMAT_RGBA_PREMUL);
  if (cmd["format"].AsString() == "BGRA_PREMUL") set_native_format(PP_IMAGEDATAFORMAT_BGRA_PREMUL);
  module_ = LoadLibraryW(Widen(cmd["path"].AsString()).c_str());
  if (!module_) {
    event.Set("error", "LoadLibrary failed: " + std::to_string(GetLastError()));
    Emit(std::move(event));
    return;
  }
  // PPP_ShutdownModule is optional; the other two exports are required.
  initialize_ = Export<PP_InitializeModule_Func>(module_, "PPP_InitializeModule");
  get_interface_ = Export<PP_GetInterface_Func>(module_, "PPP_GetInterface");
  shutdown_ = Export<PP_ShutdownModule_Func>(module_, "PPP_ShutdownModule");
  if (!initialize_ || !get_interface_) {
    event.Set("error", "PPP_InitializeModule or PPP_GetInterface not exported");
    FreeLibrary(module_);
    module_ = nullptr;
    Emit(std::move(event));
    return;
  }
  int32_t result = initialize_(kModuleId, &Host::GetInterface);
  event.Set("result", result);
  if (result != PP_OK) {
    // A failed module is unloaded without shutdown.
    FreeLibrary(module_);
    module_ = nullptr;
    get_interface_ = nullptr;
    Emit(std::move(event));
    return;
  }
  // initialized_ gates Shutdown. ppp_instance_ may still be null, in which case CreateInstance
  // refuses.
  initialized_ = true;
  ppp_instance_ = static_cast<const PPP_Instance_1_1*>(PluginInterface(PPP_INSTANCE_INTERFACE_1_1));
  event.Set("instance_interface", ppp_instance_ != nullptr);
  Emit(std::move(event));
}

// Order matters: instances are destroyed, the plug-in shuts down, posted work and held completions
// are discarded, and only then may the DLL be freed. Without unload, module_ stays set, so a later
// Load is refused.
void Host::Shutdown(bool unload) {
  Json event = Reply("shutdown");
  if (!initialized_) {
    event.Set("error", "no module");
    Emit(std::move(event));
    return;
  }
  // A browser destroys every instance before the module goes; frame threads of a
  // live instance would otherwise run on in the unloaded DLL.
  DestroyLiveInstances();
  if (shutdown_) shutdown_();
  initialized_ = false;
  ppp_instance_ = nullptr;
  // Work the plug-in posted may point into the DLL: it never runs now.
  main_loop_.DropAll();
  {
    std::lock_guard<std::mutex> lock(held_mutex_);
    // Held flush completions are dropped without their callbacks ever running.
    held_.clear();
  }
  get_interface_ = nullptr;
  if (unload) {
    FreeLibrary(module_);
    module_ = nullptr;
  }
  // Reports how many vars and resources are still live after shutdown.
  event.Set("vars", static_cast<int64_t>(LiveVars())).Set("resources", static_cast<int64_t>(LiveResources()));
  Emit(std::move(event));
}

void Host::CreateInstance(const Json& cmd) {
  Json event = Reply("created");
  if (!ppp_instance_) {
    event.Set("error", "no module with PPP_Instance;1.1");
    Emit(std::move(event));
    return;
  }
  // Instance ids only increase, so an id is never reused.
  PP_Instance id = next_instance_++;
  InstanceRec rec;
  rec.id = id;
  const Json& attrs = cmd["attrs"];
  if (attrs.type() == Json::Type::Object) {
    // Non-string attribute values are passed as their JSON text.
    for (const auto& [name, value] : attrs.members()) {
      rec.names.push_back(name);
      rec.values.push_back(value.type() == Json::Type::String ? value.AsString() : value.Dump());
    }
  } else {
    // In the array form each item is a [name, value] pair, and absent elements become empty
    // strings.
    for (const Json& pair : attrs.items()) {
      rec.names.push_back(pair.items().size() > 0 ? pair.items()[0].AsString() : "");
      rec.values.push_back(pair.items().size() > 1 ? pair.items()[1].AsString() : "");
    }
  }
  {
    std::lock_guard<std::recursive_mutex> lock(api_mutex_);
    // The record is stored before DidCreate so FindInstance can find it during that call.
    instances_[id] = rec;
  }
  // These pointers point into the local rec, which lives until the function returns, so they stay
  // valid through DidCreate.
  std::vector<const char*> argn, argv;
  for (size_t i = 0; i < rec.names.size(); ++i) {
    argn.push_back(rec.names[i].c_str());
    argv.push_back(rec.values[i].c_str());
  }
  PP_Bool ok = ppp_instance_->DidCreate(id, static_cast<uint32_t>(argn.size()), argn.data(), argv.data());
  event.Set("instance", id).Set("result", ok == PP_TRUE);
  Emit(std::move(event));
  if (ok != PP_TRUE) {
    // The instance is gone; DidDestroy still comes.
    Json destroy = Json::MakeObject();
    destroy.Set("instance", id);
    DestroyInstance(destroy);
    return;
  }
  // The initial view is sent only after a successful DidCreate.
  if (cmd.Has("view")) {
    Json view = cmd["view"];
    view.Set("instance", id);
    ChangeView(view);
  }
}

void Host::DestroyInstance(const Json& cmd) {
  Json event = Reply("destroyed");
  PP_Instance id = static_cast<PP_Instance>(cmd["instance"].AsInt());
  event.Set("instance", id);
  if (!ppp_instance_ || !FindInstance(id)) {
    event.Set("error", "no such instance");
    Emit(std::move(event));
    return;
  }
  // DidDestroy runs before the bound device is released and held flushes are aborted. The record
  // stays in the map with alive set to false.
  ppp_instance_->DidDestroy(id);
  PP_Resource bound = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(api_mutex_);
    InstanceRec& rec = instances_[id];
    rec.alive = false;
    // The bound id is taken under the lock, but released outside it.
    bound = rec.bound;
    rec.bound = 0;
  }
  if (bound) ReleaseResource(bound, "instance destruction");
  // Reports how many held flushes were aborted for this instance.
  event.Set("aborted_flushes", AbortHeld(id));
  if (cmd.Has("at_shutdown")) event.Set("at_shutdown", true);
  Emit(std::move(event));
}

void Host::DestroyLiveInstances() {
  std::vector<PP_Instance> live;
  {
    std::lock_guard<std::recursive_mutex> lock(api_mutex_);
    // Ids are collected under the lock and destroyed afterward, so DidDestroy runs without
    // api_mutex_ held.
    for (const auto& [id, rec] : instances_)
      if (rec.alive) live.push_back(id);
  }
  for (PP_Instance id : live) {
    Json destroy = Json::MakeObject();
    destroy.Set("instance", id).Set("at_shutdown", true);
    DestroyInstance(destroy);
  }
}

void Host::DeliverMessage(const Json& cmd) {
  Json event = Reply("delivered");
  PP_Instance id = static_cast<PP_Instance>(cmd["instance"].AsInt());
  event.Set("instance", id);
  // Needs PPP_Messaging;1.0 from the plug-in as well as a known instance.
  auto messaging = static_cast<const PPP_Messaging_1_0*>(PluginInterface(PPP_MESSAGING_INTERFACE_1_0));
  if (!messaging || !FindInstance(id)) {
    event.Set("error", messaging ? "no such instance" : "no PPP_Messaging;1.0");
    Emit(std::move(event));
    return;
  }
  // The reference goes to the plug-in, which releases it.
  messaging->HandleMessage(id, VarFromJson(cmd["value"]));
  Emit(std::move(event));
}

void Host::ChangeView(const Json& cmd) {
  Json event = Reply("viewed");
  PP_Instance id = static_cast<PP_Instance>(cmd["instance"].AsInt());
  event.Set("instance", id);
  if (!ppp_instance_ || !FindInstance(id)) {
    event.Set("error", "no such instance");
    Emit(std::move(event));
    return;
  }
  // Each view change creates a new ViewResource. The rect defaults to 480x360 at the origin, and
  // the clip defaults to the whole rect at (0,0).
  auto view = std::make_shared<ViewResource>(id);
  view->rect = RectFrom(cmd["rect"], PP_MakeRectFromXYWH(0, 0, 480, 360));
  view->clip = RectFrom(cmd["clip"], PP_MakeRectFromXYWH(0, 0, view->rect.size.width, view->rect.size.height));
  if (cmd["scale"].is_number()) view->device_scale = static_cast<float>(cmd["scale"].AsDouble());
  if (cmd["css_scale"].is_number()) view->css_scale = static_cast<float>(cmd["css_scale"].AsDouble());
  if (cmd.Has("visible")) view->visible = cmd["visible"].AsBool();
  if (cmd.Has("page_visible")) view->page_visible = cmd["page_visible"].AsBool();
  if (cmd.Has("fullscreen")) view->fullscreen = cmd["fullscreen"].AsBool();
  // A scroll offset is taken only from a two-item array.
  if (cmd["scroll"].items().size() == 2)
    view->scroll = PP_MakePoint(static_cast<int32_t>(cmd["scroll"].items()[0].AsInt()),
                                static_cast<int32_t>(cmd["scroll"].items()[1].AsInt()));
  // The host's reference is released right after DidChangeView, so a plug-in that wants to keep
  // the view must add its own reference.
  PP_Resource resource = AddResource(view);
  ppp_instance_->DidChangeView(id, resource);  // borrowed for the call
  ReleaseResource(resource, "view change");
  Emit(std::move(event));
}

void Host::ChangeFocus(const Json& cmd) {
  Json event = Reply("focused");
  PP_Instance id = static_cast<PP_Instance>(cmd["instance"].AsInt());
  event.Set("instance", id);
  if (!ppp_instance_ || !FindInstance(id)) {
    event.Set("error", "no such instance");
  } else {
    // An instance that cannot be found still produces the "focused" event, carrying an error.
    ppp_instance_->DidChangeFocus(id, cmd["focus"].AsBool() ? PP_TRUE : PP_FALSE);
  }
  Emit(std::move(event));
}

}  // namespace pphost
