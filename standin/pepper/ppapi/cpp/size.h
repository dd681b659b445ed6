/*
 * Size holds the width and height of a PP_Size, converting implicitly to and from the C struct.
 * Apart from the writable pp_size() reference, every path that changes a dimension goes through
 * set_width/set_height.
 */
#ifndef PPAPI_CPP_SIZE_H_
#define PPAPI_CPP_SIZE_H_
#include "ppapi/c/pp_size.h"

namespace pp {

// Negative dimensions clamp to 0.
class Size {
 public:
  Size() { size_.width = 0; size_.height = 0; }
  Size(const PP_Size& s) { set_width(s.width); set_height(s.height); }  // NOLINT
  Size(int w, int h) { set_width(w); set_height(h); }
  operator PP_Size() const { return size_; }
  const PP_Size& pp_size() const { return size_; }
  PP_Size& pp_size() { return size_; }
  int width() const { return size_.width; }
  int height() const { return size_.height; }
  void set_width(int w) { size_.width = w < 0 ? 0 : w; }
  void set_height(int h) { size_.height = h < 0 ? 0 : h; }
  // Plain int product, so 0 whenever either side is empty.
  int GetArea() const { return width() * height(); }
  void SetSize(int w, int h) { set_width(w); set_height(h); }
  // Growth goes through the clamps, so shrinking past zero stops at 0: width 3 with Enlarge(-5, 0)
  // gives 0.
  void Enlarge(int w, int h) { set_width(width() + w); set_height(height() + h); }
  bool IsEmpty() const { return width() == 0 || height() == 0; }
  void swap(Size& other) { PP_Size t = size_; size_ = other.size_; other.size_ = t; }

 private:
  PP_Size size_;
};

inline bool operator==(const Size& a, const Size& b) {
  return a.width() == b.width() && a.height() == b.height();
}
inline bool operator!=(const Size& a, const Size& b) { return !(a == b); }

}  // namespace pp
#endif
