// Any text read as a configuration copy: no crash; the copy reads as the whole document read as
// JSON values reads; a copy that reads back writes back equal, as the JSON facility would write it.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "ferry/launch/hot_update_config.h"
#include "ferry/launch/launch_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Framework::Inner::HotUpdateConfig;
  using ferry::platform::Json;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  HotUpdateConfig config;
  const bool read = HotUpdateConfig::Read(input, config);
  std::optional<HotUpdateConfig> whole;
  if (auto j = ferry::platform::ParseJson(input)) {
    try {
      whole = j->get<HotUpdateConfig>();
    } catch (const nlohmann::json::exception&) {
    }
  }
  if (read != whole.has_value() || (read && !(config == *whole))) std::abort();
  if (!read) return 0;
  (void)Framework::Inner::CheckConfigPaths(config);
  const Json j = config;
  if (config.ToCompactJson() != ferry::platform::DumpJson(j) || config.ToIndentedJson() != ferry::platform::DumpJson(j, true))
    std::abort();
  for (const std::string& text : {config.ToCompactJson(), config.ToIndentedJson()}) {
    HotUpdateConfig again;
    if (!HotUpdateConfig::Read(text, again) || !(again == config)) std::abort();
  }
  return 0;
}
