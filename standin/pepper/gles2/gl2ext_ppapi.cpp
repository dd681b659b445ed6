// Interface binding and the per-thread current context of the GLES2 helper.
#include "ppapi/lib/gl/gles2/gl2ext_ppapi.h"

#include <atomic>

namespace {

// Bound on the main thread at module start, read by any thread that draws.
std::atomic<const PPB_OpenGLES2*> g_gles2{nullptr};
// Each extension slot stays null when the host lacks that interface; only g_gles2 decides what
// glInitializePPAPI returns.
std::atomic<const PPB_OpenGLES2InstancedArrays*> g_instanced{nullptr};
std::atomic<const PPB_OpenGLES2FramebufferBlit*> g_blit{nullptr};
std::atomic<const PPB_OpenGLES2FramebufferMultisample*> g_multisample{nullptr};
std::atomic<const PPB_OpenGLES2ChromiumEnableFeature*> g_enable_feature{nullptr};
std::atomic<const PPB_OpenGLES2ChromiumMapSub*> g_map_sub{nullptr};
std::atomic<const PPB_OpenGLES2Query*> g_query{nullptr};
std::atomic<const PPB_OpenGLES2VertexArrayObject*> g_vertex_array{nullptr};
std::atomic<const PPB_OpenGLES2DrawBuffers_Dev*> g_draw_buffers{nullptr};

// Each thread starts with no context, and setting one on one thread leaves every other thread's
// unchanged.
thread_local PP_Resource t_current_context = 0;

// A null getter stores null, which is how glTerminatePPAPI clears every slot.
template <typename T>
void Bind(std::atomic<const T*>& slot, PPB_GetInterface get, const char* name) {
  slot.store(get ? static_cast<const T*>(get(name)) : nullptr);
}

}  // namespace

extern "C" {

// Each call rebinds every slot, so calling again with another getter replaces all tables,
// including extensions the new host lacks, which become null.
GLboolean GL_APIENTRY glInitializePPAPI(PPB_GetInterface get_browser_interface) {
  Bind(g_gles2, get_browser_interface, PPB_OPENGLES2_INTERFACE_1_0);
  Bind(g_instanced, get_browser_interface, PPB_OPENGLES2_INSTANCEDARRAYS_INTERFACE_1_0);
  Bind(g_blit, get_browser_interface, PPB_OPENGLES2_FRAMEBUFFERBLIT_INTERFACE_1_0);
  Bind(g_multisample, get_browser_interface, PPB_OPENGLES2_FRAMEBUFFERMULTISAMPLE_INTERFACE_1_0);
  Bind(g_enable_feature, get_browser_interface, PPB_OPENGLES2_CHROMIUMENABLEFEATURE_INTERFACE_1_0);
  Bind(g_map_sub, get_browser_interface, PPB_OPENGLES2_CHROMIUMMAPSUB_INTERFACE_1_0);
  Bind(g_query, get_browser_interface, PPB_OPENGLES2_QUERY_INTERFACE_1_0);
  Bind(g_vertex_array, get_browser_interface, PPB_OPENGLES2_VERTEXARRAYOBJECT_INTERFACE_1_0);
  Bind(g_draw_buffers, get_browser_interface, PPB_OPENGLES2_DRAWBUFFERS_DEV_INTERFACE_1_0);
  return g_gles2.load() ? GL_TRUE : GL_FALSE;
}

// Goes through the null-getter path of glInitializePPAPI; each thread's current context is left as
// it was.
GLboolean GL_APIENTRY glTerminatePPAPI(void) {
  glInitializePPAPI(nullptr);
  return GL_TRUE;
}

void GL_APIENTRY glSetCurrentContextPPAPI(PP_Resource context) { t_current_context = context; }
PP_Resource GL_APIENTRY glGetCurrentContextPPAPI(void) { return t_current_context; }

// Loads are atomic, so a drawing thread sees either null or a whole table pointer even while the
// main thread rebinds.
const PPB_OpenGLES2* GL_APIENTRY glGetInterfacePPAPI(void) { return g_gles2.load(); }
const PPB_OpenGLES2InstancedArrays* GL_APIENTRY glGetInstancedArraysInterfacePPAPI(void) {
  return g_instanced.load();
}
const PPB_OpenGLES2FramebufferBlit* GL_APIENTRY glGetFramebufferBlitInterfacePPAPI(void) {
  return g_blit.load();
}
const PPB_OpenGLES2FramebufferMultisample* GL_APIENTRY glGetFramebufferMultisampleInterfacePPAPI(void) {
  return g_multisample.load();
}
const PPB_OpenGLES2ChromiumEnableFeature* GL_APIENTRY glGetChromiumEnableFeatureInterfacePPAPI(void) {
  return g_enable_feature.load();
}
const PPB_OpenGLES2ChromiumMapSub* GL_APIENTRY glGetChromiumMapSubInterfacePPAPI(void) {
  return g_map_sub.load();
}
const PPB_OpenGLES2Query* GL_APIENTRY glGetQueryInterfacePPAPI(void) { return g_query.load(); }
const PPB_OpenGLES2VertexArrayObject* GL_APIENTRY glGetVertexArrayObjectInterfacePPAPI(void) {
  return g_vertex_array.load();
}
const PPB_OpenGLES2DrawBuffers_Dev* GL_APIENTRY glGetDrawBuffersInterfacePPAPI(void) {
  return g_draw_buffers.load();
}

}  // extern "C"
