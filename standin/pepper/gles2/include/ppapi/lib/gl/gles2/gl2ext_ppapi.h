// Pepper GLES2 helper: binds the host's "PPB_OpenGLES2;1.0" interface (and its
// extensions) once per module and keeps a current Graphics3D context per
// thread, which the plain gl* entry points of GLES2/gl2.h pass to the host.
#ifndef PPAPI_LIB_GL_GLES2_GL2EXT_PPAPI_H_
#define PPAPI_LIB_GL_GLES2_GL2EXT_PPAPI_H_

#include "GLES2/gl2.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/ppb.h"
#include "ppapi/c/dev/ppb_opengles2ext_dev.h"
#include "ppapi/c/ppb_opengles2.h"

#ifdef __cplusplus
extern "C" {
#endif

// Asks the getter for the GLES2 interfaces in their published order. GL_TRUE
// when "PPB_OpenGLES2;1.0" is there; the extensions may be missing.
GLboolean GL_APIENTRY glInitializePPAPI(PPB_GetInterface get_browser_interface);
// Forgets the interfaces; gl* calls do nothing afterwards.
GLboolean GL_APIENTRY glTerminatePPAPI(void);

// The context the calling thread's gl* calls go to (0: none).
void GL_APIENTRY glSetCurrentContextPPAPI(PP_Resource context);
PP_Resource GL_APIENTRY glGetCurrentContextPPAPI(void);

// The bound tables, null before glInitializePPAPI or when the host lacks them.
const PPB_OpenGLES2* GL_APIENTRY glGetInterfacePPAPI(void);
const PPB_OpenGLES2InstancedArrays* GL_APIENTRY glGetInstancedArraysInterfacePPAPI(void);
const PPB_OpenGLES2FramebufferBlit* GL_APIENTRY glGetFramebufferBlitInterfacePPAPI(void);
const PPB_OpenGLES2FramebufferMultisample* GL_APIENTRY glGetFramebufferMultisampleInterfacePPAPI(void);
const PPB_OpenGLES2ChromiumEnableFeature* GL_APIENTRY glGetChromiumEnableFeatureInterfacePPAPI(void);
const PPB_OpenGLES2ChromiumMapSub* GL_APIENTRY glGetChromiumMapSubInterfacePPAPI(void);
const PPB_OpenGLES2Query* GL_APIENTRY glGetQueryInterfacePPAPI(void);
const PPB_OpenGLES2VertexArrayObject* GL_APIENTRY glGetVertexArrayObjectInterfacePPAPI(void);
const PPB_OpenGLES2DrawBuffers_Dev* GL_APIENTRY glGetDrawBuffersInterfacePPAPI(void);

#ifdef __cplusplus
}
#endif

#endif  // PPAPI_LIB_GL_GLES2_GL2EXT_PPAPI_H_
