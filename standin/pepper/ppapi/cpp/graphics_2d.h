/*
 * Declares Graphics2D, a Resource for a 2D drawing surface that also stores the Size it was
 * created with, so size() needs no host call. Copy construction and assignment copy both the
 * shared resource and size_.
 */
#ifndef PPAPI_CPP_GRAPHICS_2D_H_
#define PPAPI_CPP_GRAPHICS_2D_H_
#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/point.h"
#include "ppapi/cpp/rect.h"
#include "ppapi/cpp/resource.h"
#include "ppapi/cpp/size.h"

namespace pp {

class ImageData;
class InstanceHandle;

// PPB_Graphics2D;1.1, else 1.0 (SetScale/GetScale need 1.1, SetLayerTransform 1.2).
class Graphics2D : public Resource {
 public:
  Graphics2D();
  Graphics2D(const Graphics2D& other);
  // The size is kept only when creation worked.
  Graphics2D(const InstanceHandle& instance, const Size& size, bool is_always_opaque);
  virtual ~Graphics2D();
  Graphics2D& operator=(const Graphics2D& other);

  const Size& size() const { return size_; }
  void PaintImageData(const ImageData& image, const Point& top_left);
  void PaintImageData(const ImageData& image, const Point& top_left, const Rect& src_rect);
  void Scroll(const Rect& clip, const Point& amount);
  void ReplaceContents(ImageData* image);  // *image becomes null
  // Without the interface: cc.MayForce(PP_ERROR_NOINTERFACE).
  int32_t Flush(const CompletionCallback& cc);
  bool SetScale(float scale);
  float GetScale();  // 1.0 without 1.1
  bool SetLayerTransform(float scale, const Point& origin, const Point& translate);

 private:
  // Empty unless creation produced a resource; it is copied together with the resource.
  Size size_;
};

}  // namespace pp
#endif
