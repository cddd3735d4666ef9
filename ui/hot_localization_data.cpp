/*
 * Converts the localisation structs to and from JSON. The from_json functions go through
 * ReadIgnoringCase for each member, and reading the two lists calls the item versions in turn;
 * ReadHotLocalizationData starts the whole read from text.
 */
#include "ferry/ui/hot_localization_data.h"

namespace Framework::Inner {

using ferry::platform::FindKeyIgnoreCase;
using ferry::platform::Json;

namespace {
// A missing or null key leaves the member as it was: {"fontname": "A"} read into a fresh
// HotLocalizationData sets FontName and keeps FontSizeRate at 0. Anything but an object throws.
template <class T>
void ReadIgnoringCase(const Json& j, const char* key, T& member) {
  if (!j.is_object()) throw std::invalid_argument("expected an object");
  if (const Json* v = FindKeyIgnoreCase(j, key); v && !v->is_null()) v->get_to(member);
}
}  // namespace

void to_json(Json& j, const HotLocalizationItem& v) { j = Json{{"key", v.key}, {"value", v.value}}; }
void from_json(const Json& j, HotLocalizationItem& v) {
  ReadIgnoringCase(j, "key", v.key);
  ReadIgnoringCase(j, "value", v.value);
}
void to_json(Json& j, const HotColorPaletteItem& v) { j = Json{{"name", v.name}, {"color", v.color}}; }
void from_json(const Json& j, HotColorPaletteItem& v) {
  ReadIgnoringCase(j, "name", v.name);
  ReadIgnoringCase(j, "color", v.color);
}
void to_json(Json& j, const HotLocalizationData& v) {
  j = Json{{"FontName", v.FontName}, {"FontSizeRate", v.FontSizeRate}, {"items", v.items},
           {"colorPalette", v.colorPalette}};
}
void from_json(const Json& j, HotLocalizationData& v) {
  ReadIgnoringCase(j, "FontName", v.FontName);
  ReadIgnoringCase(j, "FontSizeRate", v.FontSizeRate);
  ReadIgnoringCase(j, "items", v.items);
  ReadIgnoringCase(j, "colorPalette", v.colorPalette);
}

// error may be null when the caller does not need the reason.
bool ReadHotLocalizationData(std::string_view text, HotLocalizationData& out, std::string* error) {
  auto read = ferry::platform::FromJson(text, out);
  if (!read && error) *error = read.error().text;
  return read.ok();
}

}  // namespace Framework::Inner
