/*
 * Runs an HTTP or HTTPS server inside the test process, on a loopback port the system picks, and
 * spoils its answers on request. Test threads fill tables of files, folders, routes and faults;
 * the library's worker threads read them in Handle, which records the request, picks a fault and a
 * source under mutex_, and answers outside the lock. Bodies are sent after Handle has returned,
 * through callbacks that share one BodyPlan and apply the stall, drip and drop switches. cv_ wakes
 * stalled workers as well as tests that wait for requests or stalls.
 */
#include "tests/support/test_http_server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/socket.h>
#include <time.h>

namespace ferry::test {
namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kWorkers = 48;  // above the client's concurrent transfers, so none waits on us

// A non-empty FERRY_TEST_BIN_DIR wins over the folder compiled in, so the binaries can run away
// from their build tree.
std::string CertDir() {
  if (const char* bin = std::getenv("FERRY_TEST_BIN_DIR"); bin && *bin) return std::string(bin) + "/test_certs";
  return FERRY_TEST_CERT_DIR;
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

}  // namespace

// Where a file's bytes come from: memory, or a path read at each request.
struct TestHttpServer::Source {
  // When memory is null, diskPath names the file; FindSource sets exactly one of the two.
  std::shared_ptr<const std::string> memory;
  std::string diskPath;
};

namespace {

// One response's body and progress through it: the stall and drop switches count from here.
struct BodyPlan {
  std::shared_ptr<const std::string> memory;
  // Closed when the last callback that holds the plan is gone.
  std::unique_ptr<std::FILE, FileCloser> disk;
  uint64_t size = 0;
  Fault fault;
  uint64_t armedAt = 0;
  // Counts bytes of this response, not the position in the file: for a range from 1000 it starts
  // at 0 while the offset starts at 1000.
  int64_t sent = 0;
  // Set before the pause, so a response stalls at stallAtByte only once.
  bool stalled = false;
  std::vector<char> buffer;

  // The bytes [offset, offset + n), or null when the disk read failed.
  const char* Bytes(size_t offset, size_t n) {
    // The caller keeps offset + n within size; nothing is checked here for memory. A disk result
    // points into buffer and lasts only until the next call.
    if (memory) return memory->data() + offset;
    buffer.resize(n);
    if (std::fseek(disk.get(), static_cast<long>(offset), SEEK_SET) != 0) return nullptr;
    if (std::fread(buffer.data(), 1, n, disk.get()) != n) return nullptr;
    return buffer.data();
  }
};

// A file's two validators, both following its bytes: a strong ETag from their digest (memory) or
// from size and modification time (disk), and a Last-Modified date derived from the same.
struct Validators {
  std::string etag;
  std::string lastModified;
};

Validators ValidatorsOf(const BodyPlan& plan, const std::string& diskPath) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  auto mix = [&h](uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xff;
      h *= 1099511628211ull;
    }
  };
  // In memory the digest covers the bytes themselves, so putting back equal content gives back the
  // same validators. On disk a rewrite changes them through size or time, without reading the
  // file.
  if (plan.memory) {
    for (unsigned char c : *plan.memory) {
      h ^= c;
      h *= 1099511628211ull;
    }
  } else {
    std::error_code ec;
    mix(plan.size);
    mix(static_cast<uint64_t>(std::filesystem::last_write_time(diskPath, ec).time_since_epoch().count()));
  }
  char tag[24];
  std::snprintf(tag, sizeof tag, "\"%016llx\"", static_cast<unsigned long long>(h));
  // Maps the digest to a fixed second between 1600000000 and 1699999999 (September 2020 to
  // November 2023), so the date changes with the content and does not depend on the clock.
  time_t when = static_cast<time_t>(1'600'000'000 + h % 100'000'000);
  struct tm tm {};
  gmtime_r(&when, &tm);
  char date[40];
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return {tag, date};
}

}  // namespace

const TestCertFiles& TestCerts() {
  // Built at the first call and kept, so a later change of the environment has no effect.
  static const TestCertFiles files = [] {
    std::string dir = CertDir();
    return TestCertFiles{dir + "/ca.pem", {dir + "/cdn.pem", dir + "/cdn.key"}, {dir + "/wrong.pem", dir + "/wrong.key"}};
  }();
  return files;
}

