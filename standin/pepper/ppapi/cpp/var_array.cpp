/*
 * VarArray is a Var whose value is either an array or null, with element access going through
 * PPB_VarArray;1.0. Every accessor checks both the interface and the type first and falls back to
 * undefined, false or 0.
 */
#include "ppapi/cpp/var_array.h"

#include "ppapi/c/ppb_var_array.h"
#include "ppapi/cpp/module_impl.h"

namespace pp {
namespace {

PP_DEFINE_BROWSER_INTERFACE(Array, PPB_VarArray_1_0, PPB_VAR_ARRAY_INTERFACE_1_0)

PP_Var CopyIfArray(const PP_Var& var) { return var.type == PP_VARTYPE_ARRAY ? var : PP_MakeNull(); }

}  // namespace

VarArray::VarArray() : Var(Null()) {
  // Create returns a fresh reference that replaces the null; without the interface the object
  // stays null.
  if (Array()) var_ = Array()->Create();
}

VarArray::VarArray(const Var& var) : Var(var) {
  // The copy already holds a reference, so reassigning null releases it properly.
  if (!var.is_array()) Var::operator=(Var(Null()));
}

// Non-arrays become null before Var adds a reference, so only arrays are ever counted.
VarArray::VarArray(const PP_Var& var) : Var(CopyIfArray(var)) {}

VarArray::VarArray(const VarArray& other) : Var(other) {}

VarArray::~VarArray() {}

VarArray& VarArray::operator=(const VarArray& other) {
  Var::operator=(other);
  return *this;
}

Var& VarArray::operator=(const Var& other) {
  if (other.is_array()) Var::operator=(other);
  else Var::operator=(Var(Null()));
  return *this;
}

Var VarArray::Get(uint32_t index) const {
  if (!Array() || !is_array()) return Var();
  // The element comes back with a reference that the returned Var adopts.
  return Var(PASS_REF, Array()->Get(var_, index));
}

bool VarArray::Set(uint32_t index, const Var& value) {
  if (!Array() || !is_array()) return false;
  // The value is only lent; the host takes its own reference if it stores it.
  return PP_ToBool(Array()->Set(var_, index, value.pp_var()));
}

uint32_t VarArray::GetLength() const {
  if (!Array() || !is_array()) return 0;
  return Array()->GetLength(var_);
}

bool VarArray::SetLength(uint32_t length) {
  if (!Array() || !is_array()) return false;
  return PP_ToBool(Array()->SetLength(var_, length));
}

}  // namespace pp
