#pragma once
// MD5 digest of a file as 32 lower-case hexadecimal digits. The file is opened read-only without
// any lock, so files that others hold open (even for writing) can be hashed.

#include <memory>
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

  // Hashes file after file on one thread, keeping its read buffer and digest state between files
  // (a worker verifying thousands of small files would otherwise spend more on setup than on
  // hashing). One instance per thread.
  class FileHasher {
   public:
    enum class Outcome { Hashed, Missing, Unreadable };
    FileHasher();
    ~FileHasher();
    FileHasher(const FileHasher&) = delete;
    FileHasher& operator=(const FileHasher&) = delete;

    // Missing: nothing, or no regular file, at the path. The digest is set only when Hashed;
    // the error text, when asked, otherwise.
    Outcome Hash(const std::string& filePath, std::string& digest, std::string* error = nullptr);

   private:
    struct State;
    std::unique_ptr<State> state_;
  };
};

}  // namespace Framework::Inner
