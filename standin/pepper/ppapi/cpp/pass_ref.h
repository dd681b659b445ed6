#ifndef PPAPI_CPP_PASS_REF_H_
#define PPAPI_CPP_PASS_REF_H_
namespace pp {
// Tag: the constructor adopts the caller's reference instead of adding one.
enum PassRef { PASS_REF };
}  // namespace pp
#endif
