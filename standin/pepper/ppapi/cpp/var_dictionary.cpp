/*
 * VarDictionary is a Var whose value is either a dictionary or null, with its operations going
 * through PPB_VarDictionary;1.0. Every operation first checks the interface and the type and
 * otherwise does nothing or returns undefined, false or a null VarArray.
 */
#include "ppapi/cpp/var_dictionary.h"

#include "ppapi/c/ppb_var_dictionary.h"
#include "ppapi/cpp/module_impl.h"

namespace pp {
namespace {

PP_DEFINE_BROWSER_INTERFACE(Dict, PPB_VarDictionary_1_0, PPB_VAR_DICTIONARY_INTERFACE_1_0)

PP_Var CopyIfDictionary(const PP_Var& var) { return var.type == PP_VARTYPE_DICTIONARY ? var : PP_MakeNull(); }

}  // namespace

VarDictionary::VarDictionary() : Var(Null()) {
  // Create hands back a new reference in place of the null; without the interface the object stays
  // null.
  if (Dict()) var_ = Dict()->Create();
}

VarDictionary::VarDictionary(const Var& var) : Var(var) {
  // The copy has already added a reference, so assigning null here releases it.
  if (!var.is_dictionary()) Var::operator=(Var(Null()));
}

// Non-dictionaries turn into null before Var adds a reference.
VarDictionary::VarDictionary(const PP_Var& var) : Var(CopyIfDictionary(var)) {}

VarDictionary::VarDictionary(const VarDictionary& other) : Var(other) {}

VarDictionary::~VarDictionary() {}

VarDictionary& VarDictionary::operator=(const VarDictionary& other) {
  Var::operator=(other);
  return *this;
}

Var& VarDictionary::operator=(const Var& other) {
  if (other.is_dictionary()) Var::operator=(other);
  else Var::operator=(Var(Null()));
  return *this;
}

Var VarDictionary::Get(const Var& key) const {
  if (!Dict() || !is_dictionary()) return Var();
  // The host returns the value with a reference, adopted here; a missing key gives undefined.
  return Var(PASS_REF, Dict()->Get(var_, key.pp_var()));
}

bool VarDictionary::Set(const Var& key, const Var& value) {
  if (!Dict() || !is_dictionary()) return false;
  // Key and value are only lent for the call.
  return PP_ToBool(Dict()->Set(var_, key.pp_var(), value.pp_var()));
}

void VarDictionary::Delete(const Var& key) {
  if (Dict() && is_dictionary()) Dict()->Delete(var_, key.pp_var());
}

bool VarDictionary::HasKey(const Var& key) const {
  if (!Dict() || !is_dictionary()) return false;
  return PP_ToBool(Dict()->HasKey(var_, key.pp_var()));
}

VarArray VarDictionary::GetKeys() const {
  if (!Dict() || !is_dictionary()) return VarArray(Var(Null()));
  // The key list is adopted; if the host returns anything other than an array, the caller gets a
  // null VarArray instead.
  Var keys(PASS_REF, Dict()->GetKeys(var_));
  return keys.is_array() ? VarArray(keys) : VarArray(Var(Null()));
}

}  // namespace pp
