/*
 * Routes the host's context-lost call to a Graphics3DClient. The constructor registers one static
 * table with the module and files the client on its instance under that interface name.
 * ContextLost then finds the client again by instance id.
 */
#include "ppapi/cpp/graphics_3d_client.h"

#include "ppapi/c/ppp_graphics_3d.h"
#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/module.h"

namespace pp {
namespace {

void ContextLost(PP_Instance instance) {
  void* object = Instance::GetPerInstanceObject(instance, PPP_GRAPHICS_3D_INTERFACE_1_0);
  // The lookup gives null when the instance is unknown or has no client filed, and the call is
  // then dropped.
  if (object) static_cast<Graphics3DClient*>(object)->Graphics3DContextLost();
}

const PPP_Graphics3D_1_0 graphics3d_interface = {&ContextLost};

}  // namespace

Graphics3DClient::Graphics3DClient(Instance* instance) : associated_instance_(instance) {
  if (Module::Get()) Module::Get()->AddPluginInterface(PPP_GRAPHICS_3D_INTERFACE_1_0, &graphics3d_interface);
  instance->AddPerInstanceObject(PPP_GRAPHICS_3D_INTERFACE_1_0, this);
}

Graphics3DClient::~Graphics3DClient() {
  Instance::RemovePerInstanceObject(associated_instance_, PPP_GRAPHICS_3D_INTERFACE_1_0, this);
}

}  // namespace pp
