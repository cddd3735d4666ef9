#include "platform/disk_space.h"

#include <sys/statvfs.h>

namespace ferry::platform {

std::optional<int64_t> FreeDiskSpaceMegabytes(const std::string& path) {
  struct statvfs st {};
  if (statvfs(path.c_str(), &st) != 0) return std::nullopt;
  // f_bavail, not f_bfree: blocks reserved for the superuser are not ours to fill.
  unsigned long long bytes = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
  return static_cast<int64_t>(bytes >> 20);
}

}  // namespace ferry::platform
