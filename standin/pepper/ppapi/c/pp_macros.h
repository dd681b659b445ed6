/* Basic macros of the Pepper C interface: exports, inlines and layout asserts.
 * Every function pointer here uses the compiler's default C calling convention. */
#ifndef PPAPI_C_PP_MACROS_H_
#define PPAPI_C_PP_MACROS_H_

#define PPAPI_RELEASE 60

#ifndef PP_EXPORT
#if defined(_WIN32)
#define PP_EXPORT __declspec(dllexport)
#elif defined(__GNUC__) && __GNUC__ >= 4
#define PP_EXPORT __attribute__((visibility("default")))
#else
#define PP_EXPORT
#endif
#endif

#ifdef __cplusplus
#define PP_INLINE inline
#define PP_COMPILE_ASSERT_SIZE_IN_BYTES(NAME, SIZE) \
  static_assert(sizeof(NAME) == (SIZE), #NAME " must be " #SIZE " bytes")
#else
#define PP_INLINE static __inline
#define PP_COMPILE_ASSERT_SIZE_IN_BYTES(NAME, SIZE) \
  _Static_assert(sizeof(NAME) == (SIZE), #NAME " must be " #SIZE " bytes")
#endif

#define PP_COMPILE_ASSERT_ENUM_SIZE_IN_BYTES(NAME, SIZE) PP_COMPILE_ASSERT_SIZE_IN_BYTES(NAME, SIZE)
#define PP_COMPILE_ASSERT_STRUCT_SIZE_IN_BYTES(NAME, SIZE) PP_COMPILE_ASSERT_SIZE_IN_BYTES(struct NAME, SIZE)

#endif
