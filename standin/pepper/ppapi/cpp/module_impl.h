#ifndef PPAPI_CPP_MODULE_IMPL_H_
#define PPAPI_CPP_MODULE_IMPL_H_
#include "ppapi/cpp/module.h"

namespace pp {
namespace internal {

// Host interface looked up once per name and call site; the first answer
// (NULL included) is kept. Use through PP_DEFINE_BROWSER_INTERFACE.
template <typename T>
const T* LookUpBrowserInterface(const char* name) {
  Module* module = Module::Get();
  return module ? static_cast<const T*>(module->GetBrowserInterface(name)) : nullptr;
}

}  // namespace internal
}  // namespace pp

// Defines `static const TYPE* FUNC()` returning the cached host table NAME.
#define PP_DEFINE_BROWSER_INTERFACE(FUNC, TYPE, NAME)                              \
  static const TYPE* FUNC() {                                                      \
    static const TYPE* const cached = ::pp::internal::LookUpBrowserInterface<TYPE>(NAME); \
    return cached;                                                                 \
  }
#endif
