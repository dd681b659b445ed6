/*
 * Declares the three C entry points a plug-in module exports and matching function-pointer types.
 * PPP_InitializeModule receives the host's table lookup function, and PPP_GetInterface answers the
 * host's requests for plug-in tables by name.
 */
#ifndef PPAPI_C_PPP_H_
#define PPAPI_C_PPP_H_
#include "ppapi/c/pp_macros.h"
#include "ppapi/c/pp_module.h"
#include "ppapi/c/pp_stdint.h"
#include "ppapi/c/ppb.h"

/* The three exports of a plug-in module (undecorated, default C convention). */
#ifdef __cplusplus
extern "C" {
#endif
PP_EXPORT int32_t PPP_InitializeModule(PP_Module module, PPB_GetInterface get_browser_interface);
PP_EXPORT void PPP_ShutdownModule(void);
PP_EXPORT const void* PPP_GetInterface(const char* interface_name);
#ifdef __cplusplus
}
#endif

/* These pointer types have the same signatures as the three exports, for code that resolves the
   exports at run time. */
typedef int32_t (*PP_InitializeModule_Func)(PP_Module module, PPB_GetInterface get_browser_interface);
typedef void (*PP_ShutdownModule_Func)(void);
typedef const void* (*PP_GetInterface_Func)(const char* interface_name);
#endif
