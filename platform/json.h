#pragma once
// JSON on nlohmann/json. Objects keep insertion order, so records write their keys in declared
// order. A record opts in with FERRY_JSON_RECORD(Type, field, ...) next to its definition:
// reading ignores unknown keys and leaves missing (or null) members at their defaults; a member of
// the wrong JSON type makes the whole read fail. Enumerations are written as integers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ferry/platform/error.h"

namespace ferry::platform {

using Json = nlohmann::ordered_json;

// Compact on one line, or indented with four blanks, one member per line. Never throws: invalid
// UTF-8 in strings is replaced.
std::string DumpJson(const Json& value, bool indented = false);

// Deepest nesting of arrays and objects that ParseJson accepts. Writing a value walks it
// recursively, so a hostile text nested a million levels deep would otherwise end the process.
inline constexpr int kMaxJsonDepth = 64;

// Parses text; a failure is a parse error with the parser's message (and nlohmann's exception id
// as the raw code when it has one). Text nested deeper than maxDepth fails with "nested deeper
// than <maxDepth> levels".
Result<Json> ParseJson(std::string_view text, int maxDepth = kMaxJsonDepth);

// One step from the root towards a value: an object member's key, or a list element's index.
struct JsonStep {
  std::string_view key;  // empty for a list element
  std::size_t index = 0;
  bool element = false;
};

// Takes over the elements of the lists it picks while ParseJson reads: a list of many records is
// then never held whole as JSON values, only one element at a time.
class JsonListSink {
 public:
  virtual ~JsonListSink() = default;
  // Asked as each list opens, with the list's path from the root. True: its elements go to
  // Element as each is complete, and the list stays empty in the parsed value.
  virtual bool Streams(std::span<const JsonStep> list) = 0;
  // The element's path ends with its index in the list. Exceptions end the parse as a failure.
  virtual void Element(std::span<const JsonStep> element, Json&& value) = 0;
};

// ParseJson with a sink: the same value, errors and depth bound, minus the lists the sink takes.
Result<Json> ParseJson(std::string_view text, JsonListSink& sink, int maxDepth = kMaxJsonDepth);

// Writes text as DumpJson writes the same value, without building the value first: for records
// whose JSON form would take many times the text's size as values. Members and elements are
// written in call order; the calls must nest.
class JsonWriter {
 public:
  // A writer that only counts (measure) gives the exact length, so that the text can be written
  // into a string reserved once: growing a string of many megabytes copies it and holds both.
  explicit JsonWriter(bool indented, bool measure = false) : indented_(indented), measure_(measure) {}
  // A writer whose whole text becomes the contents of the string value that outer has begun
  // (BeginString), escaped as String would escape it: a JSON text carried inside another is then
  // written once, never held on its own. Outer measures when it does.
  JsonWriter(bool indented, JsonWriter& outer) : indented_(indented), measure_(false), outer_(&outer) {}
  void Reserve(std::size_t bytes) { out_.reserve(bytes); }
  std::size_t size() const { return measure_ ? counted_ : out_.size(); }
  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  void Key(std::string_view key);
  void String(std::string_view value);
  void Integer(int64_t value);
  // A string value whose contents an inner writer writes (see the constructor above).
  void BeginString();
  void EndString() { Put('"'); }
  std::string Take() { return std::move(out_); }

 private:
  void Open(char bracket);
  void Close(char bracket);
  void BeforeValue();
  void Escaped(std::string_view s);
  void NewLine(std::size_t depth);
  void Put(std::string_view s) {
    if (outer_) outer_->PutInString(s);
    else if (measure_) counted_ += s.size();
    else out_ += s;
  }
  // Text that is valid UTF-8 (everything a writer writes is), escaped as a string's contents.
  void PutInString(std::string_view s);
  void Put(char c) { Put(std::string_view(&c, 1)); }

  bool indented_;
  bool measure_;
  std::size_t counted_ = 0;
  bool afterKey_ = false;
  std::vector<bool> hasItems_;  // per open container
  std::string out_;
  JsonWriter* outer_ = nullptr;
};

// The member whose key equals key ignoring ASCII case (first in order), or null.
const Json* FindKeyIgnoreCase(const Json& object, std::string_view key);

template <class T>
std::string ToJson(const T& value, bool indented = false) {
  Json j = value;
  return DumpJson(j, indented);
}

// Reads text into out. On any failure out is left unchanged: a syntax error, or a value error
// with the message of the field that does not fit.
template <class T>
Result<void> FromJson(std::string_view text, T& out) {
  FERRY_TRY_ASSIGN(j, ParseJson(text));
  try {
    T value{};
    j.get_to(value);
    out = std::move(value);
    return {};
  } catch (const ::nlohmann::json::exception& e) {
    return Error::Of(ErrorCategory::Parse, ParseCode::Value, e.what(), e.id);
  } catch (const std::exception& e) {
    return Error::Of(ErrorCategory::Parse, ParseCode::Value, e.what());
  }
}

namespace json_detail {
template <class T>
void ReadMember(const Json& j, const char* key, T& member) {
  auto it = j.find(key);
  if (it != j.end() && !it->is_null()) it->get_to(member);
}
}  // namespace json_detail

}  // namespace ferry::platform

#define FERRY_JSON_TO_MEMBER(field) j[#field] = v.field;
#define FERRY_JSON_FROM_MEMBER(field) ::ferry::platform::json_detail::ReadMember(j, #field, v.field);

// Declares to_json / from_json for a record; place it in the record's namespace.
#define FERRY_JSON_RECORD(Type, ...)                                                          \
  inline void to_json(::ferry::platform::Json& j, const Type& v) {                            \
    j = ::ferry::platform::Json::object();                                                    \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(FERRY_JSON_TO_MEMBER, __VA_ARGS__))              \
  }                                                                                           \
  inline void from_json(const ::ferry::platform::Json& j, Type& v) {                          \
    if (!j.is_object()) throw ::nlohmann::detail::type_error::create(302, "expected an object for " #Type, &j); \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(FERRY_JSON_FROM_MEMBER, __VA_ARGS__))            \
  }
