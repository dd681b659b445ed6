// Vars: strings, dictionaries, arrays and resource vars with their reference
// counts; PPB_Var 1.0/1.1/1.2, PPB_VarDictionary;1.0, PPB_VarArray;1.0.
#include <map>
#include <mutex>

#include "Host.h"
#include "ppapi/c/ppb_var.h"
#include "ppapi/c/ppb_var_array.h"
#include "ppapi/c/ppb_var_dictionary.h"

namespace pphost {
namespace {

// Bound of one array's length, so a wild index cannot exhaust memory.
constexpr uint32_t kMaxArrayLength = 1u << 20;

// One entry per live counted var, keyed in the table by its id; only the member matching `type` is
// used. `refs` starts at 1, so the creator owns the var that Make returns.
struct VarObject {
  PP_VarType type;
  int64_t refs = 1;
  std::string text;                     // STRING
  std::map<std::string, PP_Var> dict;   // DICTIONARY: key text -> value
  std::vector<PP_Var> array;            // ARRAY
  PP_Resource resource = 0;             // RESOURCE
};

// Only types after DOUBLE in PP_VarType (string, object, array, dictionary and later ones) carry
// an id into the table. Undefined, null, bool, int32 and double are plain values that need no
// counting.
bool Counted(const PP_Var& v) { return v.type > PP_VARTYPE_DOUBLE; }

// Ids come from `next_id_`, which only grows, so an id is never reused. That lets Report tell a
// var that once existed (released twice or used after release) from one never issued.
class VarTable {
 public:
  // Hands out the next id and stores the object under it. The var's type is taken from the object,
  // so Find later matches on both id and type.
  PP_Var Make(VarObject object) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    int64_t id = next_id_++;
    PP_Var var;
    var.type = object.type;
    var.padding = 0;
    var.value.as_id = id;
    objects_.emplace(id, std::move(object));
    return var;
  }

  // The live object behind a counted var of `type`, else null with a report.
  VarObject* Use(const PP_Var& var, PP_VarType type, const char* function) {
    // Callers must already hold mutex(); Use and Find do not lock themselves.
    VarObject* object = Find(var, function);
    if (object && object->type != type) {
      Host::Get().Misuse("wrong var type", std::string(function) + " var " + std::to_string(var.value.as_id));
      return nullptr;
    }
    return object;
  }

  // A hit needs both the id and the var's type to match the stored object. A var whose type was
  // altered counts as unknown or released rather than being read as another kind.
  VarObject* Find(const PP_Var& var, const char* function) {
    auto found = objects_.find(var.value.as_id);
    if (found != objects_.end() && found->second.type == var.type) return &found->second;
    Report(var, "used", function);
    return nullptr;
  }

  // Non-counted vars are ignored, so callers may AddRef any value without checking its type first.
  void AddRef(const PP_Var& var, const char* function) {
    if (!Counted(var)) return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (VarObject* object = Find(var, function)) ++object->refs;
  }

  void Release(const PP_Var& var, const char* function) {
    if (!Counted(var)) return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto found = objects_.find(var.value.as_id);
    if (found == objects_.end() || found->second.type != var.type) {
      Report(var, "released", function);
      return;
    }
    // When the last reference goes, the object is moved out and erased before its children are
    // released. The recursive Release calls below then run on a table that no longer holds it,
    // under the same recursive mutex.
    if (--found->second.refs > 0) return;
    VarObject dying = std::move(found->second);
    objects_.erase(found);
    for (auto& entry : dying.dict) Release(entry.second, "dictionary value");
    for (auto& item : dying.array) Release(item, "array item");
    // Drops the resource reference that VarFromResource took when the var was made.
    if (dying.resource) Host::Get().ReleaseResource(dying.resource, "resource var");
  }

  // Counts every live object, including strings or arrays reachable only through a container.
  size_t Live() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return objects_.size();
  }

  std::recursive_mutex& mutex() { return mutex_; }

 private:
  void Report(const PP_Var& var, const char* verb, const char* function) {
    int64_t id = var.value.as_id;
    std::string detail = std::string(function) + " var " + std::to_string(id);
    // Any id in [1, next_id_) was issued once, so a miss here means it was released already. For
    // example, with next_id_ 10, id 4 reports "var released twice" from Release or "var used after
    // release" from Find, while id 12 reports "unknown var".
    if (id > 0 && id < next_id_) {
      Host::Get().Misuse(std::string("var ") + verb + (std::string(verb) == "released" ? " twice" : " after release"),
                         detail);
    } else {
      Host::Get().Misuse("unknown var", detail);
    }
  }

