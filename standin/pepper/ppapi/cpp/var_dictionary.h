#ifndef PPAPI_CPP_VAR_DICTIONARY_H_
#define PPAPI_CPP_VAR_DICTIONARY_H_
#include "ppapi/cpp/var.h"
#include "ppapi/cpp/var_array.h"

namespace pp {

// PPB_VarDictionary;1.0. Built from a non-dictionary it becomes null.
class VarDictionary : public Var {
 public:
  VarDictionary();
  explicit VarDictionary(const Var& var);
  explicit VarDictionary(const PP_Var& var);
  VarDictionary(const VarDictionary& other);
  virtual ~VarDictionary();
  VarDictionary& operator=(const VarDictionary& other);
  virtual Var& operator=(const Var& other);

  Var Get(const Var& key) const;  // undefined for a missing key
  bool Set(const Var& key, const Var& value);
  void Delete(const Var& key);
  bool HasKey(const Var& key) const;
  VarArray GetKeys() const;
};

}  // namespace pp
#endif
