#ifndef PPAPI_CPP_VIEW_H_
#define PPAPI_CPP_VIEW_H_
#include "ppapi/cpp/point.h"
#include "ppapi/cpp/rect.h"
#include "ppapi/cpp/resource.h"

namespace pp {

// PPB_View;1.2, else 1.1, else 1.0. Without any: empty rects, not visible,
// page visible, scales 1.0.
class View : public Resource {
 public:
  View();
  explicit View(PP_Resource view_resource);  // adds a reference

  Rect GetRect() const;  // device-independent pixels
  bool IsFullscreen() const;
  bool IsVisible() const;
  bool IsPageVisible() const;
  Rect GetClipRect() const;
  float GetDeviceScale() const;  // 1.0 with PPB_View;1.0 only
  float GetCSSScale() const;
  Point GetScrollOffset() const;  // needs 1.2
};

}  // namespace pp
#endif
