// Any text read as a configuration copy: no crash, and a copy that reads back writes back equal.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ferry/launch/hot_update_config.h"
#include "ferry/launch/launch_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Framework::Inner::HotUpdateConfig;
  HotUpdateConfig config;
  if (!HotUpdateConfig::Read(std::string_view(reinterpret_cast<const char*>(data), size), config)) return 0;
  (void)Framework::Inner::CheckConfigPaths(config);
  for (const std::string& text : {config.ToCompactJson(), config.ToIndentedJson()}) {
    HotUpdateConfig again;
    if (!HotUpdateConfig::Read(text, again) || !(again == config)) std::abort();
  }
  return 0;
}
