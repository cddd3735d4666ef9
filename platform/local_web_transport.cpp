#include "ferry/platform/local_web_transport.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ferry/platform/uri.h"
#include "ferry/platform/web_request.h"
#include "ferry/platform/worker_pool.h"

namespace ferry::platform {
namespace {

constexpr size_t kChunk = 64 * 1024;

using Result = WebRequest::Result;

// The transfer job holds the request weakly: a request dropped by its owner is destroyed, which
// raises the cancel flag, and the job stops at its next chunk.
struct Transfer {
  std::weak_ptr<WebRequest> request;
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  bool head = false;

  bool Stopped() const {
    if (cancelled->load()) return true;
    auto r = request.lock();
    return !r || r->Aborted();
  }
  void Finish(Result result, std::string error, HeaderMap headers = {}) const {
    if (auto r = request.lock()) r->Complete({result, 0, std::move(error), std::move(headers)});
  }
  void Fail(std::string error) const { Finish(Result::ConnectionError, std::move(error)); }
  // Hands one chunk over; false when the transfer must stop (it is then already completed).
  bool Deliver(const uint8_t* data, size_t size) const {
    auto r = request.lock();
    if (!r || cancelled->load() || r->Aborted()) return false;
    if (!r->DeliverBody(data, size)) {
      if (!r->Aborted()) r->Complete({Result::DataProcessingError, 0, "The download handler refused the data", {}});
      return false;
    }
    return true;
  }
  void Announce(uint64_t length) const {
    if (auto r = request.lock()) r->ReportProgress(0, static_cast<int64_t>(length));
  }
  void Succeed(uint64_t length) const {
    HeaderMap headers;
    headers["Content-Length"] = std::to_string(length);
    Finish(Result::Success, {}, std::move(headers));
  }
};

// Sends job to the worker pool with a Transfer bound to request.
void Launch(const std::shared_ptr<WebRequest>& request, std::function<void(const Transfer&)> job) {
  Transfer t;
  t.request = request;
  t.head = request->method() == "HEAD";
  request->SetCancel([flag = t.cancelled] { flag->store(true); });
  if (request->method() != "GET" && !t.head) {
    t.Fail("Only GET and HEAD are possible for local files");
    return;
  }
  if (!Workers().Submit([t, job = std::move(job)] { job(t); })) t.Fail("The worker pool has stopped");
}

// "file://" addresses: an empty host or "localhost", then the escaped absolute path.
std::optional<std::string> LocalPathOf(std::string_view url) {
  constexpr std::string_view kPrefix = "file://";
  if (url.size() < kPrefix.size() || UriScheme(url) != "file" || url.substr(4, 3) != "://") return std::nullopt;
  std::string_view rest = url.substr(kPrefix.size());
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string_view path = rest.substr(slash);
  size_t end = path.find_first_of("?#");
  if (end != std::string_view::npos) path = path.substr(0, end);
  return PercentDecode(path);
}

std::string OpenError(const std::string& path, int err) {
  return "Cannot read file " + path + ": " + std::strerror(err);
}

void ReadFile(const Transfer& t, const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return t.Fail(OpenError(path, errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    close(fd);
    return t.Fail(OpenError(path, err));
  }
  uint64_t length = static_cast<uint64_t>(st.st_size);
  t.Announce(length);
  if (!t.head) {
    std::vector<uint8_t> buffer(kChunk);
    uint64_t total = 0;
    for (;;) {
      if (t.Stopped()) return (void)close(fd);
      ssize_t n = read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int err = errno;
        close(fd);
        return t.Fail(OpenError(path, err));
      }
      if (n == 0) break;
      if (!t.Deliver(buffer.data(), static_cast<size_t>(n))) return (void)close(fd);
      total += static_cast<uint64_t>(n);
    }
    length = total;
  }
  close(fd);
  t.Succeed(length);
}

class FileTransport : public WebTransport {
 public:
  void Start(const std::shared_ptr<WebRequest>& request) override {
    auto path = LocalPathOf(request->url());
    if (!path) {
      Transfer t;
      t.request = request;
      return t.Fail("Malformed file address " + request->url());
    }
    Launch(request, [path = *path](const Transfer& t) { ReadFile(t, path); });
  }
};

// ---- package zips ----

struct PackageIndex {
  struct Entry {
    uint64_t size = 0;
  };
  std::map<std::string, Entry> files;  // entry path -> its uncompressed size
  // Identity of the zip the index was read from; a different file at the path is read anew.
  off_t zipSize = 0;
  timespec zipMtime{};
  ino_t zipInode = 0;
};

std::atomic<size_t> g_indexLoads{0};

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

ArchivePtr OpenZip(const std::string& zipPath, std::string& error) {
  ArchivePtr a(archive_read_new());
  // The seekable reader takes the entry list from the central directory, so it can step over
  // entries without decompressing them.
  archive_read_support_format_zip_seekable(a.get());
  if (archive_read_open_filename(a.get(), zipPath.c_str(), kChunk) != ARCHIVE_OK) {
    error = "Cannot open package " + zipPath + ": " + archive_error_string(a.get());
    return nullptr;
  }
  return a;
}

std::string EntryName(archive_entry* e) {
  const char* utf8 = archive_entry_pathname_utf8(e);
  if (utf8) return utf8;
  const char* raw = archive_entry_pathname(e);
  return raw ? raw : "";
}

class PackageIndexCache {
 public:
  // Worker threads. The index of zipPath, read from the zip when it is not cached yet.
  std::shared_ptr<const PackageIndex> Get(const std::string& zipPath, std::string& error) {
    struct stat st {};
    if (stat(zipPath.c_str(), &st) != 0) {
      error = "Cannot open package " + zipPath + ": " + std::strerror(errno);
      return nullptr;
    }
    std::shared_ptr<Slot> slot;
    {
      std::lock_guard lock(mutex_);
      auto& s = slots_[zipPath];
      if (!s) s = std::make_shared<Slot>();
      slot = s;
    }
    // Per-package lock: simultaneous first requests read the index once, other packages go on.
    std::lock_guard lock(slot->mutex);
    const auto& idx = slot->index;
    if (idx && idx->zipSize == st.st_size && idx->zipInode == st.st_ino && idx->zipMtime.tv_sec == st.st_mtim.tv_sec &&
        idx->zipMtime.tv_nsec == st.st_mtim.tv_nsec)
      return idx;
    auto fresh = Read(zipPath, error);
    if (!fresh) return nullptr;
    fresh->zipSize = st.st_size;
    fresh->zipMtime = st.st_mtim;
    fresh->zipInode = st.st_ino;
    slot->index = fresh;
    return fresh;
  }

