#pragma once
// An in-process HTTP(S) server on 127.0.0.1 with an ephemeral port, for tests of the network
// code against a real server (cpp-httplib underneath). Everything here may be called from the
// test's thread while the server answers on its own threads.
//
// What it answers, in this order of precedence for a request's path (the query is not part of it):
//   1. a scripted route (Route / RouteJson): any method or one method, exact path;
//   2. a file (AddFile in memory, or ServeFolder from disk): GET and HEAD with Content-Length,
//      a strong ETag and a Last-Modified that change with the bytes, a single "Range: bytes=N-" /
//      "bytes=N-M" as 206 with Content-Range (200 with the whole file when an "If-Range" names
//      neither validator);
//   3. POST "/echo": a JSON object {"method","host","contentType","userAgent","body"} of what came;
//   4. anything else: 404 "not found".
//
// Faults make one request (PushFault, queued in order) or every request (SetFault) on a path
// misbehave; see Fault. Faults apply to routes too (status, stall, drop). Every request is
// logged (Requests, Count, WaitForRequests) before it is answered.
//
// TLS: TestHttpServer(TestCerts().cdn) serves HTTPS with a certificate for "cdn.ferry.test"
// (and no IP address in it) signed by the build's test CA (TestCerts().caFile). A client must
// therefore connect to 127.0.0.1 while naming "cdn.ferry.test" (HostUrl + a connect-to route, or
// HttpRequest::hostName) and trust the CA; the bare Url() must fail the name check.
//
// Connections are closed after each answer, so a server goes away without waiting for idle
// keep-alive connections.
//
//   TestHttpServer cdn(TestCerts().cdn);
//   cdn.AddFile("/a.zip", PatternBytes(12000));
//   cdn.PushFault("/a.zip", Fault().Only("GET").DropAfter(5000));
//   cdn.PushFault("/a.zip", Fault().Only("GET").DripAt(300, 200));  // a byte every 200 ms from 300 on
//   cdn.RouteJson("POST", "/getBunble", [](const SeenRequest& r) { return Json{{"code", 0}}; });
//   ... cdn.Url("/a.zip") == "https://127.0.0.1:<port>/a.zip"
//   ... cdn.HostUrl("/a.zip") == "https://cdn.ferry.test:<port>/a.zip"
//   ... cdn.Requests()[0].Header("Range") == "bytes=5000-"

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

#include "ferry/platform/json.h"
#include "ferry/platform/web_request.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace ferry::test {

// One request's misbehaviour. Builders chain: Fault().Only("GET").StallAt(20000, 5000).
struct Fault {
  std::string method;         // only requests with this method take the fault; empty: any
  bool ignoreRange = false;   // answer 200 with the whole file despite a Range header
  int status = 0;             // answer this status (204, 404, 405, 500, ...) with body "status <n>"
                              // (none for 204) instead of the file or route; with dropAfterBytes,
                              // a longer page cut off after that many bytes
  bool headWithoutLength = false;  // no Content-Length: HEAD has none, GET goes chunked
  int64_t dropAfterBytes = -1;     // close the connection after this many body bytes
  int stallMs = 0;                 // pause this long (ended early by ReleaseStalls or the
  int64_t stallAtByte = -1;        // server's end) before the answer (-1) or after this many body bytes
  int64_t dripAtByte = -1;  // after this many body bytes, one byte every dripEveryMs (at full speed
  int dripEveryMs = 0;      // again once ReleaseStalls is called)
  // After this request has taken its snapshot, the file holds these bytes: the next attempt
  // sees a changed file.
  std::optional<std::string> replaceWith;
  bool noEtag = false;          // a file's answer carries no ETag
  bool noLastModified = false;  // a file's answer carries no Last-Modified

  Fault& Only(std::string m) { method = std::move(m); return *this; }
  Fault& IgnoreRange() { ignoreRange = true; return *this; }
  Fault& Status(int s) { status = s; return *this; }
  Fault& NoLength() { headWithoutLength = true; return *this; }
  Fault& DropAfter(int64_t bytes) { dropAfterBytes = bytes; return *this; }
  Fault& Stall(int ms) { stallMs = ms; stallAtByte = -1; return *this; }
  Fault& StallAt(int64_t byte, int ms) { stallMs = ms; stallAtByte = byte; return *this; }
  Fault& DripAt(int64_t byte, int everyMs) { dripAtByte = byte; dripEveryMs = everyMs; return *this; }
  Fault& ReplaceWith(std::string bytes) { replaceWith = std::move(bytes); return *this; }
  Fault& NoEtag() { noEtag = true; return *this; }
  Fault& NoLastModified() { noLastModified = true; return *this; }
};

