#ifndef PPAPI_CPP_RESOURCE_H_
#define PPAPI_CPP_RESOURCE_H_
#include "ppapi/c/pp_resource.h"
#include "ppapi/cpp/pass_ref.h"

namespace pp {

// A reference to a host resource, counted through PPB_Core.
class Resource {
 public:
  Resource();
  Resource(const Resource& other);
  virtual ~Resource();
  Resource& operator=(const Resource& other);

  bool is_null() const { return !pp_resource_; }
  PP_Resource pp_resource() const { return pp_resource_; }
  // Hands the reference out; this object becomes null.
  PP_Resource detach();

 protected:
  explicit Resource(PP_Resource resource);  // adds a reference
  Resource(PassRef, PP_Resource resource);  // adopts the reference
  void PassRefFromConstructor(PP_Resource resource);
  void Clear();

 private:
  PP_Resource pp_resource_;
};

inline bool operator==(const Resource& a, const Resource& b) { return a.pp_resource() == b.pp_resource(); }
inline bool operator!=(const Resource& a, const Resource& b) { return !(a == b); }

}  // namespace pp
#endif
