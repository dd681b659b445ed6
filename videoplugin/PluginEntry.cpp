// Placeholder module factory until the plug-in's module exists: the wrapper's
// PPP_InitializeModule then answers PP_ERROR_FAILED.
#include "ppapi/cpp/module.h"

namespace pp {
Module* CreateModule() { return nullptr; }
}  // namespace pp
