#include "ferry/platform/json.h"

#include <algorithm>
#include <cctype>

namespace ferry::platform {

std::string DumpJson(const Json& value, bool indented) {
  return value.dump(indented ? 4 : -1, ' ', false, Json::error_handler_t::replace);
}

namespace {

struct TooDeep {};

}  // namespace

std::optional<Json> ParseJson(std::string_view text, std::string* error, int maxDepth) {
  // The callback sees the depth of every container as it opens (0 for the outermost one).
  auto bound = [maxDepth](int depth, Json::parse_event_t event, Json&) {
    if (depth >= maxDepth && (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start))
      throw TooDeep{};
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), bound);
  } catch (const TooDeep&) {
    if (error) *error = "nested deeper than " + std::to_string(maxDepth) + " levels";
    return std::nullopt;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

const Json* FindKeyIgnoreCase(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& k = it.key();
    if (k.size() == key.size() &&
        std::equal(k.begin(), k.end(), key.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return &it.value();
  }
  return nullptr;
}

}  // namespace ferry::platform
