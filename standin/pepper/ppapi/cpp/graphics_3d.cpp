/*
 * Implements Graphics3D over the single host table PPB_Graphics3D;1.0, reached through the G3D
 * getter. The constructors create a context, optionally sharing with another one, and adopt the
 * returned reference. Each later call passes pp_resource() and answers PP_ERROR_NOINTERFACE when
 * the table is missing.
 */
#include "ppapi/cpp/graphics_3d.h"

#include "ppapi/cpp/instance_handle.h"
#include "ppapi/cpp/module_impl.h"

namespace pp {
namespace {

PP_DEFINE_BROWSER_INTERFACE(G3D, PPB_Graphics3D_1_0, PPB_GRAPHICS_3D_INTERFACE_1_0)

}  // namespace

Graphics3D::Graphics3D() {}

Graphics3D::Graphics3D(const InstanceHandle& instance, const int32_t attrib_list[]) {
  // A share context of 0 means no sharing. Without the table the object stays null.
  if (G3D()) PassRefFromConstructor(G3D()->Create(instance.pp_instance(), 0, attrib_list));
}

Graphics3D::Graphics3D(const InstanceHandle& instance, const Graphics3D& share_context,
                       const int32_t attrib_list[]) {
  // share_context.pp_resource() is passed as is, so a null share_context behaves like the
  // constructor without sharing.
  if (G3D())
    PassRefFromConstructor(G3D()->Create(instance.pp_instance(), share_context.pp_resource(), attrib_list));
}

Graphics3D::~Graphics3D() {}

int32_t Graphics3D::GetAttribs(int32_t attrib_list[]) const {
  return G3D() ? G3D()->GetAttribs(pp_resource(), attrib_list) : PP_ERROR_NOINTERFACE;
}

int32_t Graphics3D::SetAttribs(const int32_t attrib_list[]) {
  return G3D() ? G3D()->SetAttribs(pp_resource(), attrib_list) : PP_ERROR_NOINTERFACE;
}

int32_t Graphics3D::ResizeBuffers(int32_t width, int32_t height) {
  return G3D() ? G3D()->ResizeBuffers(pp_resource(), width, height) : PP_ERROR_NOINTERFACE;
}

int32_t Graphics3D::SwapBuffers(const CompletionCallback& cc) {
  // Unlike Graphics2D::Flush, a missing table returns the error directly and the callback is not
  // run.
  return G3D() ? G3D()->SwapBuffers(pp_resource(), cc.pp_completion_callback()) : PP_ERROR_NOINTERFACE;
}

}  // namespace pp
