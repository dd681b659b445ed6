/*
 * Rect wraps a PP_Rect as an origin plus a non-negative width and height, converting implicitly to
 * and from the C struct. Every constructor and setter that takes a width or height routes it
 * through set_width/set_height, which turn negatives into 0, while the origin may be negative. The
 * far edges right() and bottom() are exclusive, and the geometry helpers (Contains, Intersects,
 * Intersect, Union) all reason with these half-open spans, so a rect with zero width or height
 * covers no point.
 */
#ifndef PPAPI_CPP_RECT_H_
#define PPAPI_CPP_RECT_H_
#include "ppapi/c/pp_rect.h"
#include "ppapi/cpp/point.h"
#include "ppapi/cpp/size.h"

namespace pp {

class Rect {
 public:
  Rect() { rect_ = PP_MakeRectFromXYWH(0, 0, 0, 0); }
  // Copies the origin, then reapplies the size through the setters so a negative C size clamps,
  // e.g. {1, 2, -5, 7} becomes width 0, height 7.
  Rect(const PP_Rect& rect) {  // NOLINT
    rect_ = rect;
    set_width(rect.size.width);
    set_height(rect.size.height);
  }
  Rect(int32_t w, int32_t h) { rect_ = PP_MakeRectFromXYWH(0, 0, 0, 0); set_width(w); set_height(h); }
  Rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    // Width and height start at 0 and are then set through the clamping setters.
    rect_ = PP_MakeRectFromXYWH(x, y, 0, 0);
    set_width(w);
    set_height(h);
  }
  explicit Rect(const Size& s) { rect_ = PP_MakeRectFromXYWH(0, 0, s.width(), s.height()); }
  Rect(const Point& origin, const Size& s) {
    rect_ = PP_MakeRectFromXYWH(origin.x(), origin.y(), s.width(), s.height());
  }
  operator PP_Rect() const { return rect_; }
  const PP_Rect& pp_rect() const { return rect_; }
  PP_Rect& pp_rect() { return rect_; }

  int32_t x() const { return rect_.point.x; }
  int32_t y() const { return rect_.point.y; }
  int32_t width() const { return rect_.size.width; }
  int32_t height() const { return rect_.size.height; }
  void set_x(int32_t x) { rect_.point.x = x; }
  void set_y(int32_t y) { rect_.point.y = y; }
  void set_width(int32_t w) { rect_.size.width = w < 0 ? 0 : w; }
  void set_height(int32_t h) { rect_.size.height = h < 0 ? 0 : h; }
  Point point() const { return Point(rect_.point); }
  void set_point(const Point& p) { rect_.point = p.pp_point(); }
  Size size() const { return Size(rect_.size); }
  void set_size(const Size& s) { set_width(s.width()); set_height(s.height()); }
  // One past the last covered column: x 10 with width 5 gives 15, and Contains(15, y) is false.
  int32_t right() const { return x() + width(); }
  int32_t bottom() const { return y() + height(); }
  void SetRect(int32_t x, int32_t y, int32_t w, int32_t h) { set_x(x); set_y(y); set_width(w); set_height(h); }
  void SetRect(const PP_Rect& rect) { *this = Rect(rect); }
  void Offset(int32_t dx, int32_t dy) { rect_.point.x += dx; rect_.point.y += dy; }
  bool IsEmpty() const { return width() == 0 || height() == 0; }
  bool Contains(int32_t px, int32_t py) const {
    return px >= x() && px < right() && py >= y() && py < bottom();
  }
  bool Contains(const Point& p) const { return Contains(p.x(), p.y()); }
  bool Contains(const Rect& r) const {
    return r.x() >= x() && r.right() <= right() && r.y() >= y() && r.bottom() <= bottom();
  }
  bool Intersects(const Rect& r) const {
    // Empty rects intersect nothing, and edges that only touch do not count because the far edges
    // are exclusive.
    return !(IsEmpty() || r.IsEmpty() || r.x() >= right() || r.right() <= x() || r.y() >= bottom() ||
             r.bottom() <= y());
  }
  // Takes the larger origin and the smaller far edge; (0,0,10,10) with (5,5,10,10) gives rx=5,
  // ry=5, rr=10, rb=10, so (5,5,5,5). Disjoint or touching rects give the default empty Rect.
  Rect Intersect(const Rect& r) const {
    int32_t rx = x() > r.x() ? x() : r.x();
    int32_t ry = y() > r.y() ? y() : r.y();
    int32_t rr = right() < r.right() ? right() : r.right();
    int32_t rb = bottom() < r.bottom() ? bottom() : r.bottom();
    if (rx >= rr || ry >= rb) return Rect();
    return Rect(rx, ry, rr - rx, rb - ry);
  }
  Rect Union(const Rect& r) const {
    // An empty side is ignored, so its origin cannot stretch the result: (2,2,0,5) united with r
    // is just r.
    if (IsEmpty()) return r;
    if (r.IsEmpty()) return *this;
    int32_t rx = x() < r.x() ? x() : r.x();
    int32_t ry = y() < r.y() ? y() : r.y();
    int32_t rr = right() > r.right() ? right() : r.right();
    int32_t rb = bottom() > r.bottom() ? bottom() : r.bottom();
    return Rect(rx, ry, rr - rx, rb - ry);
  }
  // Rounds the half up: x 0 with width 5 gives centre x 3.
  Point CenterPoint() const { return Point(x() + (width() + 1) / 2, y() + (height() + 1) / 2); }

 private:
  PP_Rect rect_;
};

inline bool operator==(const Rect& a, const Rect& b) {
  return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}
inline bool operator!=(const Rect& a, const Rect& b) { return !(a == b); }

}  // namespace pp
#endif
