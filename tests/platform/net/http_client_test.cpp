/*
 * Sends requests through HttpClient to a TestHttpServer in the same process and checks what a
 * caller sees of heads, bodies, errors, cancelling, awaiting and TLS. The test thread acts as the
 * engine's main thread: onHeaders and onComplete arrive there while RunUntil steps frames, whereas
 * onBody runs on the network thread and so writes into a locked Sink. Faults pushed for a path
 * make the server stall, drop or change its answer, which stops a transfer at a known byte. Stalls
 * must be released before a test waits for the transfers to go.
 */
#include "ferry/platform/net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/frame_task.h"
#include "ferry/platform/game_object.h"
#include "ferry/platform/json.h"
#include "ferry/platform/net/net_thread.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace ferry::platform::net {
namespace {

using test::Fault;
using test::PatternBytes;
using test::SeenRequest;
using test::TestCerts;
using test::TestHttpServer;
using test::TestResponse;

// What the network thread handed to onBody, readable from the test thread.
struct Sink {
  std::mutex mutex;
  std::string bytes;
  // Atomic, like the flag below, because tests read both without taking the mutex that guards the
  // bytes.
  std::atomic<int> calls{0};
  std::atomic<bool> onMainThread{false};
  // Returns a copy made under the lock, so a test may look while the network thread is still
  // appending.
  std::string Bytes() {
    std::lock_guard lock(mutex);
    return bytes;
  }
  // The handler keeps a pointer to this Sink, so the Sink must stay in place until the call has
  // ended or been cancelled.
  HttpHandlers Handlers() {
    HttpHandlers h;
    h.onBody = [this](const uint8_t* data, size_t size) {
      if (Engine::Get().IsMainThread()) onMainThread = true;
      std::lock_guard lock(mutex);
      bytes.append(reinterpret_cast<const char*>(data), size);
      ++calls;
      return true;
    };
    return h;
  }
};

class HttpClientTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine().AdoptCurrentThreadAsMain();
    // Set for each test anew, which also undoes a bundle that an earlier test has put in its
    // place.
    SetCaBundle(TestCerts().caFile);
    server.AddFile("/data.bin", PatternBytes(100000));
  }
  void TearDown() override {
    // Stalled answers are let go first, or they could hold transfers open while the next line
    // waits for them. The wait in turn comes before the server member is destroyed.
    server.ReleaseStalls();
    EXPECT_TRUE(TransfersGone());
    EngineTest::TearDown();
  }
  HttpRequest Request(const std::string& method, const std::string& url) {
    HttpRequest r;
    r.method = method;
    r.url = url;
    // Five seconds for the head and for silence in the body: ample for a local server, yet a
    // transfer that hangs ends as a time-out and not as a stuck test.
    r.timeoutMs = 5000;
    r.readTimeoutMs = 5000;
    return r;
  }
  // Sends and runs frames until the call is done.
  std::shared_ptr<HttpCall> Run(HttpRequest r, HttpHandlers h = {}) {
    auto call = HttpClient::Send(std::move(r), std::move(h));
    EXPECT_TRUE(RunUntil([&] { return call->IsDone(); }));
    return call;
  }
  // With nothing pending on the network thread, no transfer is left that could still call onBody.
  bool TransfersGone() {
    return RunUntil([] { return NetThread::Get().PendingCount() == 0; });
  }

  TestHttpServer server;
};

// Tests that the head reaches the main thread while the body is still on its way, and that the
// body, status and headers of a GET arrive whole.
TEST_F(HttpClientTest, GetDeliversTheHeadFirstThenTheBody) {
  // The server stops after 30000 of 100000 bytes. That holds the state "head here, body not
  // finished" still, so the checks below do not race with the transfer.
  server.PushFault("/data.bin", Fault().StallAt(30000, 10000));
  std::vector<std::string> events;
  HttpHandlers h;
  h.onHeaders = [&](const HttpResponse& r) { events.push_back("head " + std::to_string(r.status)); };
  h.onComplete = [&](const HttpResult& r) { events.push_back("done " + std::to_string(r.bodyBytes)); };
  auto r = Request("GET", server.Url("/data.bin"));
  r.headers = {{"X-Ferry", "yes"}, {"User-Agent", "HttpDNS-Safe-Test"}};
  auto call = HttpClient::Send(std::move(r), std::move(h));
  ASSERT_TRUE(RunUntil([&] { return call->Head()->IsDone(); }));
  EXPECT_FALSE(call->IsDone());
  EXPECT_EQ(call->response().status, 200);
  EXPECT_EQ(call->response().contentLength, 100000);
  // Waiting for exactly 30000 bytes shows that the part before the stall is delivered without
  // waiting for the rest.
  ASSERT_TRUE(RunUntil([&] { return call->receivedBytes() == 30000; }));
  server.ReleaseStalls();
  ASSERT_TRUE(RunUntil([&] { return call->IsDone(); }));

  const HttpResult& res = call->result();
  EXPECT_TRUE(res.ok()) << res.errorText;
  EXPECT_EQ(res.body, PatternBytes(100000));
  EXPECT_EQ(res.bodyBytes, 100000u);
  EXPECT_EQ(res.response.Header("content-type"), "application/octet-stream");
  EXPECT_EQ(events, (std::vector<std::string>{"head 200", "done 100000"}));
  auto seen = server.Requests().at(0);
  EXPECT_EQ(seen.Header("X-Ferry"), "yes");
  EXPECT_EQ(seen.Header("User-Agent"), "HttpDNS-Safe-Test");
}

