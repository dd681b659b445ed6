/*
 * Point wraps a PP_Point by value so plug-in code can build, compare and do arithmetic on integer
 * coordinates and hand them straight to the C interface, since both directions convert implicitly
 * and pp_point() exposes the raw struct for in-place edits. Unlike Size and Rect, nothing clamps:
 * negative coordinates stay as given and sums and differences are componentwise, e.g. (3, 4) - (5,
 * 1) gives (-2, 3).
 */
#ifndef PPAPI_CPP_POINT_H_
#define PPAPI_CPP_POINT_H_
#include "ppapi/c/pp_point.h"

namespace pp {

class Point {
 public:
  Point() { point_.x = 0; point_.y = 0; }
  Point(int32_t x, int32_t y) { point_.x = x; point_.y = y; }
  Point(const PP_Point& point) : point_(point) {}  // NOLINT: implicit like PP_Point
  operator PP_Point() const { return point_; }
  const PP_Point& pp_point() const { return point_; }
  PP_Point& pp_point() { return point_; }
  int32_t x() const { return point_.x; }
  int32_t y() const { return point_.y; }
  void set_x(int32_t x) { point_.x = x; }
  void set_y(int32_t y) { point_.y = y; }
  Point operator+(const Point& other) const { return Point(x() + other.x(), y() + other.y()); }
  Point operator-(const Point& other) const { return Point(x() - other.x(), y() - other.y()); }
  Point& operator+=(const Point& other) { point_.x += other.x(); point_.y += other.y(); return *this; }
  Point& operator-=(const Point& other) { point_.x -= other.x(); point_.y -= other.y(); return *this; }
  void swap(Point& other) { PP_Point t = point_; point_ = other.point_; other.point_ = t; }

 private:
  PP_Point point_;
};

inline bool operator==(const Point& a, const Point& b) { return a.x() == b.x() && a.y() == b.y(); }
inline bool operator!=(const Point& a, const Point& b) { return !(a == b); }

}  // namespace pp
#endif
