// Any DNS-over-HTTPS answer is read to one address or one failure text, without a crash. The
// reader is internal to the resolver, so its file is compiled into this target.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/dns_resolve_util.cpp"  // NOLINT: reaches the answer reader in its unnamed namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (ferry::platform::Log::SetConsoleEnabled(false), true);
  (void)quiet;
  auto outcome = Framework::Inner::ReadDnsAnswer(std::string(reinterpret_cast<const char*>(data), size));
  if (const auto* text = std::get_if<std::string>(&outcome); text && text->empty()) std::abort();
  return 0;
}
