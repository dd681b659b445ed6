/*
 * Reads JSON text into Json values and writes them back as compact single-line text. Json::Parse
 * runs a recursive-descent Parser that walks the text by offset, building containers through
 * MakeObject/MakeArray and Set/Push, and throws std::runtime_error naming the offset of the first
 * problem. Json::Dump goes the other way: DumpValue recurses over items() and members() in their
 * stored order and escapes strings through DumpString.
 */
#include "Json.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace pphost {
namespace {

const Json kNull;

// Encodes one code point as 1 to 4 UTF-8 bytes chosen by range; for example 0xE9 becomes 0xC3 0xA9
// (0xC0|3, then 0x80|0x29).
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void DumpString(std::string& out, const std::string& s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void DumpValue(std::string& out, const Json& j) {
  switch (j.type()) {
    case Json::Type::Null: out += "null"; break;
    case Json::Type::Bool: out += j.AsBool() ? "true" : "false"; break;
    case Json::Type::Int: out += std::to_string(j.AsInt()); break;
    case Json::Type::Double: {
      double d = j.AsDouble();
      // JSON has no NaN or infinity, so these are written as null and read back as null.
      if (!std::isfinite(d)) { out += "null"; break; }
      char buf[40];
      // Seventeen significant digits let the double read back to the same value; 3.0 prints as "3"
      // and the check below makes it "3.0", while "1e+20" already has an exponent.
      std::snprintf(buf, sizeof buf, "%.17g", d);
      std::string s = buf;
      // Keep doubles recognisable as such on the reading side.
      if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
      out += s;
      break;
    }
    case Json::Type::String: DumpString(out, j.AsString()); break;
    case Json::Type::Array: {
      out += '[';
      bool first = true;
      for (const Json& item : j.items()) {
        if (!first) out += ',';
        first = false;
        DumpValue(out, item);
      }
      out += ']';
      break;
    }
    case Json::Type::Object: {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : j.members()) {
        if (!first) out += ',';
        first = false;
        DumpString(out, key);
        out += ':';
        DumpValue(out, value);
      }
      out += '}';
      break;
    }
  }
}

// Holds a reference to the text, so it must not outlive the string given to Json::Parse; pos_ only
// moves forward, and each method leaves it just past what it consumed.
class Parser {
 public:
  explicit Parser(const std::string& text) : s_(text) {}

  // A document is exactly one value plus whitespace: "1 2" fails with trailing characters at
  // offset 2.
  Json ParseDocument() {
    Json value = ParseValue(0);
    SkipSpace();
    if (pos_ != s_.size()) Fail("trailing characters");
    return value;
  }

 private:
  static constexpr int kMaxDepth = 64;

