/*
 * Rectangles as a point plus a size. The integer one is checked at 16 bytes, and its maker fills
 * all four fields.
 */
#ifndef PPAPI_C_PP_RECT_H_
#define PPAPI_C_PP_RECT_H_
#include "ppapi/c/pp_point.h"
#include "ppapi/c/pp_size.h"
struct PP_Rect { struct PP_Point point; struct PP_Size size; };
PP_COMPILE_ASSERT_STRUCT_SIZE_IN_BYTES(PP_Rect, 16);
struct PP_FloatRect { struct PP_FloatPoint point; struct PP_FloatSize size; };
PP_INLINE struct PP_Rect PP_MakeRectFromXYWH(int32_t x, int32_t y, int32_t w, int32_t h) {
  struct PP_Rect ret; ret.point.x = x; ret.point.y = y; ret.size.width = w; ret.size.height = h;
  return ret;
}
#endif