  std::recursive_mutex mutex_;
  std::map<int64_t, VarObject> objects_;
  int64_t next_id_ = 1;
};

VarTable& Table() {
  static VarTable table;
  return table;
}

// Accepts only well-formed UTF-8: no stray continuation bytes, no truncated sequences, no overlong
// forms, no surrogates and nothing above U+10FFFF. For example, C3 A9 gives len 2, then cp = (0x03
// << 6) | 0x29 = 0xE9, which is at least 0x80, so it passes. C0 80 decodes to 0 and is rejected as
// overlong.
bool ValidUtf8(const unsigned char* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (!len || i + len > n) return false;
    uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// A null pointer is allowed only with length 0, which gives an empty string. Invalid UTF-8 or a
// null pointer with a nonzero length yields a null var and stores nothing.
PP_Var MakeString(const char* data, uint32_t len) {
  if (len && !data) return PP_MakeNull();
  if (!ValidUtf8(reinterpret_cast<const unsigned char*>(data), len)) return PP_MakeNull();
  VarObject object;
  object.type = PP_VARTYPE_STRING;
  object.text.assign(len ? data : "", len);
  return Table().Make(std::move(object));
}

// ---- PPB_Var ----

void VarAddRef(PP_Var var) {
  Host::Get().NoteCall("PPB_Var.AddRef");
  Table().AddRef(var, "PPB_Var.AddRef");
}

void VarRelease(PP_Var var) {
  Host::Get().NoteCall("PPB_Var.Release");
  Table().Release(var, "PPB_Var.Release");
}

PP_Var VarFromUtf8(const char* data, uint32_t len) {
  Host::Get().NoteCall("PPB_Var.VarFromUtf8");
  return MakeString(data, len);
}

// The 1.0 interface takes a module; only module 1 is expected, and other values are reported but
// still served.
PP_Var VarFromUtf8Module(PP_Module module, const char* data, uint32_t len) {
  if (module != 1) Host::Get().Misuse("unknown module", "PPB_Var;1.0 VarFromUtf8 " + std::to_string(module));
  return VarFromUtf8(data, len);
}

// Not NUL-terminated; valid while the var lives.
const char* VarToUtf8(PP_Var var, uint32_t* len) {
  Host::Get().NoteCall("PPB_Var.VarToUtf8");
  // A caller may pass a null length pointer; the length is then written to a local and discarded.
  uint32_t dummy = 0;
  if (!len) len = &dummy;
  *len = 0;
  if (var.type != PP_VARTYPE_STRING) return nullptr;
  // The returned pointer points into the table's stored text. It stays valid only while the var
  // keeps a reference and, as the type comment above says, has no terminating NUL.
  std::lock_guard<std::recursive_mutex> lock(Table().mutex());
  VarObject* object = Table().Find(var, "PPB_Var.VarToUtf8");
  if (!object) return nullptr;
  *len = static_cast<uint32_t>(object->text.size());
  return object->text.c_str();
}

PP_Resource VarToResource(PP_Var var) {
  if (var.type != PP_VARTYPE_RESOURCE) return 0;
  std::lock_guard<std::recursive_mutex> lock(Table().mutex());
  VarObject* object = Table().Find(var, "PPB_Var.VarToResource");
  if (!object || !object->resource) return 0;
  // Each successful call adds a resource reference that the caller then owns, separate from the
  // one the var holds.
  Host::Get().AddRefResource(object->resource, "PPB_Var.VarToResource");
  return object->resource;
}

PP_Var VarFromResource(PP_Resource resource) {
  Host& host = Host::Get();
  host.NoteCall("PPB_Var.VarFromResource");
  if (!host.FindResource(resource)) {
    host.Misuse("unknown resource", "PPB_Var.VarFromResource " + std::to_string(resource));
    return PP_MakeNull();
  }
  // The var keeps its own reference to the resource, so the resource outlives the caller's
  // reference for as long as the var lives.
  host.AddRefResource(resource, "PPB_Var.VarFromResource");
  VarObject object;
  object.type = PP_VARTYPE_RESOURCE;
  object.resource = resource;
  return Table().Make(std::move(object));
}

const PPB_Var_1_0 var_1_0 = {&VarAddRef, &VarRelease, &VarFromUtf8Module, &VarToUtf8};
const PPB_Var_1_1 var_1_1 = {&VarAddRef, &VarRelease, &VarFromUtf8, &VarToUtf8};
const PPB_Var_1_2 var_1_2 = {&VarAddRef, &VarRelease, &VarFromUtf8, &VarToUtf8, &VarToResource, &VarFromResource};

// ---- PPB_VarDictionary;1.0 ----

// The key's text, or false for a key that is not a live string.
bool KeyText(const PP_Var& key, std::string& out, const char* function) {
  if (key.type != PP_VARTYPE_STRING) {
    Host::Get().Misuse("dictionary key is not a string", function);
    return false;
  }
  VarObject* object = Table().Find(key, function);
  if (!object) return false;
  out = object->text;
  return true;
}

PP_Var DictCreate() {
  Host::Get().NoteCall("PPB_VarDictionary.Create");
  VarObject object;
  object.type = PP_VARTYPE_DICTIONARY;
  return Table().Make(std::move(object));
}

// A found value is returned with one extra reference that the caller must release. A missing key,
// a bad dictionary or a bad key gives undefined.
PP_Var DictGet(PP_Var dict, PP_Var key) {
  Host::Get().NoteCall("PPB_VarDictionary.Get");
  std::lock_guard<std::recursive_mutex> lock(Table().mutex());
  VarObject* object = Table().Use(dict, PP_VARTYPE_DICTIONARY, "PPB_VarDictionary.Get");
  std::string text;
  if (!object || !KeyText(key, text, "PPB_VarDictionary.Get")) return PP_MakeUndefined();
  auto found = object->dict.find(text);
  if (found == object->dict.end()) return PP_MakeUndefined();
  Table().AddRef(found->second, "PPB_VarDictionary.Get");
  return found->second;
}

PP_Bool DictSet(PP_Var dict, PP_Var key, PP_Var value) {
  Host::Get().NoteCall("PPB_VarDictionary.Set");
  std::lock_guard<std::recursive_mutex> lock(Table().mutex());
  VarObject* object = Table().Use(dict, PP_VARTYPE_DICTIONARY, "PPB_VarDictionary.Set");
  std::string text;
  if (!object || !KeyText(key, text, "PPB_VarDictionary.Set")) return PP_FALSE;
  // A counted value must be live before it is stored, so a dead id never enters the dictionary.
  if (Counted(value) && !Table().Find(value, "PPB_VarDictionary.Set")) return PP_FALSE;
  // The new value is referenced before the old one is released. Setting a key to the value it
  // already holds, say with refs 1, goes to 2 and then back to 1, instead of freeing the var
  // first.
  Table().AddRef(value, "PPB_VarDictionary.Set");
  auto found = object->dict.find(text);
  if (found != object->dict.end()) {
    PP_Var old = found->second;
    found->second = value;
    Table().Release(old, "PPB_VarDictionary.Set");
  } else {
    object->dict.emplace(text, value);
  }
  return PP_TRUE;
}

void DictDelete(PP_Var dict, PP_Var key) {
  Host::Get().NoteCall("PPB_VarDictionary.Delete");
  std::lock_guard<std::recursive_mutex> lock(Table().mutex());
  VarObject* object = Table().Use(dict, PP_VARTYPE_DICTIONARY, "PPB_VarDictionary.Delete");
  std::string text;
  if (!object || !KeyText(key, text, "PPB_VarDictionary.Delete")) return;
  auto found = object->dict.find(text);
  if (found == object->dict.end()) return;
  PP_Var old = found->second;
  // The entry is erased before the Release, so anything freed in a cascade no longer sees it in
  // this dictionary.
  object->dict.erase(found);
  Table().Release(old, "PPB_VarDictionary.Delete");
}

PP_Bool DictHasKey(PP_Var dict, PP_Var key) {
  Host::Get().NoteCall("PPB_VarDictionary.HasKey");
  std::lock_guard<std::recursive_mutex> lock(Table().mutex());
  VarObject* object = Table().Use(dict, PP_VARTYPE_DICTIONARY, "PPB_VarDictionary.HasKey");
  std::string text;
  if (!object || !KeyText(key, text, "PPB_VarDictionary.HasKey")) return PP_FALSE;
  return object->dict.count(text) ? PP_TRUE : PP_FALSE;
}

// Keys are copied out first, then turned into fresh string vars. Each string's single reference is
// owned by the returned array, and the order is the map's sorted byte order of the keys.
PP_Var DictGetKeys(PP_Var dict) {
  Host::Get().NoteCall("PPB_VarDictionary.GetKeys");
  std::lock_guard<std::recursive_mutex> lock(Table().mutex());
  VarObject* object = Table().Use(dict, PP_VARTYPE_DICTIONARY, "PPB_VarDictionary.GetKeys");
  if (!object) return PP_MakeNull();
  std::vector<std::string> keys;
  for (const auto& entry : object->dict) keys.push_back(entry.first);
  VarObject array;
  array.type = PP_VARTYPE_ARRAY;
  for (const std::string& k : keys) array.array.push_back(MakeString(k.data(), static_cast<uint32_t>(k.size())));
  return Table().Make(std::move(array));
}

const PPB_VarDictionary_1_0 dictionary_1_0 = {&DictCreate, &DictGet, &DictSet, &DictDelete, &DictHasKey, &DictGetKeys};

// ---- PPB_VarArray;1.0 ----

PP_Var ArrayCreate() {
  Host::Get().NoteCall("PPB_VarArray.Create");
  VarObject object;
  object.type = PP_VARTYPE_ARRAY;
  return Table().Make(std::move(object));
}

// The same rules as DictGet apply: an out-of-range index gives undefined, and a hit carries an
// extra reference for the caller.
PP_Var ArrayGet(PP_Var array, uint32_t index) {
  Host::Get().NoteCall("PPB_VarArray.Get");
  std::lock_guard<std::recursive_mutex> lock(Table().mutex());
  VarObject* object = Table().Use(array, PP_VARTYPE_ARRAY, "PPB_VarArray.Get");
  if (!object || index >= object->array.size()) return PP_MakeUndefined();
  Table().AddRef(object->array[index], "PPB_VarArray.Get");
  return object->array[index];
}

PP_Bool ArraySetLength(PP_Var array, uint32_t length);

PP_Bool ArraySet(PP_Var array, uint32_t index, PP_Var value) {
  Host::Get().NoteCall("PPB_VarArray.Set");
  std::lock_guard<std::recursive_mutex> lock(Table().mutex());
  VarObject* object = Table().Use(array, PP_VARTYPE_ARRAY, "PPB_VarArray.Set");
  // Indices at or above kMaxArrayLength (1048576) are refused before any resize happens.
  if (!object || index >= kMaxArrayLength) return PP_FALSE;
  if (Counted(value) && !Table().Find(value, "PPB_VarArray.Set")) return PP_FALSE;
  // Writing past the end grows the array and fills the gap with undefined. For example, index 5 on
  // an empty array gives length 6, with items 0 to 4 undefined.
  if (index >= object->array.size()) object->array.resize(index + 1, PP_MakeUndefined());
  Table().AddRef(value, "PPB_VarArray.Set");
  PP_Var old = object->array[index];
  object->array[index] = value;
  Table().Release(old, "PPB_VarArray.Set");
  return PP_TRUE;
}

uint32_t ArrayGetLength(PP_Var array) {
  Host::Get().NoteCall("PPB_VarArray.GetLength");
  std::lock_guard<std::recursive_mutex> lock(Table().mutex());
  VarObject* object = Table().Use(array, PP_VARTYPE_ARRAY, "PPB_VarArray.GetLength");
  return object ? static_cast<uint32_t>(object->array.size()) : 0;
}

PP_Bool ArraySetLength(PP_Var array, uint32_t length) {
  Host::Get().NoteCall("PPB_VarArray.SetLength");
  std::lock_guard<std::recursive_mutex> lock(Table().mutex());
  VarObject* object = Table().Use(array, PP_VARTYPE_ARRAY, "PPB_VarArray.SetLength");
  if (!object || length > kMaxArrayLength) return PP_FALSE;
  std::vector<PP_Var> dropped;
  // Items cut off by a shrink are copied aside and released only after the resize. Any releases
  // they cascade into therefore see the array already at its new length.
  if (length < object->array.size()) dropped.assign(object->array.begin() + length, object->array.end());
  object->array.resize(length, PP_MakeUndefined());
  for (const PP_Var& v : dropped) Table().Release(v, "PPB_VarArray.SetLength");
  return PP_TRUE;
}

const PPB_VarArray_1_0 array_1_0 = {&ArrayCreate, &ArrayGet, &ArraySet, &ArrayGetLength, &ArraySetLength};

// `path` holds the ids of the containers currently being walked; meeting one of them again is
// reported as a cycle. Plain values are converted without touching the table. An object var is
// refused, and a resource becomes {"resource": id}.
bool ToJson(const PP_Var& var, Json& out, std::string& error, std::vector<int64_t>& path) {
  switch (var.type) {
    case PP_VARTYPE_UNDEFINED:
    case PP_VARTYPE_NULL: out = Json(); return true;
    case PP_VARTYPE_BOOL: out = Json(var.value.as_bool == PP_TRUE); return true;
    case PP_VARTYPE_INT32: out = Json(var.value.as_int); return true;
    case PP_VARTYPE_DOUBLE: out = Json(var.value.as_double); return true;
    case PP_VARTYPE_OBJECT: error = "object var"; return false;
    default: break;
  }
  for (int64_t id : path)
    if (id == var.value.as_id) {
      error = "cycle";
      return false;
    }
  // Misuse found here is labelled as PostMessage, since the walk is driven by a posted message.
  VarObject* object = Table().Find(var, "PPB_Messaging.PostMessage");
  if (!object) {
    error = "released or unknown var";
    return false;
  }
  switch (var.type) {
    case PP_VARTYPE_STRING: out = Json(object->text); return true;
    case PP_VARTYPE_RESOURCE: {
      out = Json::MakeObject();
      out.Set("resource", static_cast<int64_t>(object->resource));
      return true;
    }
    case PP_VARTYPE_DICTIONARY: {
      path.push_back(var.value.as_id);
      out = Json::MakeObject();
      for (const auto& [key, value] : object->dict) {
        Json member;
        if (!ToJson(value, member, error, path)) return false;
        out.Set(key, std::move(member));
      }
      path.pop_back();
      return true;
    }
    case PP_VARTYPE_ARRAY: {
      path.push_back(var.value.as_id);
      out = Json::MakeArray();
      for (const PP_Var& item : object->array) {
        Json member;
        if (!ToJson(item, member, error, path)) return false;
        out.Push(std::move(member));
      }
      path.pop_back();
      return true;
    }
    default: error = "unsupported var type"; return false;
  }
}

}  // namespace

