#include "ferry/platform/net/http_common.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ferry/platform/net/http_client.h"
#include "ferry/platform/net/http_web_transport.h"
#include "ferry/platform/net/net_thread.h"
#include "ferry/platform/web_request.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_http_server.h"

namespace ferry::platform::net {
namespace {

using test::PatternBytes;
using test::SeenRequest;
using test::TestHttpServer;
using test::TestResponse;

// Tests that the header list keeps what may be sent, in order, and that moving a list hands its
// ownership over (a double free or a leak shows under the address sanitizer).
TEST(CurlListTest, HeaderLinesAndOwnership) {
  CurlList list = HeaderList({{"X-A", "1"}, {"X-Empty", ""}, {"", "nameless"}, {"X-Bad", "a\r\nX-Smuggled: 1"},
                              {"X-Bad\n", "b"}, {"X-B", "two words"}});
  const std::vector<std::string> expected = {"X-A: 1", "X-Empty;", "X-B: two words", "Expect:"};
  EXPECT_EQ(list.Lines(), expected);

  CurlList moved(std::move(list));
  EXPECT_EQ(list.get(), nullptr);
  EXPECT_EQ(moved.Lines(), expected);
  CurlList other = HeaderList({});
  EXPECT_EQ(other.Lines(), std::vector<std::string>{"Expect:"});
  other = std::move(moved);  // frees other's own list
  EXPECT_EQ(other.Lines(), expected);
}

// The two front ends share their request set-up but not their redirect limits.
class RedirectLimitTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine().AdoptCurrentThreadAsMain();
    RegisterHttpWebTransports();
    server.AddFile("/end", PatternBytes(1000));
    // "/hop/<n>" sends the client to "/hop/<n-1>", and "/hop/0" to the file.
    for (int n = 0; n <= 40; ++n) {
      std::string next = n == 0 ? "/end" : "/hop/" + std::to_string(n - 1);
      server.Route("", "/hop/" + std::to_string(n), [next](const SeenRequest&) {
        TestResponse r;
        r.status = 302;
        r.contentType = "text/plain";
        r.body = "see " + next;
        r.headers["Location"] = next;
        return r;
      });
    }
  }
  void TearDown() override {
    EXPECT_TRUE(RunUntil([] { return NetThread::Get().PendingCount() == 0; }));
    EngineTest::TearDown();
  }
  // The URL whose answer is reached after `redirects` redirects.
  std::string Chain(int redirects) const {
    return redirects == 0 ? server.Url("/end") : server.Url("/hop/" + std::to_string(redirects - 1));
  }

  TestHttpServer server;
};

// Tests that each front end follows a chain up to its own limit and fails one hop beyond it,
// and that a client call that does not follow gets the redirect itself as its answer.
TEST_F(RedirectLimitTest, EachFrontEndFollowsUpToItsLimit) {
  enum class Front { Client, ClientNoFollow, WebRequest };
  struct Case {
    Front front;
    int redirects;
    bool reachesFile;
    long status;      // of the answer the caller ends with; 0: none
    size_t requests;  // seen by the server: the limit stops the chain before the file
  } cases[] = {
      {Front::Client, 0, true, 200, 1},          {Front::Client, 1, true, 200, 2},
      {Front::Client, 20, true, 200, 21},        {Front::Client, 21, false, 0, 21},
      {Front::ClientNoFollow, 1, false, 302, 1}, {Front::WebRequest, 1, true, 200, 2},
      {Front::WebRequest, 32, true, 200, 33},    {Front::WebRequest, 33, false, 0, 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("front " + std::to_string(static_cast<int>(c.front)) + ", " + std::to_string(c.redirects) +
                 " redirects");
    server.ClearRequests();
    if (c.front == Front::WebRequest) {
      auto r = WebRequest::Get(Chain(c.redirects));
      r->SendWebRequest();
      ASSERT_TRUE(RunUntil([&] { return r->IsDone(); }));
      EXPECT_EQ(r->result() == WebRequest::Result::Success, c.reachesFile) << r->error();
      if (c.reachesFile) { EXPECT_EQ(r->data().size(), 1000u); }
      if (!c.reachesFile) { EXPECT_EQ(r->result(), WebRequest::Result::ConnectionError); }
    } else {
      HttpRequest req;
      req.url = Chain(c.redirects);
      req.followRedirects = c.front == Front::Client;
      auto call = HttpClient::Send(std::move(req));
      ASSERT_TRUE(RunUntil([&] { return call->IsDone(); }));
      const HttpResult& res = call->result();
      EXPECT_EQ(res.ok(), c.status != 0) << res.errorText;
      EXPECT_EQ(res.response.status, c.status);
      if (c.reachesFile) { EXPECT_EQ(res.body.size(), 1000u); }
      if (!c.reachesFile && c.status == 0) { EXPECT_EQ(res.error, HttpError::Connection); }
    }
    EXPECT_EQ(server.Count("GET", "/end"), c.reachesFile ? 1u : 0u);
    EXPECT_EQ(server.Requests().size(), c.requests);
  }
}

// Tests that a transfer that starts on HTTPS follows a redirect to another HTTPS address but never
// one to plain http, on both front ends; the plain server is never asked.
class RedirectSchemeTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine().AdoptCurrentThreadAsMain();
    RegisterHttpWebTransports();
    SetCaBundle(test::TestCerts().caFile);
  }
  void TearDown() override {
    SetCaBundle("");
    EngineTest::TearDown();
  }
};

TEST_F(RedirectSchemeTest, HttpsFollowsRedirectsOnlyToHttps) {
  TestHttpServer tls(test::TestCerts().cdn);
  TestHttpServer plain;
  tls.AddFile("/end", PatternBytes(1000));
  plain.AddFile("/end", PatternBytes(1000));
  auto redirect = [](std::string location) {
    return [location](const SeenRequest&) {
      TestResponse r;
      r.status = 302;
      r.contentType = "text/plain";
      r.body = "see " + location;
      r.headers["Location"] = location;
      return r;
    };
  };
  tls.Route("", "/to-https", redirect("/end"));
  tls.Route("", "/to-http", redirect(plain.Url("/end")));
  struct Case {
    const char* path;
    bool webRequest;
    bool reachesFile;
  } cases[] = {
      {"/to-https", false, true}, {"/to-https", true, true}, {"/to-http", false, false}, {"/to-http", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.webRequest ? ", web request" : ", client"));
    tls.ClearRequests();
    bool ok = false;
    std::string error;
    if (c.webRequest) {
      auto r = WebRequest::Get(tls.Url(c.path));
      r->SetRequestHeader("Host", test::kTestCdnHost);
      r->SendWebRequest();
      ASSERT_TRUE(RunUntil([&] { return r->IsDone(); }));
      ok = r->result() == WebRequest::Result::Success && r->data().size() == 1000u;
      error = r->error();
    } else {
      HttpRequest req;
      req.url = tls.Url(c.path);
      req.hostName = test::kTestCdnHost;
      auto call = HttpClient::Send(std::move(req));
      ASSERT_TRUE(RunUntil([&] { return call->IsDone(); }));
      ok = call->result().ok() && call->result().body.size() == 1000u;
      error = call->result().errorText;
    }
    EXPECT_EQ(ok, c.reachesFile) << error;
    EXPECT_EQ(tls.Count("GET", "/end"), c.reachesFile ? 1u : 0u);
    EXPECT_EQ(plain.Requests().size(), 0u);
  }
}

}  // namespace
}  // namespace ferry::platform::net
