#pragma once
// What the zip callbacks see of one archive entry.

#include <cstdint>
#include <ctime>
#include <string>

namespace Framework::Inner {

struct ZipEntry {
  std::string Name;          // path inside the archive, "/" separated, UTF-8; folders end in "/"
  int64_t Size = 0;          // uncompressed size in bytes (0 for folders, and when the archive omits it)
  std::time_t DateTime = 0;  // modification time
  bool IsDirectory = false;
  bool IsSymlink = false;
};

}  // namespace Framework::Inner
