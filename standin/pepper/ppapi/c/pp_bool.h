/*
 * Four-byte boolean of the C interface with C++ converters, where any nonzero value reads as true.
 */
#ifndef PPAPI_C_PP_BOOL_H_
#define PPAPI_C_PP_BOOL_H_
#include "ppapi/c/pp_macros.h"

/* Four bytes, unlike C++ bool. */
typedef enum { PP_FALSE = 0, PP_TRUE = 1 } PP_Bool;
PP_COMPILE_ASSERT_ENUM_SIZE_IN_BYTES(PP_Bool, 4);

#ifdef __cplusplus
inline PP_Bool PP_FromBool(bool b) { return b ? PP_TRUE : PP_FALSE; }
inline bool PP_ToBool(PP_Bool b) { return b != PP_FALSE; }
#endif
#endif