struct SeenRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // after "?", still percent-encoded ("name=cdn.ferry.test"); empty if none
  std::map<std::string, std::string> params;  // the query, decoded
  platform::HeaderMap headers;  // names compare ignoring case; repeated headers joined with ", "
  std::string body;
  std::string Header(const std::string& name) const;  // "" when absent
  std::string Param(const std::string& name) const;   // "" when absent
};

struct TestResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  platform::HeaderMap headers;
};
// Runs on a server thread; must not block for long (use a Fault to stall).
using TestRoute = std::function<TestResponse(const SeenRequest&)>;
using TestJsonRoute = std::function<platform::Json(const SeenRequest&)>;

struct TlsIdentity {
  std::string certFile;
  std::string keyFile;
};

// Files made by the build (tests/support/make_test_certs.sh): the test CA and server identities
// for "cdn.ferry.test" and "wrong.ferry.test". The folder is $FERRY_TEST_BIN_DIR/test_certs
// (set by ctest) or the build tree's own (compiled in as FERRY_TEST_CERT_DIR).
struct TestCertFiles {
  std::string caFile;
  TlsIdentity cdn;    // cdn.ferry.test
  TlsIdentity wrong;  // wrong.ferry.test
};
const TestCertFiles& TestCerts();
inline constexpr const char* kTestCdnHost = "cdn.ferry.test";

class TestHttpServer {
 public:
  TestHttpServer();                                 // plain HTTP
  explicit TestHttpServer(const TlsIdentity& tls);  // HTTPS with that certificate
  // Ends stalls, stops listening and waits for the server's threads.
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const { return port_; }
  bool tls() const { return tls_; }
  // "http(s)://127.0.0.1:<port>" + path
  std::string Url(const std::string& path) const;
  // "http(s)://<host>:<port>" + path, for clients that route the name to 127.0.0.1.
  std::string HostUrl(const std::string& path, const std::string& host = kTestCdnHost) const;

  // In-memory file at an exact path; replaces any earlier one. Big files are not copied per request.
  void AddFile(const std::string& path, std::string bytes);
  void RemoveFile(const std::string& path);
  // Every regular file below folder, at urlPrefix + "/" + its relative path ("/cdn" + "/a/b.zip"),
  // read from disk at each request (so a file changed on disk is served changed).
  void ServeFolder(const std::string& urlPrefix, const std::string& folder);
  // The in-memory file's current bytes ("" when none).
  std::string File(const std::string& path) const;

  // The next request on path (with the fault's method, if set) takes this fault; queued in order.
  void PushFault(const std::string& path, Fault fault);
  // Every matching request on path takes this fault until ClearFaults (queued faults go first).
  void SetFault(const std::string& path, Fault fault);
  void ClearFaults();
  // A scripted answer for method ("" for any) and exact path; replaces an earlier one.
  void Route(const std::string& method, const std::string& path, TestRoute route);
  // The same with a JSON body, status 200, "application/json".
  void RouteJson(const std::string& method, const std::string& path, TestJsonRoute route);

  // Ends every stall now and lets the answers go on. A release counts for every stall armed
  // before it, also one whose request has not reached its stalling point yet: a queued fault is
  // armed by PushFault, a persistent one anew by each request that takes it. So a test may
  // release as soon as it has seen what it waited for, however far the server has got.
  void ReleaseStalls();
  // Waits (real time, at most timeoutMs) until at least n answers stand in a stall now.
  bool WaitForStalls(size_t n, int timeoutMs = 10000) const;

  std::vector<SeenRequest> Requests() const;
  size_t Count(const std::string& method, const std::string& path) const;
  // Waits (real time, at most timeoutMs) until at least n requests have come; true if they did.
  bool WaitForRequests(size_t n, int timeoutMs = 10000) const;
  void ClearRequests();

 private:
  struct Source;
  struct Armed {
    Fault fault;
    uint64_t releases = 0;  // releases_ when armed; a later release ends its stall
  };
  void Start();
  void Handle(const httplib::Request& req, httplib::Response& res);
  bool Stall(int ms, uint64_t armedAt);  // false when the server is stopping
  std::shared_ptr<const Source> FindSource(const std::string& path) const;  // mutex_ held

  bool tls_ = false;
  int port_ = 0;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;  // stalls, stop and new requests
  bool stopping_ = false;
  uint64_t releases_ = 0;
  size_t stalled_ = 0;  // answers standing in a stall now
  std::map<std::string, std::shared_ptr<const std::string>> files_;
  std::map<std::string, std::string> folders_;  // url prefix -> folder
  std::map<std::string, std::vector<Armed>> queued_;
  std::map<std::string, Fault> persistent_;
  std::map<std::pair<std::string, std::string>, TestRoute> routes_;
  std::vector<SeenRequest> seen_;
};

// Bytes seed, seed+1, ... 255, 0, 1, ... of the given length: a body whose every offset is checkable.
std::string PatternBytes(size_t length, uint8_t seed = 0);

}  // namespace ferry::test
