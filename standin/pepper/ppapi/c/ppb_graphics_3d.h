/*
 * Declares the host's 3D context table. Create makes a context from an instance, a share_context
 * resource and an attribute list. SwapBuffers takes a completion callback, and the other slots
 * query or change attributes, errors and buffer size.
 */
#ifndef PPAPI_C_PPB_GRAPHICS_3D_H_
#define PPAPI_C_PPB_GRAPHICS_3D_H_
#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_completion_callback.h"
#include "ppapi/c/pp_graphics_3d.h"
#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_stdint.h"

#define PPB_GRAPHICS_3D_INTERFACE_1_0 "PPB_Graphics3D;1.0"
#define PPB_GRAPHICS_3D_INTERFACE PPB_GRAPHICS_3D_INTERFACE_1_0

struct PPB_Graphics3D_1_0 {
  /* The first parameter names the instance although it is typed PP_Resource. */
  int32_t (*GetAttribMaxValue)(PP_Resource instance, int32_t attribute, int32_t* value);
  /* attrib_list has no length parameter, so its end must be marked inside the array. The arrays
     passed to GetAttribs and SetAttribs have no length argument either. */
  PP_Resource (*Create)(PP_Instance instance, PP_Resource share_context, const int32_t attrib_list[]);
  PP_Bool (*IsGraphics3D)(PP_Resource resource);
  int32_t (*GetAttribs)(PP_Resource context, int32_t attrib_list[]);
  int32_t (*SetAttribs)(PP_Resource context, const int32_t attrib_list[]);
  int32_t (*GetError)(PP_Resource context);
  int32_t (*ResizeBuffers)(PP_Resource context, int32_t width, int32_t height);
  int32_t (*SwapBuffers)(PP_Resource context, struct PP_CompletionCallback callback);
};
typedef struct PPB_Graphics3D_1_0 PPB_Graphics3D;
#endif
