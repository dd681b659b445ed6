#ifndef PPAPI_CPP_VAR_H_
#define PPAPI_CPP_VAR_H_
#include <string>

#include "ppapi/c/pp_var.h"
#include "ppapi/cpp/pass_ref.h"
#include "ppapi/cpp/resource.h"

namespace pp {

// A PP_Var holding its own reference (strings, arrays, dictionaries, resources).
// Uses PPB_Var;1.2, else 1.1, else 1.0 (resource conversions need 1.2).
class Var {
 public:
  struct Null {};
  enum DontManage { DontManage };

  Var();  // undefined
  Var(Null);
  Var(bool b);
  Var(int32_t i);
  Var(double d);
  Var(const char* utf8_str);  // NULL gives ""
  Var(const std::string& utf8_str);
  explicit Var(const pp::Resource& resource);
  Var(PassRef, const PP_Var& var);  // adopts the reference
  explicit Var(const PP_Var& var);  // adds a reference
  Var(enum DontManage, const PP_Var& var);
  Var(const Var& other);
  virtual ~Var();
  virtual Var& operator=(const Var& other);

  // Strings by content, other counted types by id.
  bool operator==(const Var& other) const;

  bool is_undefined() const { return var_.type == PP_VARTYPE_UNDEFINED; }
  bool is_null() const { return var_.type == PP_VARTYPE_NULL; }
  bool is_bool() const { return var_.type == PP_VARTYPE_BOOL; }
  bool is_string() const { return var_.type == PP_VARTYPE_STRING; }
  bool is_object() const { return var_.type == PP_VARTYPE_OBJECT; }
  bool is_array() const { return var_.type == PP_VARTYPE_ARRAY; }
  bool is_dictionary() const { return var_.type == PP_VARTYPE_DICTIONARY; }
  bool is_resource() const { return var_.type == PP_VARTYPE_RESOURCE; }
  bool is_int() const { return var_.type == PP_VARTYPE_INT32; }
  bool is_double() const { return var_.type == PP_VARTYPE_DOUBLE; }
  bool is_number() const { return is_int() || is_double(); }
  bool is_array_buffer() const { return var_.type == PP_VARTYPE_ARRAY_BUFFER; }

  bool AsBool() const;
  int32_t AsInt() const;     // a double is truncated
  double AsDouble() const;   // an int is widened
  std::string AsString() const;
  pp::Resource AsResource() const;

  const PP_Var& pp_var() const { return var_; }
  // Hands the reference out; this object becomes undefined.
  PP_Var Detach() {
    PP_Var ret = var_;
    var_ = PP_MakeUndefined();
    is_managed_ = true;
    return ret;
  }
  std::string DebugString() const;

  // Holds a PP_Var out-parameter for the host to fill; adopts it afterwards.
  class OutException {
   public:
    OutException(Var* v) : output_(v), originally_had_exception_(v && !v->is_undefined()) {  // NOLINT
      temp_ = output_ ? output_->var_ : PP_MakeUndefined();
    }
    OutException(PP_Var* v) : output_(nullptr), originally_had_exception_(false) {  // NOLINT
      temp_ = v ? *v : PP_MakeUndefined();
    }
    ~OutException() {
      if (output_ && !originally_had_exception_) *output_ = Var(PASS_REF, temp_);
    }
    PP_Var* get() { return &temp_; }

   private:
    Var* output_;
    bool originally_had_exception_;
    PP_Var temp_;
  };

 protected:
  PP_Var var_;
  bool is_managed_;

 private:
  // Prevents pointers converting to bool by accident.
  Var(void* non_scriptable_object_pointer);
};

}  // namespace pp
#endif
