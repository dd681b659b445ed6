/*
 * Development draw-buffers extension of the GLES2 interface: one slot taking the context, a buffer
 * count and an array of buffer enums.
 */
#ifndef PPAPI_C_DEV_PPB_OPENGLES2EXT_DEV_H_
#define PPAPI_C_DEV_PPB_OPENGLES2EXT_DEV_H_
#include "ppapi/c/ppb_opengles2.h"

#define PPB_OPENGLES2_DRAWBUFFERS_DEV_INTERFACE_1_0 "PPB_OpenGLES2DrawBuffers(Dev);1.0"
struct PPB_OpenGLES2DrawBuffers_Dev_1_0 {
  void (*DrawBuffersEXT)(PP_Resource context, GLsizei count, const GLenum* bufs);
};
typedef struct PPB_OpenGLES2DrawBuffers_Dev_1_0 PPB_OpenGLES2DrawBuffers_Dev;

#endif
