#ifndef PPAPI_CPP_MODULE_H_
#define PPAPI_CPP_MODULE_H_
/* The plug-in's module. The wrapper layer defines the three exports
 * (PPP_InitializeModule, PPP_GetInterface, PPP_ShutdownModule); the plug-in
 * defines pp::CreateModule() returning its pp::Module subclass.
 *
 *   PPP_InitializeModule: CreateModule (NULL -> PP_ERROR_FAILED), asks the host for
 *     "PPB_Core;1.0" (missing -> module deleted, PP_ERROR_FAILED), then Init()
 *     (false -> module deleted, PP_ERROR_FAILED), else PP_OK.
 *   PPP_GetInterface: "PPP_InputEvent;0.1", "PPP_Instance;1.1", "PPP_Messaging;1.0"
 *     and whatever AddPluginInterface registered (e.g. "PPP_Graphics_3D;1.0" from
 *     the first Graphics3DClient); NULL otherwise and before initialisation.
 *   PPP_ShutdownModule: deletes the module.
 * Every other host interface is fetched lazily through GetBrowserInterface. */
#include <map>
#include <string>

#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_module.h"
#include "ppapi/c/ppb.h"
#include "ppapi/cpp/core.h"

namespace pp {

class Instance;

class Module {
 public:
  typedef std::map<PP_Instance, Instance*> InstanceMap;

  Module();
  virtual ~Module();

  // The module of this plug-in, NULL before PPP_InitializeModule succeeded.
  static Module* Get();

  virtual bool Init();

  PP_Module pp_module() const { return pp_module_; }
  PPB_GetInterface get_browser_interface() const { return get_browser_interface_; }
  Core* core() { return core_; }

  const void* GetPluginInterface(const char* interface_name);
  const void* GetBrowserInterface(const char* interface_name);
  // Main thread only.
  Instance* InstanceForPPInstance(PP_Instance instance);
  // Registering the same pointer again is a no-op; a different one is ignored.
  void AddPluginInterface(const std::string& interface_name, const void* vtable);

  // Called by PPP_InitializeModule.
  bool InternalInit(PP_Module mod, PPB_GetInterface get_browser_interface);
  const InstanceMap& current_instances() const { return current_instances_; }

 protected:
  virtual Instance* CreateInstance(PP_Instance instance) = 0;

 private:
  friend struct ModuleThunks;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  PP_Module pp_module_;
  PPB_GetInterface get_browser_interface_;
  Core* core_;
  InstanceMap current_instances_;
  std::map<std::string, const void*> additional_interfaces_;
};

// Defined by the plug-in: returns its new module (called once per load).
Module* CreateModule();

}  // namespace pp
#endif
