/*
 * Integer and float width-height pairs with makers. Only the integer size is checked at 8 bytes,
 * and neither maker rejects negatives.
 */
#ifndef PPAPI_C_PP_SIZE_H_
#define PPAPI_C_PP_SIZE_H_
#include "ppapi/c/pp_macros.h"
#include "ppapi/c/pp_stdint.h"
struct PP_Size { int32_t width; int32_t height; };
PP_COMPILE_ASSERT_STRUCT_SIZE_IN_BYTES(PP_Size, 8);
struct PP_FloatSize { float width; float height; };
PP_INLINE struct PP_Size PP_MakeSize(int32_t w, int32_t h) {
  struct PP_Size ret; ret.width = w; ret.height = h; return ret;
}
PP_INLINE struct PP_FloatSize PP_MakeFloatSize(float w, float h) {
  struct PP_FloatSize ret; ret.width = w; ret.height = h; return ret;
}
#endif
