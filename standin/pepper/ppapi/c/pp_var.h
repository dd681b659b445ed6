/*
 * A tagged value of the C interface: a type, four bytes of padding and an 8-byte union, 16 bytes
 * in all. The inline makers cover the types that need no host handle, and each sets every byte it
 * can.
 */
#ifndef PPAPI_C_PP_VAR_H_
#define PPAPI_C_PP_VAR_H_
#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_macros.h"
#include "ppapi/c/pp_stdint.h"

typedef enum {
  PP_VARTYPE_UNDEFINED = 0,
  PP_VARTYPE_NULL = 1,
  PP_VARTYPE_BOOL = 2,
  PP_VARTYPE_INT32 = 3,
  PP_VARTYPE_DOUBLE = 4,
  PP_VARTYPE_STRING = 5,
  PP_VARTYPE_OBJECT = 6,
  PP_VARTYPE_ARRAY = 7,
  PP_VARTYPE_DICTIONARY = 8,
  PP_VARTYPE_ARRAY_BUFFER = 9,
  PP_VARTYPE_RESOURCE = 10
} PP_VarType;
PP_COMPILE_ASSERT_ENUM_SIZE_IN_BYTES(PP_VarType, 4);

/* Eight bytes wide, set by the double and the 64-bit id. The bool and the int use only the first
   four. */
union PP_VarValue {
  PP_Bool as_bool;
  int32_t as_int;
  double as_double;
  int64_t as_id; /* host handle of every reference-counted type */
};

/* 16 bytes: padding keeps value at offset 8 whatever the double alignment. */
struct PP_Var {
  PP_VarType type;
  int32_t padding;
  union PP_VarValue value;
};
PP_COMPILE_ASSERT_STRUCT_SIZE_IN_BYTES(PP_Var, 16);

PP_INLINE struct PP_Var PP_MakeUndefined(void) {
  struct PP_Var r; r.type = PP_VARTYPE_UNDEFINED; r.padding = 0; r.value.as_id = 0; return r;
}
PP_INLINE struct PP_Var PP_MakeNull(void) {
  struct PP_Var r; r.type = PP_VARTYPE_NULL; r.padding = 0; r.value.as_id = 0; return r;
}
/* as_id is zeroed first, so the four bytes beyond the bool are zero, not leftover stack. */
PP_INLINE struct PP_Var PP_MakeBool(PP_Bool value) {
  struct PP_Var r; r.type = PP_VARTYPE_BOOL; r.padding = 0; r.value.as_id = 0; r.value.as_bool = value;
  return r;
}
PP_INLINE struct PP_Var PP_MakeInt32(int32_t value) {
  struct PP_Var r; r.type = PP_VARTYPE_INT32; r.padding = 0; r.value.as_id = 0; r.value.as_int = value;
  return r;
}
PP_INLINE struct PP_Var PP_MakeDouble(double value) {
  /* A double fills all eight bytes, so no zeroing is needed first. */
  struct PP_Var r; r.type = PP_VARTYPE_DOUBLE; r.padding = 0; r.value.as_double = value; return r;
}
#endif
