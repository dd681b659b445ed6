// A small JSON value with a parser and a one-line writer, for the host's line protocol.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pphost {

// All fields exist side by side and type_ alone says which holds the value; the others keep their
// defaults, so accessors on the wrong type give false, 0, or an empty string or list.
class Json {
 public:
  enum class Type { Null, Bool, Int, Double, String, Array, Object };
  using Array = std::vector<Json>;
  using Object = std::vector<std::pair<std::string, Json>>;  // keeps the order

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool b) : type_(Type::Bool), bool_(b) {}
  Json(int i) : type_(Type::Int), int_(i) {}
  Json(int64_t i) : type_(Type::Int), int_(i) {}
  Json(double d) : type_(Type::Double), double_(d) {}
  // Without this overload a string literal would pick the bool constructor, since pointer-to-bool
  // is a standard conversion and beats the user-defined one to std::string.
  Json(const char* s) : type_(Type::String), string_(s) {}
  Json(std::string s) : type_(Type::String), string_(std::move(s)) {}
  static Json MakeArray() { Json j; j.type_ = Type::Array; return j; }
  static Json MakeObject() { Json j; j.type_ = Type::Object; return j; }

  Type type() const { return type_; }
  bool is_null() const { return type_ == Type::Null; }
  bool is_number() const { return type_ == Type::Int || type_ == Type::Double; }
  bool AsBool() const { return type_ == Type::Bool && bool_; }
  // A Double is truncated toward zero, so 2.9 gives 2 and -2.9 gives -2; other types give 0.
  int64_t AsInt() const { return type_ == Type::Int ? int_ : type_ == Type::Double ? static_cast<int64_t>(double_) : 0; }
  // Any type other than Double returns int_, which is 0 unless the value is an Int.
  double AsDouble() const { return type_ == Type::Double ? double_ : static_cast<double>(int_); }
  const std::string& AsString() const { return string_; }
  const Array& items() const { return array_; }
  const Object& members() const { return object_; }

  // Object access: a missing key gives null.
  const Json& operator[](const std::string& key) const;
  bool Has(const std::string& key) const;
  Json& Set(const std::string& key, Json value);
  Json& Push(Json value);

  std::string Dump() const;
  // Throws std::runtime_error on malformed text.
  static Json Parse(const std::string& text);

 private:
  Type type_ = Type::Null;
  bool bool_ = false;
  int64_t int_ = 0;
  double double_ = 0;
  std::string string_;
  Array array_;
  Object object_;
};

}  // namespace pphost
