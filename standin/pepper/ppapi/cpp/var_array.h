#ifndef PPAPI_CPP_VAR_ARRAY_H_
#define PPAPI_CPP_VAR_ARRAY_H_
#include "ppapi/cpp/var.h"

namespace pp {

// PPB_VarArray;1.0. Built from a non-array it becomes null.
class VarArray : public Var {
 public:
  VarArray();
  explicit VarArray(const Var& var);
  explicit VarArray(const PP_Var& var);
  VarArray(const VarArray& other);
  virtual ~VarArray();
  VarArray& operator=(const VarArray& other);
  virtual Var& operator=(const Var& other);

  Var Get(uint32_t index) const;  // undefined past the end
  bool Set(uint32_t index, const Var& value);
  uint32_t GetLength() const;
  bool SetLength(uint32_t length);
};

}  // namespace pp
#endif
