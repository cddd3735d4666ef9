#pragma once
// MD5 digest of a file as 32 lower-case hexadecimal digits. The file is opened read-only without
// any lock, so files that others hold open (even for writing) can be hashed.

#include <optional>
#include <string>

namespace Framework::Inner {

class MD5 {
 public:
  // Throws std::system_error (missing file, read failure); the message names the path.
  static std::string GetMD5HashFromFile(const std::string& filePath);
  // The same without exceptions: nullopt and, when asked, the error text.
  static std::optional<std::string> TryGetMD5HashFromFile(const std::string& filePath,
                                                          std::string* error = nullptr);
};

}  // namespace Framework::Inner
