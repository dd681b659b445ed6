/*
 * Declares the one-slot plug-in table the host calls, with an instance id, when that instance's 3D
 * context is lost. graphics_3d_client.cpp fills it and registers it with the module.
 */
#ifndef PPAPI_C_PPP_GRAPHICS_3D_H_
#define PPAPI_C_PPP_GRAPHICS_3D_H_
#include "ppapi/c/pp_instance.h"

#define PPP_GRAPHICS_3D_INTERFACE_1_0 "PPP_Graphics_3D;1.0"
#define PPP_GRAPHICS_3D_INTERFACE PPP_GRAPHICS_3D_INTERFACE_1_0

struct PPP_Graphics3D_1_0 {
  void (*Graphics3DContextLost)(PP_Instance instance);
};
typedef struct PPP_Graphics3D_1_0 PPP_Graphics3D;
#endif
