/*
 * Resource holds one host reference to a PP_Resource through PPB_Core: copies add a reference,
 * destruction or Clear drops it, and the PassRef paths adopt one the caller already owns. Id 0 is
 * null and never counted.
 */
#include "ppapi/cpp/resource.h"

#include "ppapi/cpp/module.h"

namespace pp {
namespace {

// Counting is skipped until the module and its Core exist.
void AddRef(PP_Resource resource) {
  if (resource && Module::Get() && Module::Get()->core()) Module::Get()->core()->AddRefResource(resource);
}

void Release(PP_Resource resource) {
  if (resource && Module::Get() && Module::Get()->core()) Module::Get()->core()->ReleaseResource(resource);
}

}  // namespace

Resource::Resource() : pp_resource_(0) {}

Resource::Resource(const Resource& other) : pp_resource_(other.pp_resource_) { AddRef(pp_resource_); }

Resource::~Resource() { Release(pp_resource_); }

Resource& Resource::operator=(const Resource& other) {
  // Adding before releasing keeps the count above zero when both sides hold the same resource,
  // self-assignment included.
  AddRef(other.pp_resource_);
  Release(pp_resource_);
  pp_resource_ = other.pp_resource_;
  return *this;
}

PP_Resource Resource::detach() {
  PP_Resource ret = pp_resource_;
  pp_resource_ = 0;
  return ret;
}

Resource::Resource(PP_Resource resource) : pp_resource_(resource) { AddRef(pp_resource_); }

Resource::Resource(PassRef, PP_Resource resource) : pp_resource_(resource) {}

void Resource::PassRefFromConstructor(PP_Resource resource) {
  Release(pp_resource_);
  pp_resource_ = resource;
}

void Resource::Clear() {
  Release(pp_resource_);
  pp_resource_ = 0;
}

}  // namespace pp