// Counts up from seed and wraps at 256: length 4 with seed 254 gives 254, 255, 0, 1.
std::string PatternBytes(size_t length, uint8_t seed) {
  std::string s(length, '\0');
  for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>(static_cast<uint8_t>(i + seed));
  return s;
}

std::string SeenRequest::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string{} : it->second;
}

std::string SeenRequest::Param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string{} : it->second;
}

TestHttpServer::TestHttpServer() {
  server_ = std::make_unique<httplib::Server>();
  Start();
}

// tls_ only chooses the scheme of the URLs; the encryption comes from the SSLServer, and both
// constructors share Start.
TestHttpServer::TestHttpServer(const TlsIdentity& tls) : tls_(true) {
  server_ = std::make_unique<httplib::SSLServer>(tls.certFile.c_str(), tls.keyFile.c_str());
  Start();
}

void TestHttpServer::Start() {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);
  // One answer per connection: no idle keep-alive connection holds up the server's end.
  server_->set_keep_alive_max_count(1);
  // Bounds how long a client that stops reading can hold a worker in one write.
  server_->set_write_timeout(3, 0);
  server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  // The library listens with a backlog of 5, which drops connection bursts (the client then
  // retries a second later); the listening socket is remembered to widen it.
  auto listenSocket = std::make_shared<int>(-1);
  // Replaces the library's default options, hence SO_REUSEADDR here. The callback runs inside
  // bind_to_any_port, which is how the descriptor gets out.
  server_->set_socket_options([listenSocket](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    *listenSocket = sock;
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  // No thread is started then, and the destructor's joinable() check covers that case.
  if (port_ <= 0) return;
  // A second listen() on a listening socket only changes its backlog; it comes before the accept
  // loop starts.
  if (*listenSocket >= 0) ::listen(*listenSocket, 256);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() before the listening loop runs would be lost and the destructor would hang.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TestHttpServer::~TestHttpServer() {
  {
    // The flag must be set and the stalled workers woken before stop and join: the listening
    // thread ends only after its workers do, and a worker would otherwise sleep out its whole
    // stall.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string TestHttpServer::Url(const std::string& path) const { return HostUrl(path, "127.0.0.1"); }

std::string TestHttpServer::HostUrl(const std::string& path, const std::string& host) const {
  return std::string(tls_ ? "https" : "http") + "://" + host + ":" + std::to_string(port_) + path;
}

void TestHttpServer::AddFile(const std::string& path, std::string bytes) {
  auto shared = std::make_shared<const std::string>(std::move(bytes));
  std::lock_guard lock(mutex_);
  // Swaps the pointer, not the bytes: a response already under way keeps the old string through
  // its plan.
  files_[path] = std::move(shared);
}

void TestHttpServer::RemoveFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  files_.erase(path);
}

void TestHttpServer::ServeFolder(const std::string& urlPrefix, const std::string& folder) {
  std::lock_guard lock(mutex_);
  // Without its trailing slashes "/files/" becomes "/files" and "/" becomes "", the form
  // FindSource expects.
  std::string prefix = urlPrefix;
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  folders_[prefix] = folder;
}

std::string TestHttpServer::File(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = files_.find(path);
  return it == files_.end() ? std::string{} : *it->second;
}

// The caller holds mutex_. A file in memory hides one of the same path in a folder.
std::shared_ptr<const TestHttpServer::Source> TestHttpServer::FindSource(const std::string& path) const {
  if (auto f = files_.find(path); f != files_.end()) return std::make_shared<Source>(Source{f->second, {}});
  namespace fs = std::filesystem;
  for (const auto& [prefix, folder] : folders_) {
    // The prefix must end at a slash with something after it: "/cdn" matches "/cdn/a.bin", but not
    // "/cdn/" or "/cdnx/a.bin".
    if (path.size() <= prefix.size() + 1 || path.compare(0, prefix.size(), prefix) != 0 || path[prefix.size()] != '/') {
      continue;
    }
    // Normalising first turns "a/../b" into "b" and "a/../../b" into "../b", so a leading ".." is
    // enough to spot a name that climbs out of the folder.
    fs::path rel = fs::path(path.substr(prefix.size() + 1)).lexically_normal();
    if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") continue;
    fs::path full = fs::path(folder) / rel;
    std::error_code ec;
    if (fs::is_regular_file(full, ec)) return std::make_shared<Source>(Source{nullptr, full.string()});
  }
  return nullptr;
}

void TestHttpServer::PushFault(const std::string& path, Fault fault) {
  std::lock_guard lock(mutex_);
  // Notes the release count at arming time: a ReleaseStalls between this call and the request
  // already ends the stall, so a test need not wait for the request first.
  queued_[path].push_back(Armed{std::move(fault), releases_});
}

void TestHttpServer::SetFault(const std::string& path, Fault fault) {
  std::lock_guard lock(mutex_);
  // Holds one fault per path, used for every matching request until replaced or cleared.
  persistent_[path] = std::move(fault);
}

void TestHttpServer::ClearFaults() {
  // Requests that already took a fault keep their own copy.
  std::lock_guard lock(mutex_);
  queued_.clear();
  persistent_.clear();
}

void TestHttpServer::Route(const std::string& method, const std::string& path, TestRoute route) {
  std::lock_guard lock(mutex_);
  // An empty method serves the requests that have no route of their own method.
  routes_[{method, path}] = std::move(route);
}

void TestHttpServer::RouteJson(const std::string& method, const std::string& path, TestJsonRoute route) {
  Route(method, path, [route = std::move(route)](const SeenRequest& r) {
    TestResponse out;
    out.body = platform::DumpJson(route(r));
    return out;
  });
}

std::vector<SeenRequest> TestHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

size_t TestHttpServer::Count(const std::string& method, const std::string& path) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(seen_.begin(), seen_.end(), [&](const SeenRequest& r) {
    return r.method == method && r.path == path;
  }));
}

bool TestHttpServer::WaitForRequests(size_t n, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  // Requests are recorded before they are answered, so this can return while the reply is still
  // pending. The count starts again after ClearRequests.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return seen_.size() >= n; });
}

void TestHttpServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  seen_.clear();
}

