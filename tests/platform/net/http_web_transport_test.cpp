/*
 * Runs WebRequest over HTTP and HTTPS against local test servers and checks what the caller ends
 * up with: result, status, error text, bytes and headers. The fixture registers the transports and
 * serves a 100000-byte file. A test arms a fault on the server first, then sends and steps frames
 * through RunUntil until the request is done. Stalls hold an answer at a known byte so that a test
 * can look, abort or destroy at that point, and ReleaseStalls lets the answer go on. The later
 * tests chain requests with SendAfter, whose check decides whether the second one goes out.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/json.h"
#include "ferry/platform/local_web_transport.h"
#include "ferry/platform/net/http_web_transport.h"
#include "ferry/platform/net/net_thread.h"
#include "ferry/platform/web_request.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_http_server.h"

namespace ferry::platform {
namespace {

using test::Fault;
using test::PatternBytes;
using test::TestCerts;
using test::TestHttpServer;

// PatternBytes compares as a string, so received bytes are turned into one before a comparison.
std::string Text(const std::vector<uint8_t>& d) { return std::string(d.begin(), d.end()); }

// Counts what reaches it; shares the count with the test so it can be read after the request
// (and the handler) are gone.
struct CountingHandler : DownloadHandler {
  // The counter belongs to both the test and the handler, so either may go first.
  explicit CountingHandler(std::shared_ptr<std::atomic<uint64_t>> n) : bytes(std::move(n)) {}
  bool ReceiveData(const uint8_t*, size_t size) override {
    // The sum is atomic because the test polls it while the transfer is still running.
    bytes->fetch_add(size);
    return true;
  }
  std::shared_ptr<std::atomic<uint64_t>> bytes;
};

// Returning false for a piece of the body ends the request with DataProcessingError, even though
// the connection itself was fine.
struct RefusingHandler : DownloadHandler {
  bool ReceiveData(const uint8_t*, size_t) override { return false; }
};

class HttpWebRequestTest : public test::EngineTest {
 protected:
  // The engine comes up before the transports are registered. The CA bundle matters only to the
  // HTTPS tests; the plain server does not use it.
  void SetUp() override {
    EngineTest::SetUp();
    net::RegisterHttpWebTransports();
    net::SetCaBundle(TestCerts().caFile);
    server.AddFile("/data.bin", PatternBytes(100000));
  }
  void TearDown() override {
    // A test that stops at a failed ASSERT can leave an answer stalled. Releasing it first keeps
    // the teardown from waiting for the stall to run out.
    server.ReleaseStalls();
    EngineTest::TearDown();
  }
  // True means only that the request ended, not that it succeeded: a timeout or a refused
  // connection is done too. Callers assert on this and then look at the result.
  bool Send(const std::shared_ptr<WebRequest>& r) {
    r->SendWebRequest();
    return RunUntil([&] { return r->IsDone(); });
  }
  // A request can be done or destroyed while its transfer is still being taken down on the network
  // thread, so tests that cut one short wait for this as well as for IsDone.
  bool TransfersGone() {
    return RunUntil([] { return net::NetThread::Get().PendingCount() == 0; });
  }

  TestHttpServer server;
};

TEST_F(HttpWebRequestTest, GetDeliversBodyHeadersStatusAndProgress) {
  // The answer stops after 40000 of 100000 bytes, which makes the halfway state exact: 40000 bytes
  // down and a progress of 40000 / 100000 = 0.4.
  server.PushFault("/data.bin", Fault().StallAt(40000, 10000));
  auto r = WebRequest::Get(server.Url("/data.bin"));
  r->SetRequestHeader("X-Ferry", "yes");
  r->SendWebRequest();
  // Waiting for an exact count works only because the stall holds it there; a free-running
  // transfer could pass 40000 between two frames.
  ASSERT_TRUE(RunUntil([&] { return r->downloadedBytes() == 40000; }));
  EXPECT_FALSE(r->IsDone());
  EXPECT_FLOAT_EQ(r->downloadProgress(), 0.4f);
  server.ReleaseStalls();
  ASSERT_TRUE(RunUntil([&] { return r->IsDone(); }));

  EXPECT_EQ(r->result(), WebRequest::Result::Success);
  EXPECT_EQ(r->responseCode(), 200);
  EXPECT_EQ(r->data().size(), 100000u);
  EXPECT_EQ(Text(r->data()), PatternBytes(100000));
  EXPECT_EQ(r->downloadedBytes(), 100000u);
  EXPECT_FLOAT_EQ(r->downloadProgress(), 1.0f);
  // The lower-case name is deliberate: the HEAD test below finds the same header as
  // "Content-Length", so the lookup must ignore case.
  EXPECT_EQ(r->GetResponseHeader("content-length"), "100000");
  EXPECT_EQ(server.Requests().at(0).Header("X-Ferry"), "yes");
}

TEST_F(HttpWebRequestTest, HeadReportsTheLengthWithoutABody) {
  auto r = WebRequest::Head(server.Url("/data.bin"));
  ASSERT_TRUE(Send(r));
  EXPECT_EQ(r->result(), WebRequest::Result::Success);
  EXPECT_EQ(r->GetResponseHeader("Content-Length"), "100000");
  EXPECT_TRUE(r->data().empty());
  // Counting HEAD at the server rules out a GET whose body was merely dropped on the client.
  EXPECT_EQ(server.Count("HEAD", "/data.bin"), 1u);
}

TEST_F(HttpWebRequestTest, PostSendsTheRawBodyAndHeaders) {
  // The body holds non-ASCII characters, so the echo shows that the bytes are neither escaped nor
  // re-encoded. The content type is the one Post sets, as the test gives none.
  auto r = WebRequest::Post(server.Url("/echo"), R"({"a":"中文"})");
  r->SetRequestHeader("User-Agent", "ferry-test");
  r->timeout = 5;
  ASSERT_TRUE(Send(r));
  ASSERT_EQ(r->result(), WebRequest::Result::Success);
  auto echo = ParseJson(r->text());
  ASSERT_TRUE(echo);
  EXPECT_EQ((*echo)["body"], R"({"a":"中文"})");
  EXPECT_EQ((*echo)["contentType"], "application/json");
  EXPECT_EQ((*echo)["userAgent"], "ferry-test");
  // curl can add an Expect header to a POST and wait for the server's go-ahead before sending the
  // body; the transport's header list suppresses it.
  EXPECT_EQ(server.Requests().at(0).Header("Expect"), "");
}

// An error status is still an answer: from 400 on the result is ProtocolError, the error text is
// the status line and the body stays readable, while isNetworkError stays false.
TEST_F(HttpWebRequestTest, StatusCodesMapToResults) {
  struct Case {
    int status;
    WebRequest::Result result;
    std::string error;
  } cases[] = {
      {204, WebRequest::Result::Success, ""},
      {404, WebRequest::Result::ProtocolError, "HTTP/1.1 404 Not Found"},
      {405, WebRequest::Result::ProtocolError, "HTTP/1.1 405 Method Not Allowed"},
      {500, WebRequest::Result::ProtocolError, "HTTP/1.1 500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    server.PushFault("/data.bin", Fault().Status(c.status));
    auto r = WebRequest::Get(server.Url("/data.bin"));
    ASSERT_TRUE(Send(r));
    EXPECT_EQ(r->result(), c.result);
    EXPECT_EQ(r->responseCode(), c.status);
    EXPECT_EQ(r->error(), c.error);
    EXPECT_EQ(r->isHttpError(), c.status >= 400);
    EXPECT_FALSE(r->isNetworkError());
    if (c.status >= 400) {
      EXPECT_EQ(r->text(), "status " + std::to_string(c.status));
    }
  }
}

TEST_F(HttpWebRequestTest, NoServerIsANetworkError) {
  int port;
  {
    TestHttpServer gone;
    // The port is read while the server lives. The end of the block destroys the server, which
    // leaves a port that was just in use and now has no listener.
    port = gone.port();
  }
  auto r = WebRequest::Get("http://127.0.0.1:" + std::to_string(port) + "/x");
  ASSERT_TRUE(Send(r));
  EXPECT_TRUE(r->isNetworkError());
  // No answer came at all, so the code is 0, unlike a connection dropped mid-body, which keeps the
  // status it had received.
  EXPECT_EQ(r->responseCode(), 0);
  EXPECT_FALSE(r->error().empty());
}

TEST_F(HttpWebRequestTest, TimeoutEndsAStalledRequest) {
  // The stall lasts far longer than the request's timeout, so the timeout is what ends it.
  server.PushFault("/data.bin", Fault().Stall(10000));
  auto r = WebRequest::Get(server.Url("/data.bin"));
  r->timeout = 1;
  ASSERT_TRUE(Send(r));
  EXPECT_TRUE(r->isNetworkError());
  EXPECT_NE(r->error().find("timed out"), std::string::npos) << r->error();
}

// The headers arrived before the drop, so the code stays 200 although the request failed. Callers
// must therefore go by the result, not the status alone; the 30000 bytes kept are the true start
// of the file.
TEST_F(HttpWebRequestTest, DroppedConnectionKeepsWhatArrived) {
  server.PushFault("/data.bin", Fault().DropAfter(30000));
  auto r = WebRequest::Get(server.Url("/data.bin"));
  ASSERT_TRUE(Send(r));
  EXPECT_TRUE(r->isNetworkError());
  EXPECT_EQ(r->responseCode(), 200);
  EXPECT_EQ(r->downloadedBytes(), 30000u);
  EXPECT_EQ(Text(r->data()), PatternBytes(30000));
}

TEST_F(HttpWebRequestTest, RangeHeaderGetsTheTailUnlessTheServerIgnoresIt) {
  auto r = WebRequest::Get(server.Url("/data.bin"));
  r->SetRequestHeader("Range", "bytes=99000-");
  ASSERT_TRUE(Send(r));
  EXPECT_EQ(r->responseCode(), 206);
  EXPECT_EQ(Text(r->data()), PatternBytes(100000).substr(99000));
  // Progress is measured against the answer, not the file: all 1000 bytes of the tail give 1.0,
  // where 1000 of 100000 would give 0.01.
  EXPECT_FLOAT_EQ(r->downloadProgress(), 1.0f);

  server.PushFault("/data.bin", Fault().IgnoreRange());
  auto whole = WebRequest::Get(server.Url("/data.bin"));
  whole->SetRequestHeader("Range", "bytes=99000-");
  ASSERT_TRUE(Send(whole));
  // A server may ignore Range and send the whole file with 200. Code that resumes a download has
  // to check for 206 before it appends.
  EXPECT_EQ(whole->responseCode(), 200);
  EXPECT_EQ(whole->data().size(), 100000u);
}

TEST_F(HttpWebRequestTest, RefusedBodyIsADataProcessingError) {
  auto r = WebRequest::Get(server.Url("/data.bin"));
  r->SetDownloadHandler(std::make_shared<RefusingHandler>());
  ASSERT_TRUE(Send(r));
  EXPECT_EQ(r->result(), WebRequest::Result::DataProcessingError);
}

// Tests that an answer kept in the default buffer stops at the deployment settings' limit with a
// text that names it, announced or not, before a stall further on; a handler of its own (a
// download into a file) takes any length.
TEST_F(HttpWebRequestTest, BufferedBodyStopsAtTheSettingsLimit) {
  // The value lies below the 100000 bytes of /data.bin and also appears in the error text expected
  // at the end of this test, so the two must change together.
  constexpr uint64_t kLimit = 65536;
  DeploymentSettings settings;
  // Settings carry a CA bundle of their own, so the one chosen in SetUp is copied in to keep it in
  // force.
  settings.caBundle = net::CaBundle();
  settings.maxResponseBytes = kLimit;
  InstallDeploymentSettings(settings);
  // A failed ASSERT returns from the test at once; the destructor still puts the default settings
  // back, so the small limit does not reach later tests.
  struct Restore {
    ~Restore() { InstallDeploymentSettings({}); }
  } restore;
  server.AddFile("/limit.bin", PatternBytes(kLimit));
  // The chunked answer stalls at 65536 + 10000 = 75536 bytes, past the limit, so only counting
  // received bytes can end it in time. A body of exactly 65536 bytes passes, and so does a HEAD
  // that announces 100000 but brings no body.
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    std::optional<Fault> fault;
    bool ownHandler;
    bool ok;
  } cases[] = {
      {"announced", "GET", "/data.bin", std::nullopt, false, false},
      {"chunked, stalled past the limit", "GET", "/data.bin", Fault().NoLength().StallAt(kLimit + 10000, 60000),
       false, false},
      {"POST answer", "POST", "/data.bin", std::nullopt, false, false},
      {"exactly the limit", "GET", "/limit.bin", Fault().NoLength(), false, true},
      {"HEAD of a longer file", "HEAD", "/data.bin", std::nullopt, false, true},
      {"own handler", "GET", "/data.bin", Fault().NoLength(), true, true},
  };
  // The route is for POST only, so GET and HEAD on the same path still get the file.
  server.Route("POST", "/data.bin", [](const test::SeenRequest&) {
    return test::TestResponse{200, "application/json", PatternBytes(100000), {}};
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fault) server.PushFault(c.path, *c.fault);
    auto r = c.method == "GET"    ? WebRequest::Get(server.Url(c.path))
             : c.method == "HEAD" ? WebRequest::Head(server.Url(c.path))
                                  : WebRequest::Post(server.Url(c.path), "{}");
    auto bytes = std::make_shared<std::atomic<uint64_t>>(0);
    if (c.ownHandler) r->SetDownloadHandler(std::make_shared<CountingHandler>(bytes));
    ASSERT_TRUE(Send(r));
    if (c.ok) {
      EXPECT_EQ(r->result(), WebRequest::Result::Success) << r->error();
      if (c.ownHandler) {
        EXPECT_EQ(bytes->load(), 100000u);
      } else if (c.method != "HEAD") {
        EXPECT_EQ(Text(r->data()), server.File(c.path));
      }
    } else {
      EXPECT_EQ(r->result(), WebRequest::Result::DataProcessingError);
      EXPECT_EQ(r->error(), "The answer is larger than 65536 bytes (maxResponseBytes)");
      // Only an upper bound is checked, because an announced length can be refused before any of
      // the body is kept.
      EXPECT_LE(r->data().size(), kLimit);
      EXPECT_EQ(r->responseCode(), 200);
    }
  }
}

TEST_F(HttpWebRequestTest, AbortMidBodyStopsTheTransferAndItsCallbacks) {
  server.PushFault("/data.bin", Fault().StallAt(20000, 10000));
  auto bytes = std::make_shared<std::atomic<uint64_t>>(0);
  auto r = WebRequest::Get(server.Url("/data.bin"));
  r->SetDownloadHandler(std::make_shared<CountingHandler>(bytes));
  r->SendWebRequest();
  ASSERT_TRUE(RunUntil([&] { return bytes->load() == 20000; }));
  r->Abort();
  // The transfer must be gone before the stall is released. In the other order the server could
  // finish the answer, and the test would not show that the abort stopped it.
  ASSERT_TRUE(TransfersGone());
  server.ReleaseStalls();
  // A few frames give a late callback the chance to run, which would push the count past 20000 or
  // change the error.
  StepFrames(3);
  EXPECT_TRUE(r->IsDone());
  EXPECT_TRUE(r->isNetworkError());
  EXPECT_EQ(r->error(), "Request aborted");
  EXPECT_EQ(bytes->load(), 20000u);
}

// The request's only owner goes out of scope while the body is stalled at 20000 bytes. The counter
// outlives the handler and shows that nothing more was delivered.
TEST_F(HttpWebRequestTest, DestroyingARequestMidTransferStopsIt) {
  server.PushFault("/data.bin", Fault().StallAt(20000, 10000));
  auto bytes = std::make_shared<std::atomic<uint64_t>>(0);
  {
    auto r = WebRequest::Get(server.Url("/data.bin"));
    r->SetDownloadHandler(std::make_shared<CountingHandler>(bytes));
    r->SendWebRequest();
    ASSERT_TRUE(RunUntil([&] { return bytes->load() == 20000; }));
  }
  ASSERT_TRUE(TransfersGone());
  server.ReleaseStalls();
  StepFrames(3);
  EXPECT_EQ(bytes->load(), 20000u);
}

class HttpsWebRequestTest : public HttpWebRequestTest {
 protected:
  // This server speaks TLS with the CDN certificate, which is checked against the CA bundle
  // installed in SetUp.
  TestHttpServer cdn{TestCerts().cdn};
};

// A "Host" header routes by name: the connection goes to the URL's address, TLS checks the name.
TEST_F(HttpsWebRequestTest, HostHeaderRoutesByNameOverTls) {
  cdn.AddFile("/a.zip", PatternBytes(5000));
  // The certificate covers only the first name. Without a Host header the name comes from the URL,
  // which the certificate does not cover, so that case fails as well.
  struct Case {
    std::string host;  // "" for none
    bool accepted;
  } cases[] = {{"cdn.ferry.test", true}, {"wrong.ferry.test", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    cdn.ClearRequests();
    auto r = WebRequest::Get(cdn.Url("/a.zip"));
    if (!c.host.empty()) r->SetRequestHeader("Host", c.host);
    ASSERT_TRUE(Send(r));
    if (c.accepted) {
      ASSERT_EQ(r->result(), WebRequest::Result::Success) << r->error();
      EXPECT_EQ(Text(r->data()), PatternBytes(5000));
      // The header was set without a port, yet the server sees its own port appended to the name.
      EXPECT_EQ(cdn.Requests().at(0).Header("Host"), "cdn.ferry.test:" + std::to_string(cdn.port()));
    } else {
      EXPECT_TRUE(r->isNetworkError());
      EXPECT_EQ(r->responseCode(), 0);
      // The name check fails during the TLS handshake, before any HTTP request is sent, so the
      // server has recorded nothing and the code is 0.
      EXPECT_TRUE(cdn.Requests().empty());
    }
  }
}

TEST_F(HttpWebRequestTest, ManyConcurrentRequests) {
  constexpr int kCount = 48;  // more than the network thread runs at once
  // Each file differs in length (3000 + i) and in pattern, so an answer delivered to the wrong
  // request would show.
  for (int i = 0; i < kCount; ++i) server.AddFile("/f" + std::to_string(i), PatternBytes(3000 + i, static_cast<uint8_t>(i)));
  std::vector<std::shared_ptr<WebRequest>> requests;
  for (int i = 0; i < kCount; ++i) {
    requests.push_back(WebRequest::Get(server.Url("/f" + std::to_string(i))));
    requests.back()->SendWebRequest();
  }
  // Abort a few on the way, destroy a few others.
  requests[5]->Abort();
  requests[7].reset();
  ASSERT_TRUE(RunUntil([&] {
    // Slot 7 is null after the reset, so the pointer is tested before IsDone.
    for (auto& r : requests) if (r && !r->IsDone()) return false;
    return true;
  }));
  for (int i = 0; i < kCount; ++i) {
    if (i == 5 || i == 7) continue;
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i]->result(), WebRequest::Result::Success);
    EXPECT_EQ(Text(requests[i]->data()), PatternBytes(3000 + i, static_cast<uint8_t>(i)));
  }
  EXPECT_TRUE(requests[5]->isNetworkError());
  EXPECT_TRUE(TransfersGone());
}

// Tests that a request handed over after another goes out from the first one's end without a
// frame in between, with the headers its check set there, and that every other end of the first
// one (a refusal by the check, an error answer, an abort, its destruction) ends it unsent.
TEST_F(HttpWebRequestTest, AFollowingRequestGoesOutWhenTheFirstEndsOrEndsUnsent) {
  enum class Then { Nothing, AbortFirst, DestroyFirst };
  struct Case {
    const char* name;
    int headStatus;  // 0: the file's own answer
    bool go;         // what the check answers for a usable first answer
    Then then;
    bool sent;
  } cases[] = {
      {"check says go", 0, true, Then::Nothing, true},
      {"check says no", 0, false, Then::Nothing, false},
      {"first answered 404", 404, true, Then::Nothing, false},
      {"first aborted", 0, true, Then::AbortFirst, false},
      {"first destroyed", 0, true, Then::DestroyFirst, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.ClearRequests();
    // The faults apply to HEAD only, because the GET that follows asks for the same path and must
    // get the plain file.
    if (c.headStatus) server.PushFault("/data.bin", Fault().Only("HEAD").Status(c.headStatus));
    if (c.then != Then::Nothing) server.PushFault("/data.bin", Fault().Only("HEAD").Stall(10000));
    auto head = WebRequest::Head(server.Url("/data.bin"));
    auto get = WebRequest::Get(server.Url("/data.bin"));
    auto checked = std::make_shared<std::atomic<int>>(0);
    // Starting at -1 tells a check that never ran from one that saw a first request without a
    // status, which is 0.
    auto firstStatus = std::make_shared<std::atomic<long>>(-1);
    const uint64_t frameBefore = engine().frameCount();
    head->SendWebRequest();
    // The check can run on the network thread, so it captures shared atomics by value and not the
    // test's locals by reference.
    ASSERT_TRUE(get->SendAfter(head, [=, go = c.go](const WebRequest::Completion& first, WebRequest& r) {
      checked->fetch_add(1);
      firstStatus->store(first.responseCode);
      // The check is also asked when the first request failed, so it has to test the result before
      // reading headers: at() throws if Content-Length is absent.
      if (first.result != WebRequest::Result::Success || !go) return false;
      // The first two digits of "100000" are "10", so the header becomes "bytes=10000-" and the
      // GET brings the last 90000 bytes with a 206.
      r.SetRequestHeader("Range", "bytes=" + first.headers.at("Content-Length").substr(0, 2) + "000-");
      return true;
    }));
    if (c.then != Then::Nothing) {
      // The HEAD must have reached the server before it is aborted or destroyed, so that a
      // transfer in flight is what gets cut.
      ASSERT_TRUE(server.WaitForStalls(1));
      if (c.then == Then::AbortFirst) head->Abort();
      if (c.then == Then::DestroyFirst) head.reset();
      server.ReleaseStalls();
    } else if (c.sent) {
      // No frame has run since the HEAD went out: the network thread sent the GET itself.
      ASSERT_TRUE(server.WaitForRequests(2));
      EXPECT_EQ(engine().frameCount(), frameBefore);
    }
    ASSERT_TRUE(RunUntil([&] { return get->IsDone() && (!head || head->IsDone()); }));
    // In each round the check runs exactly once, even when the first request was aborted or
    // destroyed.
    EXPECT_EQ(checked->load(), 1);
    EXPECT_EQ(get->result() == WebRequest::Result::Success, c.sent) << get->error();
    EXPECT_EQ(server.Count("GET", "/data.bin"), c.sent ? 1u : 0u);
    if (c.sent) {
      // The list was cleared at the start of the round, so the HEAD is entry 0 and the GET entry
      // 1.
      EXPECT_EQ(server.Requests().at(1).Header("Range"), "bytes=10000-");
      EXPECT_EQ(get->responseCode(), 206);
      EXPECT_EQ(Text(get->data()), PatternBytes(100000).substr(10000));
    } else {
      EXPECT_TRUE(get->isNetworkError());
    }
    if (c.headStatus) { EXPECT_EQ(firstStatus->load(), c.headStatus); }
    EXPECT_TRUE(TransfersGone());
  }
}

// Tests that a request queued behind another transfer as well goes out only once both have
// ended, whichever ends last, and ends unsent, its check not asked, when that transfer fails.
TEST_F(HttpWebRequestTest, ARequestQueuedBehindATransferWaitsForBothEnds) {
  struct Case {
    const char* name;
    const char* stalled;  // the one that ends last
    int behindStatus;     // 0: the file's own answer
    bool sent;
  } cases[] = {
      {"behind ends last", "/behind.bin", 0, true},
      {"first ends last", "/data.bin", 0, true},
      {"behind fails", "/data.bin", 500, false},
  };
  server.AddFile("/behind.bin", PatternBytes(5000));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.ClearRequests();
    if (c.behindStatus) server.PushFault("/behind.bin", Fault().Only("GET").Status(c.behindStatus));
    // No method filter is needed: the queued GET for /data.bin cannot go out before the HEAD ends,
    // so the HEAD is the one that meets this stall.
    server.PushFault(c.stalled, Fault().Stall(10000));
    auto behind = WebRequest::Get(server.Url("/behind.bin"));
    behind->SendWebRequest();
    auto head = WebRequest::Head(server.Url("/data.bin"));
    head->SendWebRequest();
    auto checked = std::make_shared<std::atomic<int>>(0);
    auto get = WebRequest::Get(server.Url("/data.bin"));
    ASSERT_TRUE(get->SendAfter(
        head,
        [checked](const WebRequest::Completion& first, WebRequest&) {
          checked->fetch_add(1);
          return first.result == WebRequest::Result::Success;
        },
        behind));
    ASSERT_TRUE(server.WaitForStalls(1));
    ASSERT_TRUE(server.WaitForRequests(2));
    // The other one may have ended already; the queued one waits for the stalled one all the same.
    ASSERT_TRUE(RunUntil([&] { return c.stalled == std::string("/data.bin") ? behind->IsDone() : head->IsDone(); }));
    EXPECT_EQ(server.Count("GET", "/data.bin"), 0u);
    EXPECT_EQ(checked->load(), 0);
    server.ReleaseStalls();
    ASSERT_TRUE(RunUntil([&] { return get->IsDone() && head->IsDone() && behind->IsDone(); }));
    // When the transfer ahead fails the check is not asked at all, unlike a failure of the first
    // request, which is passed to the check.
    EXPECT_EQ(checked->load(), c.sent ? 1 : 0);
    EXPECT_EQ(server.Count("GET", "/data.bin"), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(get->data().size(), 100000u);
    } else {
      EXPECT_TRUE(get->isNetworkError());
    }
    EXPECT_TRUE(TransfersGone());
  }
}

// Tests that a check handed over after the first request ended runs at once, and that a
// transport that cannot follow says so and sends nothing.
TEST_F(HttpWebRequestTest, AFollowingRequestAfterTheFirstEndedOrOnATransportThatCannot) {
  auto head = WebRequest::Head(server.Url("/data.bin"));
  ASSERT_TRUE(Send(head));
  auto get = WebRequest::Get(server.Url("/data.bin"));
  // A plain local captured by reference is enough here: the HEAD has already ended, so SendAfter
  // runs the check before it returns.
  bool checked = false;
  ASSERT_TRUE(get->SendAfter(head, [&](const WebRequest::Completion& first, WebRequest&) {
    checked = first.result == WebRequest::Result::Success;
    return true;
  }));
  EXPECT_TRUE(checked);
  ASSERT_TRUE(RunUntil([&] { return get->IsDone(); }));
  EXPECT_EQ(get->data().size(), 100000u);

  RegisterLocalWebTransports();
  auto local = WebRequest::Get("file:///nowhere/data.bin");
  // A null return is the only sign of refusal. The request does not end with an error, so a caller
  // waiting for IsDone would wait forever.
  EXPECT_EQ(local->SendAfter(head, [](const WebRequest::Completion&, WebRequest&) { return true; }), nullptr);
  StepFrames(2);
  EXPECT_FALSE(local->IsDone()) << "nothing was sent";
}

}  // namespace
}  // namespace ferry::platform
