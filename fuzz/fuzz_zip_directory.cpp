// Any bytes read as a zip archive's directory: no read outside them, and every entry it reports
// lies inside them, in order.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ferry/net/zip_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  auto entries = Framework::Inner::ReadZipDirectory(bytes);
  if (!entries) return 0;
  uint64_t previous = 0;
  for (const auto& e : *entries) {
    if (e.localHeaderOffset + e.compressedSize > size || e.localHeaderOffset < previous) std::abort();
    previous = e.localHeaderOffset;
  }
  return 0;
}
