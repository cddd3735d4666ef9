#pragma once
// One-call JSON for the game's code: any record with to_json / from_json (FERRY_JSON_RECORD)
// goes to compact text and back. Unlike the launcher's readers, FromJson is a plain synchronous
// call, so a reader error reaches the caller as the reader's own exception
// (nlohmann::json::parse_error for bad text, type_error for a value of the wrong shape).

#include <string>
#include <string_view>

#include "ferry/platform/component.h"
#include "ferry/platform/json.h"

namespace Framework::Inner {

class JsonHelper : public ferry::platform::Component {
 public:
  template <class T>
  static std::string ToJson(const T& obj) {
    return Dump(ferry::platform::Json(obj));
  }

  template <class T>
  static T FromJson(std::string_view json) {
    return Parse(json).template get<T>();
  }

  // Compact, member names as declared.
  static std::string Dump(const ferry::platform::Json& value);
  // Throws nlohmann::json::parse_error when the text is not JSON.
  static ferry::platform::Json Parse(std::string_view json);
};

}  // namespace Framework::Inner
