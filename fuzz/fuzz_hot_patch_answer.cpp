// Any answer of the hot-patch API ends in exactly one callback.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ferry/net/hotpatch/corvel_getting_hot_patch.h"
#include "ferry/platform/log.h"

// Passes the raw bytes to ReadAnswer as text, with the success and error callbacks sharing one
// counter. It must be 1 on return, so silence, a double report or a late callback aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (ferry::platform::Log::SetConsoleEnabled(false), true);
  (void)quiet;
  int calls = 0;
  CorvelHotPatchNS::CorvelGettingHotPatch::ReadAnswer(
      std::string(reinterpret_cast<const char*>(data), size), [&](const CorvelHotPatchNS::HotPatchResp&) { ++calls; },
      [&](const CorvelHotPatchNS::ApiError&) { ++calls; });
  if (calls != 1) std::abort();
  return 0;
}
