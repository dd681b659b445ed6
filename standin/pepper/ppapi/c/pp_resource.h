#ifndef PPAPI_C_PP_RESOURCE_H_
#define PPAPI_C_PP_RESOURCE_H_
#include "ppapi/c/pp_macros.h"
#include "ppapi/c/pp_stdint.h"
/* Reference-counted through PPB_Core; 0 is the null resource. */
typedef int32_t PP_Resource;
PP_COMPILE_ASSERT_SIZE_IN_BYTES(PP_Resource, 4);
#endif