// Returns true when the time is up or a release came, false when the server is ending and the
// caller should give up the response. The wait lets go of mutex_, so other requests go on.
bool TestHttpServer::Stall(int ms, uint64_t armedAt) {
  std::unique_lock lock(mutex_);
  ++stalled_;
  cv_.notify_all();
  cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_ || releases_ > armedAt; });
  --stalled_;
  return !stopping_;
}

bool TestHttpServer::WaitForStalls(size_t n, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  // Counts the workers paused at this moment, not past stalls.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return stalled_ >= n; });
}

void TestHttpServer::ReleaseStalls() {
  {
    std::lock_guard lock(mutex_);
    // A counter rather than a flag needs no reset: it ends stalls armed before this call and
    // leaves later ones alone.
    ++releases_;
  }
  cv_.notify_all();
}

void TestHttpServer::Handle(const httplib::Request& req, httplib::Response& res) {
  SeenRequest seen;
  seen.method = req.method;
  seen.path = req.path;
  if (auto q = req.target.find('?'); q != std::string::npos) seen.query = req.target.substr(q + 1);
  for (const auto& [name, value] : req.params) seen.params.emplace(name, value);
  for (const auto& [name, value] : req.headers) {
    auto [it, inserted] = seen.headers.emplace(name, value);
    // Repeated headers become one value: "a" and "b" are seen as "a, b".
    if (!inserted) it->second += ", " + value;
  }
  seen.body = req.body;

  TestRoute route;
  std::shared_ptr<const Source> source;
  Fault fault;
  uint64_t armedAt = 0;
  {
    std::lock_guard lock(mutex_);
    seen_.push_back(seen);
    auto matches = [&](const Fault& x) { return x.method.empty() || x.method == req.method; };
    auto& queue = queued_[req.path];
    // Takes the first queued fault whose method fits and leaves the others: with GET then PUT
    // queued, a PUT takes the second and the GET fault stays first.
    if (auto q = std::find_if(queue.begin(), queue.end(), [&](const Armed& a) { return matches(a.fault); });
        q != queue.end()) {
      fault = q->fault;
      armedAt = q->releases;
      queue.erase(q);
    } else if (auto p = persistent_.find(req.path); p != persistent_.end() && matches(p->second)) {
      fault = p->second;
      // A persistent fault is armed by the request itself, so only a later release ends its stall.
      armedAt = releases_;
    }
    if (auto r = routes_.find({req.method, req.path}); r != routes_.end()) {
      route = r->second;
    } else if (auto any = routes_.find({"", req.path}); any != routes_.end()) {
      route = any->second;
    } else {
      source = FindSource(req.path);
    }
    // A source in memory was picked above, so this response still sends the old bytes and the next
    // one the new. A disk file is opened further down, so this response already sends the new
    // content.
    if (source && fault.replaceWith) {
      if (source->memory) {
        files_[req.path] = std::make_shared<const std::string>(*fault.replaceWith);
      } else {
        std::ofstream(source->diskPath, std::ios::binary | std::ios::trunc) << *fault.replaceWith;
      }
    }
  }
  cv_.notify_all();

  // Whether a range is honoured is this server's decision; the library would otherwise slice.
  auto& ranges = const_cast<httplib::Request&>(req).ranges;
  // Without a stall byte the pause comes before the status line and headers.
  if (fault.stallAtByte < 0 && fault.stallMs > 0 && !Stall(fault.stallMs, armedAt)) {
    res.status = 503;
    return;
  }
  if (fault.status && fault.dropAfterBytes >= 0) {
    // An error page that the connection cuts off part-way.
    ranges.clear();
    res.status = fault.status;
    // The page is 4096 bytes longer than what is sent, so the client sees a broken body: with
    // dropAfterBytes 100 the length says 4196 and 100 bytes arrive.
    auto page = std::make_shared<const std::string>(PatternBytes(static_cast<size_t>(fault.dropAfterBytes) + 4096, 0x55));
    const size_t cut = static_cast<size_t>(fault.dropAfterBytes);
    res.set_content_provider(page->size(), "text/html", [page, cut](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset < cut) sink.write(page->data() + offset, cut - offset);
      return false;
    });
    return;
  }
  if (fault.status) {
    ranges.clear();
    res.status = fault.status;
    // These two statuses carry no body.
    if (fault.status != 204 && fault.status != 304) res.set_content("status " + std::to_string(fault.status), "text/plain");
    return;
  }

  // Shared because the library calls the body callbacks after this function has returned.
  auto plan = std::make_shared<BodyPlan>();
  plan->fault = fault;
  plan->armedAt = armedAt;
  std::string contentType = "application/octet-stream";
  if (route) {
    ranges.clear();
    // Runs without mutex_, so a route may call the server's own methods, and it may run on several
    // workers at once.
    TestResponse out = route(seen);
    res.status = out.status;
    for (const auto& [name, value] : out.headers) res.set_header(name, value);
    plan->memory = std::make_shared<const std::string>(std::move(out.body));
    contentType = out.contentType;
  } else if (source) {
    if (source->memory) {
      plan->memory = source->memory;
    } else {
      plan->disk.reset(std::fopen(source->diskPath.c_str(), "rb"));
      std::error_code ec;
      auto size = std::filesystem::file_size(source->diskPath, ec);
      if (!plan->disk || ec) {
        res.status = 500;
        res.set_content("unreadable", "text/plain");
        return;
      }
      plan->size = size;
    }
  } else if (req.method == "POST" && req.path == "/echo") {
    ranges.clear();
    platform::Json echo = {{"method", req.method},
                           {"host", seen.Header("Host")},
                           {"contentType", seen.Header("Content-Type")},
                           {"userAgent", seen.Header("User-Agent")},
                           {"body", req.body}};
    plan->memory = std::make_shared<const std::string>(platform::DumpJson(echo));
    contentType = "application/json";
  } else {
    ranges.clear();
    res.status = 404;
    res.set_content("not found", "text/plain");
    return;
  }
  if (plan->memory) plan->size = plan->memory->size();
  if (fault.ignoreRange) ranges.clear();
  if (source) {
    Validators v = ValidatorsOf(*plan, source->diskPath);
    if (!fault.noEtag) res.set_header("ETag", v.etag);
    if (!fault.noLastModified) res.set_header("Last-Modified", v.lastModified);
    std::string ifRange = seen.Header("If-Range");
    // A range is honoured only if If-Range is absent or equals one of the current validators;
    // after a change of content the client gets the whole file.
    if (!ifRange.empty() && ifRange != v.etag && ifRange != v.lastModified) ranges.clear();
  }

  // Writes up to `length` bytes from `offset`, honouring the stall and drop switches; false
  // closes the connection.
  auto write = [this, plan](size_t offset, size_t length, httplib::DataSink& sink) {
    size_t n = std::min(length, kChunk);
    const Fault& f = plan->fault;
    // With dripAtByte 100000 the first call sends 65536 bytes, the second 34464, and later calls
    // one each. Once this branch is taken, the stall and drop switches below are not reached.
    if (f.dripAtByte >= 0 && plan->sent + static_cast<int64_t>(n) > f.dripAtByte) {
      // The bytes before the drip go at once; then one byte, and a pause, per call.
      const size_t chunk = plan->sent < f.dripAtByte ? static_cast<size_t>(f.dripAtByte - plan->sent) : 1;
      const char* bytes = plan->Bytes(offset, chunk);
      if (!bytes || !sink.write(bytes, chunk)) return false;
      plan->sent += static_cast<int64_t>(chunk);
      // Pauses only after bytes past the drip point. The middle test is for a lead-in of a single
      // byte, which chunk > 1 does not tell apart from a dripped one. After a release the
      // remaining pauses end at once.
      return chunk > 1 || plan->sent <= f.dripAtByte || Stall(f.dripEveryMs, plan->armedAt);
    }
    // The test is strict, so a stall at the exact end of the body does not happen: 100 bytes with
    // stallAtByte 100 go out without a pause.
    if (f.stallAtByte >= 0 && !plan->stalled && plan->sent + static_cast<int64_t>(n) > f.stallAtByte) {
      size_t before = static_cast<size_t>(std::max<int64_t>(0, f.stallAtByte - plan->sent));
      if (before > 0) {
        const char* bytes = plan->Bytes(offset, before);
        if (!bytes || !sink.write(bytes, before)) return false;
        plan->sent += static_cast<int64_t>(before);
        offset += before;
        // The rest of this piece goes out after the pause, in the same call.
        n -= before;
      }
      plan->stalled = true;
      if (!Stall(f.stallMs, plan->armedAt)) return false;
      if (n == 0) return true;
    }
    // Unlike the stall this includes equality: with dropAfterBytes equal to the body's size, all
    // bytes are written and the callback still reports failure.
    if (f.dropAfterBytes >= 0 && plan->sent + static_cast<int64_t>(n) >= f.dropAfterBytes) {
      size_t last = static_cast<size_t>(std::max<int64_t>(0, f.dropAfterBytes - plan->sent));
      if (const char* bytes = last > 0 ? plan->Bytes(offset, last) : nullptr) sink.write(bytes, last);
      return false;
    }
    const char* bytes = plan->Bytes(offset, n);
    if (!bytes || !sink.write(bytes, n)) return false;
    plan->sent += static_cast<int64_t>(n);
    return true;
  };

  if (fault.headWithoutLength) {
    // Chunked sending announces no length, so the callback itself must recognise the end and call
    // done().
    res.set_chunked_content_provider(contentType, [plan, write](size_t offset, httplib::DataSink& sink) {
      if (offset >= plan->size) {
        sink.done();
        return true;
      }
      return write(offset, plan->size - offset, sink);
    });
  } else {
    res.set_content_provider(plan->size, contentType, [write](size_t offset, size_t length, httplib::DataSink& sink) {
      return write(offset, length, sink);
    });
  }
}

}  // namespace ferry::test
