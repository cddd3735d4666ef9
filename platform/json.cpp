#include "ferry/platform/json.h"

#include <algorithm>
#include <cctype>

namespace ferry::platform {

std::string DumpJson(const Json& value, bool indented) {
  return value.dump(indented ? 4 : -1, ' ', false, Json::error_handler_t::replace);
}

namespace {

struct TooDeep {};

// Builds the value as the plain parser does and refuses containers nested too deep as they
// open. (The parser's own callback form would do, but it looks through the whole enclosing
// container each time one closes: quadratic in a list of thousands of objects.)
class DepthBoundBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;

 public:
  DepthBoundBuilder(Json& result, int maxDepth) : Base(result, true), maxDepth_(maxDepth) {}

  bool start_object(std::size_t size) {
    Open();
    return Base::start_object(size);
  }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool start_array(std::size_t size) {
    Open();
    return Base::start_array(size);
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }

 private:
  void Open() {
    if (++depth_ > maxDepth_) throw TooDeep{};
  }

  int maxDepth_;
  int depth_ = 0;
};

}  // namespace

std::optional<Json> ParseJson(std::string_view text, std::string* error, int maxDepth) {
  try {
    Json result;
    DepthBoundBuilder builder(result, maxDepth);
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
      if (error) *error = "not JSON";
      return std::nullopt;
    }
    return result;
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
