// The three exports of a plug-in built on the wrapper layer.
#include "ppapi/c/ppp.h"

#include "ppapi/c/pp_errors.h"
#include "ppapi/cpp/module.h"

namespace pp {
namespace {
// Set only after InternalInit returns true, so Module::Get() is NULL while CreateModule and
// InternalInit run.
Module* g_module_singleton = nullptr;
}  // namespace

Module* Module::Get() { return g_module_singleton; }

}  // namespace pp

extern "C" {

PP_EXPORT int32_t PPP_InitializeModule(PP_Module module_id, PPB_GetInterface get_browser_interface) {
  pp::Module* module = pp::CreateModule();
  if (!module) return PP_ERROR_FAILED;
  if (!module->InternalInit(module_id, get_browser_interface)) {
    // A module that failed to initialise is never published, so PPP_GetInterface keeps answering
    // NULL.
    delete module;
    return PP_ERROR_FAILED;
  }
  pp::g_module_singleton = module;
  return PP_OK;
}

PP_EXPORT void PPP_ShutdownModule() {
  // Clearing the pointer afterwards makes later PPP_GetInterface calls return NULL instead of
  // reaching a deleted module.
  delete pp::g_module_singleton;
  pp::g_module_singleton = nullptr;
}

PP_EXPORT const void* PPP_GetInterface(const char* interface_name) {
  if (!pp::g_module_singleton) return nullptr;
  return pp::g_module_singleton->GetPluginInterface(interface_name);
}

}  // extern "C"
