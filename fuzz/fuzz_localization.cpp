// Any text read as a launcher localisation file: no crash.
#include <cstdint>
#include <string_view>

#include "ferry/ui/hot_localization_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Framework::Inner::HotLocalizationData out;
  (void)Framework::Inner::ReadHotLocalizationData(std::string_view(reinterpret_cast<const char*>(data), size), out);
  return 0;
}
