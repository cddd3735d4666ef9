#pragma once
// JSON on nlohmann/json. Objects keep insertion order, so records write their keys in declared
// order. A record opts in with FERRY_JSON_RECORD(Type, field, ...) next to its definition:
// reading ignores unknown keys and leaves missing (or null) members at their defaults; a member of
// the wrong JSON type makes the whole read fail. Enumerations are written as integers.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ferry::platform {

using Json = nlohmann::ordered_json;

// Compact on one line, or indented with four blanks, one member per line. Never throws: invalid
// UTF-8 in strings is replaced.
std::string DumpJson(const Json& value, bool indented = false);

// Deepest nesting of arrays and objects that ParseJson accepts. Writing a value walks it
// recursively, so a hostile text nested a million levels deep would otherwise end the process.
inline constexpr int kMaxJsonDepth = 64;

// Parses text; on failure returns nullopt and, when asked, the parser's message. Text nested
// deeper than maxDepth fails with "nested deeper than <maxDepth> levels".
std::optional<Json> ParseJson(std::string_view text, std::string* error = nullptr, int maxDepth = kMaxJsonDepth);

// The member whose key equals key ignoring ASCII case (first in order), or null.
const Json* FindKeyIgnoreCase(const Json& object, std::string_view key);

template <class T>
std::string ToJson(const T& value, bool indented = false) {
  Json j = value;
  return DumpJson(j, indented);
}

// Reads text into out. On any failure out is left unchanged and the message is returned in error.
template <class T>
bool FromJson(std::string_view text, T& out, std::string* error = nullptr) {
  auto j = ParseJson(text, error);
  if (!j) return false;
  try {
    T value{};
    j->get_to(value);
    out = std::move(value);
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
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
