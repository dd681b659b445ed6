#ifndef PPAPI_CPP_URL_LOADER_H_
#define PPAPI_CPP_URL_LOADER_H_
#include "ppapi/cpp/resource.h"

namespace pp {

// Only what HandleDocumentLoad hands over; the plug-in loads no URLs.
class URLLoader : public Resource {
 public:
  URLLoader() {}
  explicit URLLoader(PP_Resource resource) : Resource(resource) {}
  URLLoader(const URLLoader& other) : Resource(other) {}
};

}  // namespace pp
#endif