TEST_F(HttpClientTest, HeadReportsTheAnnouncedLengthOrMinusOne) {
  auto call = Run(Request("HEAD", server.Url("/data.bin")));
  EXPECT_TRUE(call->result().ok());
  EXPECT_EQ(call->result().response.contentLength, 100000);
  EXPECT_EQ(call->result().bodyBytes, 0u);

  // Without an announced length the result is -1, which keeps "unknown" apart from a body of 0
  // bytes.
  server.PushFault("/data.bin", Fault().NoLength());
  auto none = Run(Request("HEAD", server.Url("/data.bin")));
  EXPECT_TRUE(none->result().ok()) << none->result().errorText;
  EXPECT_EQ(none->result().response.contentLength, -1);
  EXPECT_EQ(server.Count("HEAD", "/data.bin"), 2u);
}

TEST_F(HttpClientTest, RangeGetsTheTailUnlessTheServerIgnoresIt) {
  struct Case {
    bool ignore;
    long status;
    std::string body;
  } cases[] = {
      {false, 206, PatternBytes(100000).substr(5000)},
      {true, 200, PatternBytes(100000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ignore);
    if (c.ignore) server.PushFault("/data.bin", Fault().IgnoreRange());
    Sink sink;
    auto r = Request("GET", server.Url("/data.bin"));
    // Goes out as the open range "bytes=5000-". A 206 brings the 95000 bytes from there on, but a
    // server that ignores the range sends 200 and all 100000. The client passes on either, so a
    // caller must look at the status before it appends to a partial file.
    r.rangeFrom = 5000;
    auto call = Run(std::move(r), sink.Handlers());
    ASSERT_TRUE(call->result().ok()) << call->result().errorText;
    EXPECT_EQ(call->result().response.status, c.status);
    EXPECT_EQ(sink.Bytes(), c.body);
    // Bytes given to onBody are not kept in the result as well.
    EXPECT_TRUE(call->result().body.empty());
    EXPECT_EQ(server.Requests().back().Header("Range"), "bytes=5000-");
  }
}

// Tests that a binary body goes out byte for byte and comes back the same way.
TEST_F(HttpClientTest, PostBodyRoundTrip) {
  server.Route("POST", "/mirror", [](const SeenRequest& r) {
    TestResponse out;
    out.contentType = "application/octet-stream";
    out.body = r.body;
    return out;
  });
  std::string body = PatternBytes(300000, 7);
  auto r = Request("POST", server.Url("/mirror"));
  r.body = body;
  r.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  auto call = Run(std::move(r));
  ASSERT_TRUE(call->result().ok()) << call->result().errorText;
  EXPECT_EQ(call->result().body, body);
  auto seen = server.Requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.Header("Content-Type"), "application/json");
  // No Expect header may go out, even with 300000 bytes to send: it would have the client wait for
  // the server's go-ahead before the body.
  EXPECT_EQ(seen.Header("Expect"), "");
}

