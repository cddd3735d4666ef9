#pragma once
// An in-process HTTP(S) server on 127.0.0.1 with an ephemeral port, for tests of the network
// code against a real server. It serves files (HEAD with Content-Length, "Range: bytes=N-" as
// 206), custom routes and a JSON echo at POST "/echo", logs every request, and misbehaves on
// demand per request: see Fault. The TLS form uses certificates that the build makes with a test
// CA (TestCerts()).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/web_request.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace ferry::test {

// One request's misbehaviour.
struct Fault {
  std::string method;         // only requests with this method take the fault; empty: any
  bool ignoreRange = false;   // answer 200 with the whole file despite a Range header
  int status = 0;             // answer this status (204, 404, 405, 500, ...) instead of the file
  bool headWithoutLength = false;  // no Content-Length (the body goes chunked)
  int64_t dropAfterBytes = -1;     // close the connection after this many body bytes
  int stallMs = 0;                 // pause this long ...
  int64_t stallAtByte = -1;        // ... before answering (-1) or after this many body bytes
  std::optional<std::string> replaceWith;  // afterwards the file holds these bytes

  // Builders: Fault().Only("GET").StallAt(20000, 5000)
  Fault& Only(std::string m) { method = std::move(m); return *this; }
  Fault& IgnoreRange() { ignoreRange = true; return *this; }
  Fault& Status(int s) { status = s; return *this; }
  Fault& NoLength() { headWithoutLength = true; return *this; }
  Fault& DropAfter(int64_t bytes) { dropAfterBytes = bytes; return *this; }
  Fault& Stall(int ms) { stallMs = ms; stallAtByte = -1; return *this; }
  Fault& StallAt(int64_t byte, int ms) { stallMs = ms; stallAtByte = byte; return *this; }
  Fault& ReplaceWith(std::string bytes) { replaceWith = std::move(bytes); return *this; }
};

struct SeenRequest {
  std::string method;
  std::string path;
  platform::HeaderMap headers;
  std::string body;
  std::string Header(const std::string& name) const;
};

struct TestResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  platform::HeaderMap headers;
};
using TestRoute = std::function<TestResponse(const SeenRequest&)>;

struct TlsIdentity {
  std::string certFile;
  std::string keyFile;
};

// Files made by the build: the test CA and server identities for "cdn.ferry.test" and
// "wrong.ferry.test". The folder comes from FERRY_TEST_BIN_DIR (set by ctest) or the build's own.
struct TestCertFiles {
  std::string caFile;
  TlsIdentity cdn;    // cdn.ferry.test
  TlsIdentity wrong;  // wrong.ferry.test
};
const TestCertFiles& TestCerts();

class TestHttpServer {
 public:
  TestHttpServer();                           // plain HTTP
  explicit TestHttpServer(const TlsIdentity& tls);  // HTTPS with that certificate
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const { return port_; }
  bool tls() const { return tls_; }
  // "http(s)://127.0.0.1:<port>" + path
  std::string Url(const std::string& path) const;

  void AddFile(const std::string& path, std::string bytes);
  std::string File(const std::string& path) const;
  // The next request on path (with the fault's method, if set) takes this fault; queued in order.
  void PushFault(const std::string& path, Fault fault);
  // Every matching request on path takes this fault until ClearFaults.
  void SetFault(const std::string& path, Fault fault);
  void ClearFaults();
  // A handler for method and exact path; it runs on a server thread.
  void Route(const std::string& method, const std::string& path, TestRoute route);

  // Ends every stall now and lets the answers go on.
  void ReleaseStalls();

  std::vector<SeenRequest> Requests() const;
  size_t Count(const std::string& method, const std::string& path) const;
  void ClearRequests();

 private:
  void Start();
  void Handle(const httplib::Request& req, httplib::Response& res);
  bool Stall(int ms);  // false when the server is stopping

  bool tls_ = false;
  int port_ = 0;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
  uint64_t releases_ = 0;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::vector<Fault>> queued_;
  std::map<std::string, Fault> persistent_;
  std::map<std::pair<std::string, std::string>, TestRoute> routes_;
  std::vector<SeenRequest> seen_;
};

// Bytes 0, 1, 2, ... 255, 0, 1, ... of the given length: a body whose every offset is checkable.
std::string PatternBytes(size_t length, uint8_t seed = 0);

}  // namespace ferry::test
