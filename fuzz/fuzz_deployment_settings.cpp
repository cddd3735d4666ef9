// Any settings text is read or refused with a reason; what is read can be described.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ferry/platform/deployment_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto settings =
      ferry::platform::DeploymentSettings::Parse(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (settings) {
    (void)settings->Describe();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