TEST_F(HttpClientTest, StatusesAndTheirErrors) {
  struct Case {
    int status;
    HttpError error;
    std::string text;
  } cases[] = {
      {204, HttpError::None, ""},
      {404, HttpError::HttpStatus, "HTTP/1.1 404 Not Found"},
      {405, HttpError::HttpStatus, "HTTP/1.1 405 Method Not Allowed"},
      {500, HttpError::HttpStatus, "HTTP/1.1 500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    server.PushFault("/data.bin", Fault().Status(c.status));
    // The sink is there to show that it stays unused: the text of an error answer goes to the
    // result's body instead, so a receiver that writes a file never mixes it in.
    Sink sink;
    auto call = Run(Request("GET", server.Url("/data.bin")), sink.Handlers());
    const HttpResult& res = call->result();
    EXPECT_EQ(res.error, c.error);
    EXPECT_EQ(res.errorText, c.text);
    EXPECT_TRUE(res.hasResponse);
    EXPECT_EQ(res.response.status, c.status);
    EXPECT_EQ(sink.calls.load(), 0);  // an error body never reaches the receiver
    EXPECT_EQ(res.body, c.status == 204 ? "" : "status " + std::to_string(c.status));
  }
}

TEST_F(HttpClientTest, NoServerIsAConnectionErrorWithoutAResponse) {
  // Takes its port from a server that is closed again before the request, so that nothing listens
  // there.
  int port;
  {
    TestHttpServer gone;
    port = gone.port();
  }
  auto call = Run(Request("GET", "http://127.0.0.1:" + std::to_string(port) + "/x"));
  EXPECT_EQ(call->result().error, HttpError::Connection);
  EXPECT_FALSE(call->result().hasResponse);
  EXPECT_EQ(call->result().response.status, 0);
  EXPECT_FALSE(call->result().errorText.empty());
}

// Tests the two time-outs: one for the head, one for silence in the body.
TEST_F(HttpClientTest, TimeoutsForTheHeadAndForASilentBody) {
  struct Case {
    const char* name;
    Fault fault;
    bool hasResponse;
    uint64_t bytes;
    std::string text;
  } cases[] = {
      {"head", Fault().Stall(20000), false, 0, "Timed out after 300 ms waiting for the response"},
      {"body", Fault().StallAt(40000, 20000), true, 40000, "No data received for 300 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.PushFault("/data.bin", c.fault);
    auto r = Request("GET", server.Url("/data.bin"));
    r.timeoutMs = 300;
    r.readTimeoutMs = 300;
    auto call = Run(std::move(r));
    EXPECT_EQ(call->result().error, HttpError::Timeout);
    EXPECT_EQ(call->result().errorText, c.text);
    EXPECT_EQ(call->result().hasResponse, c.hasResponse);
    EXPECT_EQ(call->result().bodyBytes, c.bytes);
    // Lets the server out of this case's stall before the next case sends its request.
    server.ReleaseStalls();
  }
}

TEST_F(HttpClientTest, DropMidBodyKeepsWhatArrived) {
  // The connection ends after 30000 of the announced 100000 bytes. These have reached the receiver
  // already, and bodyBytes agrees with it, so a caller could resume from that count.
  server.PushFault("/data.bin", Fault().DropAfter(30000));
  Sink sink;
  auto call = Run(Request("GET", server.Url("/data.bin")), sink.Handlers());
  EXPECT_EQ(call->result().error, HttpError::Connection);
  EXPECT_TRUE(call->result().hasResponse);
  EXPECT_EQ(call->result().bodyBytes, 30000u);
  EXPECT_EQ(sink.Bytes(), PatternBytes(30000));
}

TEST_F(HttpClientTest, ReceiverRefusalStopsTheCall) {
  HttpHandlers h;
  int calls = 0;
  // Accepts the first piece and refuses the second: the count goes 1, true, then 2, false. It must
  // stay at 2 afterwards, as a refusal ends the delivery.
  h.onBody = [&](const uint8_t*, size_t) { return ++calls < 2; };
  auto call = Run(Request("GET", server.Url("/data.bin")), std::move(h));
  EXPECT_EQ(call->result().error, HttpError::Receiver);
  EXPECT_EQ(calls, 2);
}

// Tests that a body kept in memory stops at the deployment settings' limit: announced or not,
// the call ends as soon as the body would pass it (before a stall further on), never holding
// more; a body of exactly the limit, or one given to onBody, is taken whole.
TEST_F(HttpClientTest, InMemoryBodyStopsAtTheSettingsLimit) {
  constexpr uint64_t kLimit = 65536;
  DeploymentSettings settings;
  // Carried over from the bundle in force, so that the installed settings name the same one.
  settings.caBundle = CaBundle();
  settings.maxResponseBytes = kLimit;
  InstallDeploymentSettings(settings);
  // Puts default settings back when the test is left, by whatever way; otherwise the limit of
  // 65536 bytes would stay in force for later tests in the same process.
  struct Restore {
    ~Restore() { InstallDeploymentSettings({}); }
  } restore;
  server.AddFile("/limit.bin", PatternBytes(kLimit));
  struct Case {
    const char* name;
    std::string path;
    std::optional<Fault> fault;
    bool onBody;
    bool ok;
  } cases[] = {
      {"announced", "/data.bin", std::nullopt, false, false},
      {"chunked, stalled past the limit", "/data.bin", Fault().NoLength().StallAt(kLimit + 10000, 60000), false,
       false},
      {"announced, stalled past the limit", "/data.bin", Fault().StallAt(kLimit + 10000, 60000), false, false},
      {"exactly the limit", "/limit.bin", Fault().NoLength(), false, true},
      {"to onBody", "/data.bin", Fault().NoLength(), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fault) server.PushFault(c.path, *c.fault);
    Sink sink;
    auto call = Run(Request("GET", server.Url(c.path)), c.onBody ? sink.Handlers() : HttpHandlers{});
    if (c.ok) {
      EXPECT_TRUE(call->result().ok()) << call->result().errorText;
      EXPECT_EQ(c.onBody ? sink.Bytes() : call->result().body, server.File(c.path));
    } else {
      // The stalled cases stop at 75536 bytes, 10000 past the limit. A client that waited for more
      // data before checking the size would report Timeout here instead of TooLarge.
      EXPECT_EQ(call->result().error, HttpError::TooLarge);
      EXPECT_EQ(call->result().errorText, "The answer is larger than 65536 bytes (maxResponseBytes)");
      EXPECT_LE(call->result().body.size(), kLimit);
      EXPECT_TRUE(call->result().hasResponse);
    }
  }
}

// Tests that Cancel ends the call at once, that onComplete still comes exactly once, and that
// the receiver hears nothing after Cancel has returned.
TEST_F(HttpClientTest, CancelMidBodyEndsOnceAndSilencesTheReceiver) {
  server.PushFault("/data.bin", Fault().StallAt(20000, 10000));
  Sink sink;
  auto h = sink.Handlers();
  int completes = 0;
  HttpError seen = HttpError::None;
  h.onComplete = [&](const HttpResult& r) {
    ++completes;
    seen = r.error;
  };
  auto call = HttpClient::Send(Request("GET", server.Url("/data.bin")), std::move(h));
  // All bytes before the stall are in and no more can come until it is released, which makes the
  // count of 20000 checked below exact.
  ASSERT_TRUE(RunUntil([&] { return call->receivedBytes() == 20000; }));
  call->Cancel();
  // Checked without stepping a frame, since Cancel finishes the call before it returns.
  EXPECT_TRUE(call->IsDone());
  EXPECT_EQ(call->result().error, HttpError::Cancelled);
  EXPECT_EQ(call->result().bodyBytes, 20000u);
  // The server is now free to send the other 80000 bytes. The sink staying at 20000 shows that
  // none reach the receiver, and the extra frames leave time for a second onComplete to show up.
  server.ReleaseStalls();
  ASSERT_TRUE(TransfersGone());
  StepFrames(3);
  EXPECT_EQ(completes, 1);
  EXPECT_EQ(seen, HttpError::Cancelled);
  EXPECT_EQ(sink.Bytes().size(), 20000u);
}

TEST_F(HttpClientTest, DestroyingTheLastHandleCancelsWithoutCallbacks) {
  server.PushFault("/data.bin", Fault().StallAt(20000, 10000));
  Sink sink;
  auto h = sink.Handlers();
  int completes = 0;
  h.onComplete = [&](const HttpResult&) { ++completes; };
  {
    // The block holds the only handle, so leaving it ends the call. Unlike Cancel, this never runs
    // onComplete, whose captures may be gone together with the handle's owner.
    auto call = HttpClient::Send(Request("GET", server.Url("/data.bin")), std::move(h));
    ASSERT_TRUE(RunUntil([&] { return call->receivedBytes() == 20000; }));
  }
  server.ReleaseStalls();
  ASSERT_TRUE(TransfersGone());
  StepFrames(3);
  EXPECT_EQ(completes, 0);
  EXPECT_EQ(sink.Bytes().size(), 20000u);
}

class Owner : public Component {};

// The call is taken by value, so the coroutine's own copy keeps it alive while suspended; a lost
// last handle would cancel it. The trace is a reference and must outlive the coroutine.
FrameTask AwaitHeadThenBody(std::shared_ptr<HttpCall> call, std::vector<std::string>& trace) {
  co_await call->Head();
  // "open" records that the first await resumed on the head alone, with the body still stalled.
  trace.push_back("head " + std::to_string(call->response().status) + (call->IsDone() ? " done" : " open"));
  co_await call;
  trace.push_back("done " + std::to_string(call->result().bodyBytes));
}

TEST_F(HttpClientTest, FrameTaskAwaitsTheHeadAndThenTheCall) {
  server.PushFault("/data.bin", Fault().StallAt(1000, 10000));
  std::vector<std::string> trace;
  auto call = HttpClient::Send(Request("GET", server.Url("/data.bin")));
  auto* owner = GameObject::Create("owner")->AddComponent<Owner>();
  owner->StartCoroutine(AwaitHeadThenBody(call, trace));
  ASSERT_TRUE(RunUntil([&] { return !trace.empty(); }));
  EXPECT_EQ(trace, (std::vector<std::string>{"head 200 open"}));
  // Released once the bytes before the stall are in; the server may or may not stand in it yet.
  ASSERT_TRUE(RunUntil([&] { return call->receivedBytes() >= 1000; }));
  server.ReleaseStalls();
  ASSERT_TRUE(RunUntil([&] { return trace.size() == 2; }));
  EXPECT_EQ(trace[1], "done 100000");
}

// The by-name route over TLS: the connection goes to 127.0.0.1 while SNI, the certificate check
// and Host use the name. Only a name the server's certificate holds is accepted.
TEST_F(HttpClientTest, TlsByNameRouteAcceptsOnlyTheCertificatesName) {
  TestHttpServer cdn(TestCerts().cdn);
  TestHttpServer wrong(TestCerts().wrong);
  cdn.AddFile("/a.zip", PatternBytes(5000));
  wrong.AddFile("/a.zip", PatternBytes(5000));
  struct Case {
    const char* name;
    TestHttpServer* server;
    std::string hostName;      // via HttpRequest::hostName
    std::string hostHeader;    // via a "Host" request header
    bool accepted;
  } cases[] = {
      {"right name", &cdn, "cdn.ferry.test", "", true},
      {"right name as Host header", &cdn, "", "cdn.ferry.test", true},
      {"another name", &cdn, "wrong.ferry.test", "", false},
      {"bare address", &cdn, "", "", false},
      {"server with another certificate", &wrong, "cdn.ferry.test", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves only this case's requests on the server, so that at(0) and empty() below speak of
    // this case.
    c.server->ClearRequests();
    auto r = Request("GET", c.server->Url("/a.zip"));
    r.hostName = c.hostName;
    if (!c.hostHeader.empty()) r.headers = {{"Host", c.hostHeader}};
    auto call = Run(std::move(r));
    if (c.accepted) {
      ASSERT_TRUE(call->result().ok()) << call->result().errorText;
      EXPECT_EQ(call->result().body, PatternBytes(5000));
      // The port is part of Host because it is not the scheme's default. The case that passes the
      // name as a header without a port gets it too, so that header is treated as the route name
      // and not merely copied.
      EXPECT_EQ(c.server->Requests().at(0).Header("Host"), "cdn.ferry.test:" + std::to_string(c.server->port()));
    } else {
      EXPECT_EQ(call->result().error, HttpError::Connection);
      EXPECT_FALSE(call->result().hasResponse);
      // The certificate is refused during the handshake, before a request could be sent.
      EXPECT_TRUE(c.server->Requests().empty());
    }
  }
}

TEST_F(HttpClientTest, UntrustedAuthorityIsRefused) {
  TestHttpServer cdn(TestCerts().cdn);
  cdn.AddFile("/a.zip", "x");
  SetCaBundle(TestCerts().wrong.certFile);  // a bundle without the test CA
  auto r = Request("GET", cdn.Url("/a.zip"));
  // The name matches the certificate, which leaves the unknown authority as the only reason to
  // refuse.
  r.hostName = "cdn.ferry.test";
  auto call = Run(std::move(r));
  EXPECT_EQ(call->result().error, HttpError::Connection);
  EXPECT_TRUE(cdn.Requests().empty());
}

TEST_F(HttpClientTest, MalformedRouteNameFailsWithoutAConnection) {
  auto r = Request("GET", server.Url("/data.bin"));
  // A space and a slash cannot be part of a host name; the call must fail with its own text before
  // anything is sent.
  r.hostName = "bad name/with slash";
  auto call = Run(std::move(r));
  EXPECT_EQ(call->result().error, HttpError::Connection);
  EXPECT_EQ(call->result().errorText, "Invalid host name for the request");
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpClientTest, ServesAFolderFromDisk) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "a");
  test::WriteFile(dir / "a" / "b.bin", PatternBytes(70000, 3));
  server.ServeFolder("/cdn", dir.str());
  Sink sink;
  auto r = Request("GET", server.Url("/cdn/a/b.bin"));
  // Leaves the last 1000 of the 70000 bytes, so ranges must work for files on disk as well.
  r.rangeFrom = 69000;
  auto call = Run(std::move(r), sink.Handlers());
  EXPECT_EQ(call->result().response.status, 206);
  EXPECT_EQ(sink.Bytes(), PatternBytes(70000, 3).substr(69000));
  auto folder = Run(Request("GET", server.Url("/cdn/a")));
  EXPECT_EQ(folder->result().response.status, 404);
}

// Tests the two fixture features that resolver and hot-patch tests script answers with: a JSON
// route that sees the query, and a file that changes after an attempt.
TEST_F(HttpClientTest, ScriptedJsonRouteAndAFileThatChangesBetweenAttempts) {
  server.RouteJson("POST", "/resolve", [](const SeenRequest& r) {
    // The braces inside array() hold its elements: here a single object, made of three key and
    // value pairs. The name is echoed from the query to prove that the route sees it.
    return Json{{"Status", 0}, {"Answer", Json::array({{{"type", 1}, {"data", "127.0.0.1"}, {"name", r.Param("name")}}})}};
  });
  auto r = Request("POST", server.Url("/resolve?name=cdn.ferry.test"));
  r.headers = {{"Content-Type", "application/json"}};
  auto call = Run(std::move(r));
  ASSERT_TRUE(call->result().ok()) << call->result().errorText;
  auto answer = ParseJson(call->result().body);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["Answer"][0]["name"], "cdn.ferry.test");
  EXPECT_EQ(server.Requests().at(0).query, "name=cdn.ferry.test");

  // The swap takes effect after the next answer: the first request still gets the old 100000
  // bytes, the second gets "new".
  server.PushFault("/data.bin", Fault().ReplaceWith("new"));
  auto first = Run(Request("GET", server.Url("/data.bin")));
  auto second = Run(Request("GET", server.Url("/data.bin")));
  EXPECT_EQ(first->result().body, PatternBytes(100000));
  EXPECT_EQ(second->result().body, "new");
}

