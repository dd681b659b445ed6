/*
 * Integer and float 2D points, each checked at 8 bytes, with inline makers that fill both fields.
 */
#ifndef PPAPI_C_PP_POINT_H_
#define PPAPI_C_PP_POINT_H_
#include "ppapi/c/pp_macros.h"
#include "ppapi/c/pp_stdint.h"
struct PP_Point { int32_t x; int32_t y; };
PP_COMPILE_ASSERT_STRUCT_SIZE_IN_BYTES(PP_Point, 8);
struct PP_FloatPoint { float x; float y; };
PP_COMPILE_ASSERT_STRUCT_SIZE_IN_BYTES(PP_FloatPoint, 8);
PP_INLINE struct PP_Point PP_MakePoint(int32_t x, int32_t y) {
  struct PP_Point ret; ret.x = x; ret.y = y; return ret;
}
PP_INLINE struct PP_FloatPoint PP_MakeFloatPoint(float x, float y) {
  struct PP_FloatPoint ret; ret.x = x; ret.y = y; return ret;
}
#endif
