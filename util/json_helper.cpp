/*
 * Holds the two non-template JSON steps, to text and from text, on which the ToJson and FromJson
 * templates rest.
 */
#include "ferry/util/json_helper.h"

namespace Framework::Inner {

std::string JsonHelper::Dump(const ferry::platform::Json& value) { return ferry::platform::DumpJson(value); }

ferry::platform::Json JsonHelper::Parse(std::string_view json) {
  return ferry::platform::Json::parse(json.begin(), json.end());
}

}  // namespace Framework::Inner
