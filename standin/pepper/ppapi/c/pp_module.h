/*
 * Module id type of the C interface, checked at four bytes.
 */
#ifndef PPAPI_C_PP_MODULE_H_
#define PPAPI_C_PP_MODULE_H_
#include "ppapi/c/pp_macros.h"
#include "ppapi/c/pp_stdint.h"
typedef int32_t PP_Module;
PP_COMPILE_ASSERT_SIZE_IN_BYTES(PP_Module, 4);
#endif
