#include "net/md5.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace Framework::Inner {
namespace {

constexpr size_t kReadSize = 256 * 1024;

const EVP_MD* Md5() {
  // Fetched once: an implicit fetch per file costs a provider lookup each time.
  static const EVP_MD* md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return fetched ? fetched : EVP_md5();
  }();
  return md;
}

struct CtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::system_error Failure(int err, const std::string& what, const std::string& path) {
  return std::system_error(err, std::generic_category(), what + " " + path);
}

std::string HashFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure(errno, "cannot open", path);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  std::unique_ptr<EVP_MD_CTX, CtxDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), Md5(), nullptr) != 1) {
    throw Failure(ENOMEM, "cannot start MD5 for", path);
  }
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kReadSize]);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get(), kReadSize);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Failure(errno, "cannot read", path);
    }
    EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) throw Failure(EIO, "cannot finish MD5 for", path);

  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(length * 2, '0');
  for (unsigned int i = 0; i < length; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0xf];
  }
  return hex;
}

}  // namespace

std::string MD5::GetMD5HashFromFile(const std::string& filePath) { return HashFile(filePath); }

std::optional<std::string> MD5::TryGetMD5HashFromFile(const std::string& filePath, std::string* error) {
  try {
    return HashFile(filePath);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

}  // namespace Framework::Inner