// Tests that many calls at once, more than the network thread runs together, all end on the
// main thread with their own bytes, while bodies stay on the network thread.
TEST_F(HttpClientTest, ManyConcurrentCallsEndOnTheMainThread) {
  constexpr int kCount = 40;
  std::vector<std::unique_ptr<Sink>> sinks;
  std::vector<std::shared_ptr<HttpCall>> calls;
  std::atomic<int> offMain{0};
  int completes = 0;
  for (int i = 0; i < kCount; ++i) {
    // Each file has its own length, 20000 to 23900 bytes, and its own pattern, so bytes delivered
    // to the wrong call would show.
    server.AddFile("/f" + std::to_string(i), PatternBytes(20000 + i * 100, static_cast<uint8_t>(i)));
    // Held by pointer because the handlers keep the Sink's address, which must not change when the
    // vector grows.
    sinks.push_back(std::make_unique<Sink>());
    auto h = sinks.back()->Handlers();
    h.onHeaders = [&](const HttpResponse&) {
      if (!Engine::Get().IsMainThread()) ++offMain;
    };
    h.onComplete = [&](const HttpResult&) {
      if (!Engine::Get().IsMainThread()) ++offMain;
      ++completes;
    };
    calls.push_back(HttpClient::Send(Request("GET", server.Url("/f" + std::to_string(i))), std::move(h)));
  }
  // A cancelled call still reports its completion, so the wait below is for all 40. Its bytes are
  // not compared, as it may stop at any point.
  calls[3]->Cancel();
  ASSERT_TRUE(RunUntil([&] { return completes == kCount; }));
  EXPECT_EQ(offMain.load(), 0);
  for (int i = 0; i < kCount; ++i) {
    if (i == 3) continue;
    SCOPED_TRACE(i);
    EXPECT_TRUE(calls[i]->result().ok()) << calls[i]->result().errorText;
    EXPECT_EQ(sinks[i]->Bytes(), PatternBytes(20000 + i * 100, static_cast<uint8_t>(i)));
    EXPECT_FALSE(sinks[i]->onMainThread.load());
  }
}

}  // namespace
}  // namespace ferry::platform::net
