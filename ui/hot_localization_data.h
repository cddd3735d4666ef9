#pragma once
// The launcher's localisation file ("Localization/EN.json", "CN.json", "TC.json" in the package):
// texts by key and a colour palette. Keys of the file match member names ignoring case.

#include <string>
#include <string_view>
#include <vector>

#include "ferry/platform/json.h"

namespace Framework::Inner {

struct HotLocalizationItem {
  std::string key;
  std::string value;
  void SetValue(std::string tmpValue) { value = std::move(tmpValue); }
};

struct HotColorPaletteItem {
  std::string name;
  std::string color;
};

struct HotLocalizationData {
  std::string FontName;
  float FontSizeRate = 0;
  std::vector<HotLocalizationItem> items;
  std::vector<HotColorPaletteItem> colorPalette;
};

void to_json(ferry::platform::Json& j, const HotLocalizationItem& v);
void from_json(const ferry::platform::Json& j, HotLocalizationItem& v);
void to_json(ferry::platform::Json& j, const HotColorPaletteItem& v);
void from_json(const ferry::platform::Json& j, HotColorPaletteItem& v);
void to_json(ferry::platform::Json& j, const HotLocalizationData& v);
void from_json(const ferry::platform::Json& j, HotLocalizationData& v);

// Reads a file's text; false (with the reason) when it is not such an object.
bool ReadHotLocalizationData(std::string_view text, HotLocalizationData& out, std::string* error = nullptr);

}  // namespace Framework::Inner
