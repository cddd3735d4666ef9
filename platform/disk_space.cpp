#include "ferry/platform/disk_space.h"

#include <sys/statvfs.h>

#include <atomic>

namespace ferry::platform {

namespace {
constexpr int64_t kNoOverride = -1;
std::atomic<int64_t> overrideMegabytes{kNoOverride};
}  // namespace

void SetFreeDiskSpaceForTesting(int64_t megabytes) { overrideMegabytes = megabytes < 0 ? 0 : megabytes; }
void ResetFreeDiskSpaceForTesting() { overrideMegabytes = kNoOverride; }

std::optional<int64_t> FreeDiskSpaceMegabytes(const std::string& path) {
  if (int64_t fake = overrideMegabytes.load(); fake != kNoOverride) return fake;
  struct statvfs st {};
  if (statvfs(path.c_str(), &st) != 0) return std::nullopt;
  // f_bavail, not f_bfree: blocks reserved for the superuser are not ours to fill.
  unsigned long long bytes = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
  return static_cast<int64_t>(bytes >> 20);
}

}  // namespace ferry::platform