 private:
  struct Slot {
    std::mutex mutex;
    std::shared_ptr<const PackageIndex> index;
  };

  static std::shared_ptr<PackageIndex> Read(const std::string& zipPath, std::string& error) {
    ArchivePtr a = OpenZip(zipPath, error);
    if (!a) return nullptr;
    auto index = std::make_shared<PackageIndex>();
    archive_entry* e = nullptr;
    int rc;
    while ((rc = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
      if (archive_entry_filetype(e) != AE_IFREG) continue;
      index->files[EntryName(e)].size = archive_entry_size_is_set(e) ? static_cast<uint64_t>(archive_entry_size(e)) : 0;
    }
    if (rc != ARCHIVE_EOF) {
      error = "Cannot read package " + zipPath + ": " + archive_error_string(a.get());
      return nullptr;
    }
    ++g_indexLoads;
    return index;
  }

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Slot>> slots_;
};

PackageIndexCache& IndexCache() {
  static auto* c = new PackageIndexCache();
  return *c;
}

struct JarAddress {
  std::string zipPath;
  std::string entry;
};

// "jar:file://<zip path>!/<entry path>", both parts percent-decoded.
std::optional<JarAddress> ParseJar(const std::string& url) {
  if (UriScheme(url) != "jar") return std::nullopt;
  std::string inner = url.substr(4);
  size_t bang = inner.find("!/");
  if (bang == std::string::npos) return std::nullopt;
  auto zip = LocalPathOf(inner.substr(0, bang));
  if (!zip) return std::nullopt;
  std::string entry = inner.substr(bang + 2);
  size_t end = entry.find_first_of("?#");
  if (end != std::string::npos) entry.resize(end);
  return JarAddress{*zip, PercentDecode(entry)};
}

void ReadEntry(const Transfer& t, const JarAddress& address) {
  std::string error;
  auto index = IndexCache().Get(address.zipPath, error);
  if (!index) return t.Fail(error);
  auto it = index->files.find(address.entry);
  if (it == index->files.end())
    return t.Fail("Cannot read " + address.entry + " from package " + address.zipPath + ": no such entry");
  const uint64_t length = it->second.size;
  t.Announce(length);
  if (t.head) return t.Succeed(length);

  // The index answers "is it there, how long is it" without opening the zip. To read the entry we
  // open the zip and walk the headers up to it: libarchive reads zip entries only in sequence, but
  // the seekable reader walks the central directory and seeks, so the entries passed over are
  // neither read nor decompressed; only the wanted one is inflated, chunk by chunk.
  ArchivePtr a = OpenZip(address.zipPath, error);
  if (!a) return t.Fail(error);
  archive_entry* e = nullptr;
  int rc;
  bool found = false;
  while ((rc = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
    if (t.Stopped()) return;
    if (archive_entry_filetype(e) == AE_IFREG && EntryName(e) == address.entry) {
      found = true;
      break;
    }
  }
  if (!found) {
    return t.Fail("Cannot read " + address.entry + " from package " + address.zipPath + ": " +
                  (rc == ARCHIVE_EOF ? "no such entry" : archive_error_string(a.get())));
  }
  uint64_t total = 0;
  for (;;) {
    if (t.Stopped()) return;
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    rc = archive_read_data_block(a.get(), &block, &size, &offset);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      return t.Fail("Cannot read " + address.entry + " from package " + address.zipPath + ": " +
                    archive_error_string(a.get()));
    }
    if (size == 0) continue;
    if (!t.Deliver(static_cast<const uint8_t*>(block), size)) return;
    total += size;
  }
  t.Succeed(total);
}

class JarTransport : public WebTransport {
 public:
  void Start(const std::shared_ptr<WebRequest>& request) override {
    auto address = ParseJar(request->url());
    if (!address) {
      Transfer t;
      t.request = request;
      return t.Fail("Malformed package address " + request->url());
    }
    Launch(request, [address = *address](const Transfer& t) { ReadEntry(t, address); });
  }
};

}  // namespace

void RegisterLocalWebTransports() {
  RegisterWebTransport("file", std::make_shared<FileTransport>());
  RegisterWebTransport("jar", std::make_shared<JarTransport>());
}

size_t PackageIndexLoads() { return g_indexLoads.load(); }

}  // namespace ferry::platform
