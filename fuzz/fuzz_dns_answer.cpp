// Any DNS-over-HTTPS answer is read to one IPv4 address or one failure text, without a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ferry/net/dns_resolve_util.h"
#include "ferry/platform/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (ferry::platform::Log::SetConsoleEnabled(false), true);
  (void)quiet;
  auto outcome = Framework::Inner::ReadDnsAnswer(std::string(reinterpret_cast<const char*>(data), size));
  if (!outcome && outcome.error().text.empty()) std::abort();
  // An address goes into a URL without brackets, so only IPv4 may come out.
  if (outcome && outcome->family() != ferry::platform::net::IPAddress::Family::V4) std::abort();
  return 0;
}
