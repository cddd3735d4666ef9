#include "tests/support/test_http_server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/json.h"

namespace ferry::test {
namespace {

constexpr size_t kChunk = 16 * 1024;

std::string CertDir() {
  if (const char* bin = std::getenv("FERRY_TEST_BIN_DIR"); bin && *bin) return std::string(bin) + "/test_certs";
  return FERRY_TEST_CERT_DIR;
}

// Per response: how many body bytes went out and whether the stall already happened.
struct BodyPlan {
  std::shared_ptr<const std::string> content;
  Fault fault;
  int64_t sent = 0;
  bool stalled = false;
};

}  // namespace

const TestCertFiles& TestCerts() {
  static const TestCertFiles files = [] {
    std::string dir = CertDir();
    return TestCertFiles{dir + "/ca.pem", {dir + "/cdn.pem", dir + "/cdn.key"}, {dir + "/wrong.pem", dir + "/wrong.key"}};
  }();
  return files;
}

std::string PatternBytes(size_t length, uint8_t seed) {
  std::string s(length, '\0');
  for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>(static_cast<uint8_t>(i + seed));
  return s;
}

std::string SeenRequest::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string{} : it->second;
}

TestHttpServer::TestHttpServer() {
  server_ = std::make_unique<httplib::Server>();
  Start();
}

TestHttpServer::TestHttpServer(const TlsIdentity& tls) : tls_(true) {
  server_ = std::make_unique<httplib::SSLServer>(tls.certFile.c_str(), tls.keyFile.c_str());
  Start();
}

void TestHttpServer::Start() {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  server_->set_keep_alive_timeout(1);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ > 0) thread_ = std::thread([this] { server_->listen_after_bind(); });
}

TestHttpServer::~TestHttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string TestHttpServer::Url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

void TestHttpServer::AddFile(const std::string& path, std::string bytes) {
  std::lock_guard lock(mutex_);
  files_[path] = std::move(bytes);
}

std::string TestHttpServer::File(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = files_.find(path);
  return it == files_.end() ? std::string{} : it->second;
}

void TestHttpServer::PushFault(const std::string& path, Fault fault) {
  std::lock_guard lock(mutex_);
  queued_[path].push_back(std::move(fault));
}

void TestHttpServer::SetFault(const std::string& path, Fault fault) {
  std::lock_guard lock(mutex_);
  persistent_[path] = std::move(fault);
}

void TestHttpServer::ClearFaults() {
  std::lock_guard lock(mutex_);
  queued_.clear();
  persistent_.clear();
}

void TestHttpServer::Route(const std::string& method, const std::string& path, TestRoute route) {
  std::lock_guard lock(mutex_);
  routes_[{method, path}] = std::move(route);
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

void TestHttpServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  seen_.clear();
}

bool TestHttpServer::Stall(int ms) {
  std::unique_lock lock(mutex_);
  uint64_t release = releases_;
  stopCv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_ || releases_ != release; });
  return !stopping_;
}

void TestHttpServer::ReleaseStalls() {
  {
    std::lock_guard lock(mutex_);
    ++releases_;
  }
  stopCv_.notify_all();
}

void TestHttpServer::Handle(const httplib::Request& req, httplib::Response& res) {
  SeenRequest seen{req.method, req.path, {}, req.body};
  for (const auto& [name, value] : req.headers) {
    auto [it, inserted] = seen.headers.emplace(name, value);
    if (!inserted) it->second += ", " + value;
  }
  TestRoute route;
  std::shared_ptr<const std::string> content;
  Fault fault;
  {
    std::lock_guard lock(mutex_);
    seen_.push_back(seen);
    if (auto r = routes_.find({req.method, req.path}); r != routes_.end()) {
      route = r->second;
    } else if (auto f = files_.find(req.path); f != files_.end()) {
      content = std::make_shared<const std::string>(f->second);
      auto matches = [&](const Fault& x) { return x.method.empty() || x.method == req.method; };
      auto& queue = queued_[req.path];
      if (auto q = std::find_if(queue.begin(), queue.end(), matches); q != queue.end()) {
        fault = *q;
        queue.erase(q);
      } else if (auto p = persistent_.find(req.path); p != persistent_.end() && matches(p->second)) {
        fault = p->second;
      }
      if (fault.replaceWith) f->second = *fault.replaceWith;
    }
  }
  // The range decision is this server's, per fault; the library would otherwise slice the body.
  auto& ranges = const_cast<httplib::Request&>(req).ranges;

  if (route) {
    ranges.clear();
    TestResponse out = route(seen);
    res.status = out.status;
    for (const auto& [name, value] : out.headers) res.set_header(name, value);
    res.set_content(out.body, out.contentType);
    return;
  }
  if (!content && req.method == "POST" && req.path == "/echo") {
    ranges.clear();
    platform::Json echo = {{"method", req.method},
                           {"host", seen.Header("Host")},
                           {"contentType", seen.Header("Content-Type")},
                           {"userAgent", seen.Header("User-Agent")},
                           {"body", req.body}};
    res.set_content(platform::DumpJson(echo), "application/json");
    return;
  }
  if (!content) {
    ranges.clear();
    res.status = 404;
    res.set_content("not found", "text/plain");
    return;
  }
  if (fault.stallAtByte < 0 && fault.stallMs > 0 && !Stall(fault.stallMs)) return;
  if (fault.status) {
    ranges.clear();
    res.status = fault.status;
    if (fault.status != 204 && fault.status != 304) res.set_content("status " + std::to_string(fault.status), "text/plain");
    return;
  }
  if (fault.ignoreRange) ranges.clear();

  auto plan = std::make_shared<BodyPlan>(BodyPlan{content, fault});
  // Writes up to `length` bytes from `offset`, honouring the drop and stall switches; false
  // closes the connection.
  auto write = [this, plan](size_t offset, size_t length, httplib::DataSink& sink) {
    size_t n = std::min(length, kChunk);
    const Fault& f = plan->fault;
    if (f.stallAtByte >= 0 && !plan->stalled && plan->sent + static_cast<int64_t>(n) > f.stallAtByte) {
      size_t before = static_cast<size_t>(std::max<int64_t>(0, f.stallAtByte - plan->sent));
      if (before > 0) {
        if (!sink.write(plan->content->data() + offset, before)) return false;
        plan->sent += static_cast<int64_t>(before);
        offset += before;
        n -= before;
      }
      plan->stalled = true;
      if (!Stall(f.stallMs)) return false;
      if (n == 0) return true;
    }
    if (f.dropAfterBytes >= 0 && plan->sent + static_cast<int64_t>(n) >= f.dropAfterBytes) {
      size_t last = static_cast<size_t>(std::max<int64_t>(0, f.dropAfterBytes - plan->sent));
      if (last > 0) sink.write(plan->content->data() + offset, last);
      return false;
    }
    if (!sink.write(plan->content->data() + offset, n)) return false;
    plan->sent += static_cast<int64_t>(n);
    return true;
  };

  if (fault.headWithoutLength) {
    res.set_chunked_content_provider("application/octet-stream", [plan, write](size_t offset, httplib::DataSink& sink) {
      if (offset >= plan->content->size()) {
        sink.done();
        return true;
      }
      return write(offset, plan->content->size() - offset, sink);
    });
  } else {
    res.set_content_provider(content->size(), "application/octet-stream",
                             [write](size_t offset, size_t length, httplib::DataSink& sink) {
                               return write(offset, length, sink);
                             });
  }
}

}  // namespace ferry::test