  [[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string(what) + " at offset " + std::to_string(pos_));
  }
  void SkipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n')) ++pos_;
  }
  // compare on a tail shorter than the word is a mismatch, so "tru" at the end of input is simply
  // no match; "truex" consumes "true" and the x fails later in the caller.
  bool Consume(const char* word) {
    size_t n = std::char_traits<char>::length(word);
    if (s_.compare(pos_, n, word) != 0) return false;
    pos_ += n;
    return true;
  }
  // depth counts the containers above this value; failing past 64 bounds the recursion and so the
  // stack.
  Json ParseValue(int depth) {
    if (depth > kMaxDepth) Fail("nesting too deep");
    SkipSpace();
    if (pos_ >= s_.size()) Fail("unexpected end");
    char c = s_[pos_];
    if (c == '{') return ParseObject(depth);
    if (c == '[') return ParseArray(depth);
    if (c == '"') return Json(ParseString());
    if (Consume("true")) return Json(true);
    if (Consume("false")) return Json(false);
    if (Consume("null")) return Json();
    if (c == '-' || (c >= '0' && c <= '9')) return ParseNumber();
    Fail("unexpected character");
  }
  Json ParseObject(int depth) {
    Json obj = Json::MakeObject();
    ++pos_;
    SkipSpace();
    if (pos_ < s_.size() && s_[pos_] == '}') { ++pos_; return obj; }
    for (;;) {
      SkipSpace();
      if (pos_ >= s_.size() || s_[pos_] != '"') Fail("expected a key");
      std::string key = ParseString();
      SkipSpace();
      if (pos_ >= s_.size() || s_[pos_] != ':') Fail("expected ':'");
      ++pos_;
      // Set replaces an earlier member with the same key, so in {"a":1,"a":2} the 2 wins, kept at
      // the first key's position.
      obj.Set(key, ParseValue(depth + 1));
      SkipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') { ++pos_; continue; }
      if (pos_ < s_.size() && s_[pos_] == '}') { ++pos_; return obj; }
      Fail("expected ',' or '}'");
    }
  }
  Json ParseArray(int depth) {
    Json arr = Json::MakeArray();
    ++pos_;
    SkipSpace();
    if (pos_ < s_.size() && s_[pos_] == ']') { ++pos_; return arr; }
    for (;;) {
      // A trailing comma, as in [1,], reaches ParseValue with ']' and fails as an unexpected
      // character.
      arr.Push(ParseValue(depth + 1));
      SkipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') { ++pos_; continue; }
      if (pos_ < s_.size() && s_[pos_] == ']') { ++pos_; return arr; }
      Fail("expected ',' or ']'");
    }
  }
  uint32_t ParseHex4() {
    if (pos_ + 4 > s_.size()) Fail("short \\u escape");
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      char h = s_[pos_++];
      v <<= 4;
      if (h >= '0' && h <= '9') v |= h - '0';
      else if (h >= 'a' && h <= 'f') v |= h - 'a' + 10;
      else if (h >= 'A' && h <= 'F') v |= h - 'A' + 10;
      else Fail("bad \\u escape");
    }
    return v;
  }
  // Called with pos_ on the opening quote; raw bytes, including control characters, are copied as
  // they are and only backslash escapes are decoded.
  std::string ParseString() {
    std::string out;
    ++pos_;
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      if (c == '"') return out;
      if (c != '\\') { out += c; continue; }
      if (pos_ >= s_.size()) break;
      char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp = ParseHex4();
          if (cp >= 0xD800 && cp < 0xDC00 && s_.compare(pos_, 2, "\\u") == 0) {
            pos_ += 2;
            uint32_t low = ParseHex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail("bad surrogate pair");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, cp);
          break;
        }
        default: Fail("bad escape");
      }
    }
    Fail("unterminated string");
  }
  // Gathers sign, digit, dot and exponent characters loosely and lets strtoll/strtod judge them:
  // "12" becomes Int, "1.5" Double, an integer beyond int64_t sets ERANGE and becomes a Double,
  // and "1-2" fails as a bad number.
  Json ParseNumber() {
    size_t start = pos_;
    if (s_[pos_] == '-') ++pos_;
    bool integral = true;
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c >= '0' && c <= '9') { ++pos_; continue; }
      if (c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-') { integral = false; ++pos_; continue; }
      break;
    }
    std::string text = s_.substr(start, pos_ - start);
    char* end = nullptr;
    if (integral) {
      errno = 0;
      long long v = std::strtoll(text.c_str(), &end, 10);
      if (*end == 0 && errno == 0) return Json(static_cast<int64_t>(v));
    }
    double d = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != 0) Fail("bad number");
    return Json(d);
  }

  const std::string& s_;
  size_t pos_ = 0;
};

}  // namespace

// Linear search returning the first member with the key; a missing key or a non-object, whose
// object_ is empty, gives kNull.
const Json& Json::operator[](const std::string& key) const {
  for (const auto& [k, v] : object_)
    if (k == key) return v;
  return kNull;
}

bool Json::Has(const std::string& key) const {
  for (const auto& member : object_)
    if (member.first == key) return true;
  return false;
}

// Makes the value an object whatever it was; an existing key keeps its position and a new one goes
// at the end.
Json& Json::Set(const std::string& key, Json value) {
  type_ = Type::Object;
  for (auto& member : object_)
    if (member.first == key) { member.second = std::move(value); return *this; }
  object_.emplace_back(key, std::move(value));
  return *this;
}

Json& Json::Push(Json value) {
  type_ = Type::Array;
  array_.push_back(std::move(value));
  return *this;
}

std::string Json::Dump() const {
  std::string out;
  DumpValue(out, *this);
  return out;
}

Json Json::Parse(const std::string& text) { return Parser(text).ParseDocument(); }

}  // namespace pphost
