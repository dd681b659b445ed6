#ifndef PPAPI_C_PP_INSTANCE_H_
#define PPAPI_C_PP_INSTANCE_H_
#include "ppapi/c/pp_macros.h"
#include "ppapi/c/pp_stdint.h"
/* Host-assigned instance id; 0 is never valid. */
typedef int32_t PP_Instance;
PP_COMPILE_ASSERT_SIZE_IN_BYTES(PP_Instance, 4);
#endif