// Each counted var made here starts with one reference. Children are owned by the array or
// dictionary that holds them, and the top var is owned by the caller.
PP_Var VarFromJson(const Json& value) {
  switch (value.type()) {
    case Json::Type::Null: return PP_MakeNull();
    case Json::Type::Bool: return PP_MakeBool(value.AsBool() ? PP_TRUE : PP_FALSE);
    case Json::Type::Int: {
      int64_t i = value.AsInt();
      // JSON integers that fit in int32 stay integers; larger ones such as 3000000000 become
      // doubles.
      if (i >= INT32_MIN && i <= INT32_MAX) return PP_MakeInt32(static_cast<int32_t>(i));
      return PP_MakeDouble(static_cast<double>(i));
    }
    case Json::Type::Double: return PP_MakeDouble(value.AsDouble());
    case Json::Type::String:
      return MakeString(value.AsString().data(), static_cast<uint32_t>(value.AsString().size()));
    case Json::Type::Array: {
      VarObject object;
      object.type = PP_VARTYPE_ARRAY;
      for (const Json& item : value.items()) object.array.push_back(VarFromJson(item));
      return Table().Make(std::move(object));
    }
    case Json::Type::Object: {
      VarObject object;
      object.type = PP_VARTYPE_DICTIONARY;
      for (const auto& [key, member] : value.members()) {
        auto found = object.dict.find(key);
        // If the member list repeats a key, the earlier var is released and the last value wins.
        if (found != object.dict.end()) Table().Release(found->second, "message");
        object.dict[key] = VarFromJson(member);
      }
      return Table().Make(std::move(object));
    }
  }
  return PP_MakeUndefined();
}

// The table lock is held for the whole walk, so no var can be released halfway through a
// conversion.
bool VarToJson(const PP_Var& var, Json& out, std::string& error) {
  std::lock_guard<std::recursive_mutex> lock(Table().mutex());
  std::vector<int64_t> path;
  return ToJson(var, out, error, path);
}

void ReleaseVar(const PP_Var& var) { Table().Release(var, "host"); }

size_t LiveVars() { return Table().Live(); }

// Each interface name maps to a fixed function table. Only the 1.0 Var table routes VarFromUtf8
// through the module check, and only 1.2 adds the resource conversions.
void RegisterVarInterfaces(Host& host) {
  host.RegisterInterface(PPB_VAR_INTERFACE_1_0, &var_1_0);
  host.RegisterInterface(PPB_VAR_INTERFACE_1_1, &var_1_1);
  host.RegisterInterface(PPB_VAR_INTERFACE_1_2, &var_1_2);
  host.RegisterInterface(PPB_VAR_DICTIONARY_INTERFACE_1_0, &dictionary_1_0);
  host.RegisterInterface(PPB_VAR_ARRAY_INTERFACE_1_0, &array_1_0);
}

}  // namespace pphost
