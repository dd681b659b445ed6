/*
 * Time as double seconds: wall-clock time, monotonic ticks and deltas, the first two checked at 8
 * bytes.
 */
#ifndef PPAPI_C_PP_TIME_H_
#define PPAPI_C_PP_TIME_H_
#include "ppapi/c/pp_macros.h"
typedef double PP_Time;      /* seconds since 1970-01-01 00:00 UTC */
typedef double PP_TimeTicks; /* monotonic seconds */
typedef double PP_TimeDelta;
PP_COMPILE_ASSERT_SIZE_IN_BYTES(PP_Time, 8);
PP_COMPILE_ASSERT_SIZE_IN_BYTES(PP_TimeTicks, 8);
#endif
