// Any settings text is read or refused with a reason; what is read can be described.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ferry/platform/deployment_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto settings = ferry::platform::DeploymentSettings::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (settings) {
    (void)settings->Describe();
  } else if (settings.error().text.empty()) {
    std::abort();
  }
  return 0;
}
