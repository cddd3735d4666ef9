#pragma once
// Value and callback vocabulary shared by the SDK records, the bridge and the dispatcher.
//
// Maps keep their insertion order: event data and data feeds travel to and from the SDK in the
// order the game built them or the SDK sent them. Generic values are JSON values.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ferry/platform/json.h"

namespace NimboNS {

using Json = ferry::platform::Json;
using JsonMap = Json::object_t;  // string -> generic value, ordered
using JsonList = std::vector<Json>;
using StringMap = nlohmann::ordered_map<std::string, std::string>;
using IntMap = nlohmann::ordered_map<std::string, int32_t>;
using IntStringMap = nlohmann::ordered_map<int32_t, std::string>;

// A string the SDK may receive or return as null: nullopt travels to Java as a null String.
using NString = std::optional<std::string>;

// A map already written as the compact JSON object it travels as: for event data too large to be
// held both as values and as text. Shared, never copied, on its way to Java.
struct JsonMapText {
  std::shared_ptr<const std::string> text;
};

struct NimboSDKError;

using Action = std::function<void()>;
using StringCallback = std::function<void(const std::string&)>;
using BoolCallback = std::function<void(bool)>;
using ErrorCallback = std::function<void(const NimboSDKError&)>;
template <class T>
using RecordCallback = std::function<void(const T&)>;
template <class T>
using ListCallback = std::function<void(const std::vector<T>&)>;
using StringMapCallback = std::function<void(const StringMap&)>;
using JsonMapCallback = std::function<void(const JsonMap&)>;
using IntMapCallback = std::function<void(const IntMap&)>;

}  // namespace NimboNS

// Records without fields are written as {} and read from any object.
#define NIMBO_JSON_EMPTY_RECORD(Type)                                                         \
  inline void to_json(::ferry::platform::Json& j, const Type&) { j = ::ferry::platform::Json::object(); } \
  inline void from_json(const ::ferry::platform::Json& j, Type&) {                            \
    if (!j.is_object()) throw ::nlohmann::detail::type_error::create(302, "expected an object for " #Type, &j); \
  }

namespace NimboNS {

// Why a JSON value does not fit T, or nullopt when it does (out then holds it). The words are our
// own: the JSON library's messages may quote the text, and the SDK's texts carry the session token.
template <class T>
std::optional<std::string> ReadSdkValue(const Json& j, T& out) {
  try {
    T value{};
    j.get_to(value);
    out = std::move(value);
    return std::nullopt;
  } catch (const nlohmann::json::exception& e) {
    return "does not fit its record (JSON error " + std::to_string(e.id) + ")";
  } catch (const std::exception&) {
    return "does not fit its record";
  }
}

// The same for text from the SDK: "not JSON" when it does not parse.
template <class T>
std::optional<std::string> ReadSdkText(std::string_view text, T& out) {
  auto j = ferry::platform::ParseJson(text);
  if (!j) return "is not JSON";
  return ReadSdkValue(*j, out);
}

}  // namespace NimboNS
