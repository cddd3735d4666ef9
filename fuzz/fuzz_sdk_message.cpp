// Any payload of any SDK message is delivered or rejected without a crash. The first byte picks
// the message, the rest is its payload.
#include <cstdint>
#include <string>
#include <vector>

#include "ferry/platform/log.h"
#include "ferry/sdk/bridge/nimbo_callback_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using NimboNS::NimboCallbackManager;
  static const std::vector<std::string> names = [] {
    ferry::platform::Log::SetConsoleEnabled(false);
    return NimboCallbackManager::MessageNames();
  }();
  if (size == 0 || names.empty()) return 0;
  const std::string& name = names[data[0] % names.size()];
  NimboCallbackManager::Dispatch(name, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  return 0;
}
