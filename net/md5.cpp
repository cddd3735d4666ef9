/*
 * Computes a file's MD5 digest by feeding it to OpenSSL in reads of up to 256 KiB and spelling the
 * result as hex. One read loop serves every entry point; they differ in who owns the digest
 * context and buffer, and in how a failure comes back. The one-shot calls allocate both per file,
 * while the hasher keeps them in its state from one file to the next. Failures inside the loop
 * travel as exceptions, which the non-throwing entry points turn into return values.
 */
#include "ferry/net/md5.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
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
    // The fetch gives null when no provider offers MD5; the built-in method then takes its place.
    // The pointer is shared by all callers and kept until the process ends.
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

// Closes the descriptor on every way out, also when reading or hashing throws.
struct Closer {
  int fd;
  ~Closer() { ::close(fd); }
};

// Digest of an open file; fd is read from its current offset to its end.
std::string HashOpenFile(int fd, off_t size, EVP_MD_CTX* ctx, unsigned char* buffer, const std::string& path) {
  // The read-ahead hint is given only when the size exceeds one full read; a file of exactly
  // 262144 bytes goes without it.
  if (size > static_cast<off_t>(kReadSize)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // Starting anew discards what an earlier file left in the context, even one that failed halfway,
  // which is what lets a context be reused.
  if (EVP_DigestInit_ex(ctx, Md5(), nullptr) != 1) throw Failure(ENOMEM, "cannot start MD5 for", path);
  for (;;) {
    const ssize_t n = ::read(fd, buffer, kReadSize);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Failure(errno, "cannot read", path);
    }
    EVP_DigestUpdate(ctx, buffer, static_cast<size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx, digest, &length) != 1) throw Failure(EIO, "cannot finish MD5 for", path);

  static constexpr char kHex[] = "0123456789abcdef";
  // Two digits per byte, high half first: 0x3f becomes "3f", so MD5's 16 bytes give 32 characters.
  std::string hex(length * 2, '0');
  for (unsigned int i = 0; i < length; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0xf];
  }
  return hex;
}

std::unique_ptr<EVP_MD_CTX, CtxDeleter> NewContext() {
  std::unique_ptr<EVP_MD_CTX, CtxDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx) throw std::system_error(ENOMEM, std::generic_category(), "cannot allocate an MD5 context");
  return ctx;
}

std::string HashFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure(errno, "cannot open", path);
  Closer closer{fd};
  auto ctx = NewContext();
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kReadSize]);
  // The size only decides about the read-ahead hint, so a value one above the threshold requests
  // it without an fstat.
  return HashOpenFile(fd, static_cast<off_t>(kReadSize) + 1, ctx.get(), buffer.get(), path);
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

struct MD5::FileHasher::State {
  std::unique_ptr<EVP_MD_CTX, CtxDeleter> ctx = NewContext();
  std::unique_ptr<unsigned char[]> buffer{new unsigned char[kReadSize]};
};

MD5::FileHasher::FileHasher() : state_(std::make_unique<State>()) {}
// Defined here because State must be a complete type where the unique_ptr deletes it.
MD5::FileHasher::~FileHasher() = default;

MD5::FileHasher::Outcome MD5::FileHasher::Hash(const std::string& filePath, std::string& digest, std::string* error) {
  const int fd = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Saved first, since building the message may change errno.
    const int err = errno;
    if (error) *error = Failure(err, "cannot open", filePath).what();
    return err == ENOENT || err == ENOTDIR ? Outcome::Missing : Outcome::Unreadable;
  }
  Closer closer{fd};
  struct stat st {};
  // A directory can be opened read-only too, so a successful open does not yet prove a regular
  // file.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = "not a regular file: " + filePath;
    return Outcome::Missing;
  }
  try {
    digest = HashOpenFile(fd, st.st_size, state_->ctx.get(), state_->buffer.get(), filePath);
    return Outcome::Hashed;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return Outcome::Unreadable;
  }
}

}  // namespace Framework::Inner
