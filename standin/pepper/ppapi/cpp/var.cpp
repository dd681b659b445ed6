/*
 * Var wraps a PP_Var and keeps the host reference count of its counted types through PPB_Var,
 * using version 1.2 when the host offers it, else 1.1, else 1.0. Each table is looked up once and
 * cached, and the helpers below pick the newest one present for every call. Constructors that take
 * a raw PP_Var either add a reference or adopt one (PassRef); if no PPB_Var exists at all, a
 * counted value degrades to null rather than being held without a reference. is_managed_ decides
 * whether the destructor releases, and only the DontManage constructor clears it.
 */
#include "ppapi/cpp/var.h"

#include <cstdio>
#include <cstring>

#include "ppapi/c/ppb_var.h"
#include "ppapi/cpp/module.h"
#include "ppapi/cpp/module_impl.h"

namespace pp {
namespace {

// Each accessor asks the host once on first use and returns that same answer, NULL included, ever
// after.
PP_DEFINE_BROWSER_INTERFACE(Var12, PPB_Var_1_2, PPB_VAR_INTERFACE_1_2)
PP_DEFINE_BROWSER_INTERFACE(Var11, PPB_Var_1_1, PPB_VAR_INTERFACE_1_1)
PP_DEFINE_BROWSER_INTERFACE(Var10, PPB_Var_1_0, PPB_VAR_INTERFACE_1_0)

// Slots 0, 1 and 3 are the same in all three versions.
bool AddRefVar(const PP_Var& var) {
  // Without any PPB_Var the caller gets false and replaces its value with null.
  if (Var12()) Var12()->AddRef(var);
  else if (Var11()) Var11()->AddRef(var);
  else if (Var10()) Var10()->AddRef(var);
  else return false;
  return true;
}

void ReleaseVar(const PP_Var& var) {
  if (Var12()) Var12()->Release(var);
  else if (Var11()) Var11()->Release(var);
  else if (Var10()) Var10()->Release(var);
}

PP_Var VarFromUtf8(const char* data, uint32_t len) {
  if (Var12()) return Var12()->VarFromUtf8(data, len);
  if (Var11()) return Var11()->VarFromUtf8(data, len);
  // Version 1.0 also needs the module id, taken from the live module.
  if (Var10()) return Var10()->VarFromUtf8(Module::Get()->pp_module(), data, len);
  return PP_MakeNull();
}

const char* VarToUtf8(const PP_Var& var, uint32_t* len) {
  if (Var12()) return Var12()->VarToUtf8(var, len);
  if (Var11()) return Var11()->VarToUtf8(var, len);
  if (Var10()) return Var10()->VarToUtf8(var, len);
  *len = 0;
  return nullptr;
}

// Undefined, null, bool, int32 and double are stored inline and carry no host reference; every
// later type does.
bool NeedsRefcounting(const PP_Var& var) { return var.type > PP_VARTYPE_DOUBLE; }

PP_Var StringVar(const char* data, size_t len) {
  // Longer texts than 4 GiB cannot be expressed; they become null.
  if (len > 0xFFFFFFFFu) return PP_MakeNull();
  return VarFromUtf8(data, static_cast<uint32_t>(len));
}

}  // namespace

Var::Var() : var_(PP_MakeUndefined()), is_managed_(true) {}

Var::Var(Null) : var_(PP_MakeNull()), is_managed_(true) {}

Var::Var(bool b) : var_(PP_MakeBool(PP_FromBool(b))), is_managed_(true) {}

Var::Var(int32_t i) : var_(PP_MakeInt32(i)), is_managed_(true) {}

Var::Var(double d) : var_(PP_MakeDouble(d)), is_managed_(true) {}

Var::Var(const char* utf8_str) : is_managed_(true) {
  // A NULL pointer becomes the empty string, not a null var.
  var_ = StringVar(utf8_str ? utf8_str : "", utf8_str ? std::strlen(utf8_str) : 0);
}

Var::Var(const std::string& utf8_str) : is_managed_(true) {
  var_ = StringVar(utf8_str.data(), utf8_str.size());
}

Var::Var(const pp::Resource& resource) : is_managed_(true) {
  var_ = Var12() ? Var12()->VarFromResource(resource.pp_resource()) : PP_MakeNull();
}

Var::Var(PassRef, const PP_Var& var) : var_(var), is_managed_(true) {}

// Adds this object's own reference; if no PPB_Var is found the counted value becomes null.
Var::Var(const PP_Var& var) : var_(var), is_managed_(true) {
  if (NeedsRefcounting(var_) && !AddRefVar(var_)) var_ = PP_MakeNull();
}

Var::Var(enum DontManage, const PP_Var& var) : var_(var), is_managed_(false) {}

// A copy is always managed, even of a DontManage var, so it takes and later drops a reference of
// its own.
Var::Var(const Var& other) : var_(other.var_), is_managed_(true) {
  if (NeedsRefcounting(var_) && !AddRefVar(var_)) var_ = PP_MakeNull();
}

Var::~Var() {
  // Unmanaged values were never counted here, so they are left alone.
  if (NeedsRefcounting(var_) && is_managed_) ReleaseVar(var_);
}

Var& Var::operator=(const Var& other) {
  if (this == &other) return *this;
  // Add the new reference before dropping the old one: both may be one var.
  bool old_is_managed = is_managed_;
  // After assignment the object always owns what it holds.
  is_managed_ = true;
  if (NeedsRefcounting(other.var_)) {
    if (!AddRefVar(other.var_)) {
      // If the new reference cannot be taken, the old value is still released and the object ends
      // up null.
      if (NeedsRefcounting(var_) && old_is_managed) ReleaseVar(var_);
      var_ = PP_MakeNull();
      return *this;
    }
  }
  if (NeedsRefcounting(var_) && old_is_managed) ReleaseVar(var_);
  var_ = other.var_;
  return *this;
}

bool Var::operator==(const Var& other) const {
  if (var_.type != other.var_.type) return false;
  switch (var_.type) {
    case PP_VARTYPE_UNDEFINED:
    case PP_VARTYPE_NULL:
      return true;
    case PP_VARTYPE_BOOL:
      return AsBool() == other.AsBool();
    case PP_VARTYPE_INT32:
      return AsInt() == other.AsInt();
    case PP_VARTYPE_DOUBLE:
      return AsDouble() == other.AsDouble();
    case PP_VARTYPE_STRING:
      // Equal ids settle it at once; otherwise two distinct string vars are compared by their
      // UTF-8 contents.
      return var_.value.as_id == other.var_.value.as_id || AsString() == other.AsString();
    default:
      return var_.value.as_id == other.var_.value.as_id;
  }
}

bool Var::AsBool() const { return is_bool() && PP_ToBool(var_.value.as_bool); }

int32_t Var::AsInt() const {
  if (is_int()) return var_.value.as_int;
  // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
  if (is_double()) return static_cast<int32_t>(var_.value.as_double);
  return 0;
}

double Var::AsDouble() const {
  if (is_double()) return var_.value.as_double;
  if (is_int()) return static_cast<double>(var_.value.as_int);
  return 0.0;
}

std::string Var::AsString() const {
  if (!is_string()) return std::string();
  uint32_t len = 0;
  const char* str = VarToUtf8(var_, &len);
  return str ? std::string(str, len) : std::string();
}

pp::Resource Var::AsResource() const {
  class Adopted : public pp::Resource {
   public:
    explicit Adopted(PP_Resource r) : Resource(PASS_REF, r) {}
  };
  if (!is_resource() || !Var12()) return pp::Resource();
  // The resource id the host returns is adopted without adding a reference.
  return Adopted(Var12()->VarToResource(var_));
}

std::string Var::DebugString() const {
  char buf[256];
  switch (var_.type) {
    case PP_VARTYPE_UNDEFINED: return "Var(UNDEFINED)";
    case PP_VARTYPE_NULL: return "Var(NULL)";
    case PP_VARTYPE_BOOL: return AsBool() ? "Var(true)" : "Var(false)";
    case PP_VARTYPE_INT32: std::snprintf(buf, sizeof buf, "Var(%d)", AsInt()); return buf;
    case PP_VARTYPE_DOUBLE: std::snprintf(buf, sizeof buf, "Var(%f)", AsDouble()); return buf;
    case PP_VARTYPE_STRING: {
      std::string s = AsString();
      // Long strings are cut to 29 characters plus "...", so a 40-character string shows as 32.
      if (s.size() > 32) s = s.substr(0, 29) + "...";
      return "Var<'" + s + "'>";
    }
    case PP_VARTYPE_OBJECT: return "Var(OBJECT)";
    case PP_VARTYPE_ARRAY: return "Var(ARRAY)";
    case PP_VARTYPE_DICTIONARY: return "Var(DICTIONARY)";
    case PP_VARTYPE_ARRAY_BUFFER: return "Var(ARRAY_BUFFER)";
    case PP_VARTYPE_RESOURCE: return "Var(RESOURCE)";
  }
  return "Var(?)";
}

}  // namespace pp
