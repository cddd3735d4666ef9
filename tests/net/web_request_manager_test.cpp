#include "ferry/net/web_request_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/net/net_test_support.h"

namespace Framework::Inner {
namespace {

using ferry::test::RefusingPort;
using ferry::test::SeenRequest;
using ferry::test::TestCerts;
using ferry::test::TestHttpServer;
using ferry::test::TestResponse;

// Every callback a request received.
struct Calls {
  std::vector<std::string> answers;
  std::vector<std::pair<int32_t, std::string>> failures;
  size_t count() const { return answers.size() + failures.size(); }
};

class WebRequestManagerTest : public ferry::test::NetTest {
 protected:
  WebRequestManager& manager() { return *WebRequestManager::Instance(); }

  std::shared_ptr<Calls> Engine(const std::string& url, const std::string& body, bool needResolve) {
    auto calls = std::make_shared<Calls>();
    manager().EngineRequestPost(
        url, body, needResolve, [calls](const std::string& a) { calls->answers.push_back(a); },
        [calls](int32_t s, const std::string& e) { calls->failures.emplace_back(s, e); }, 10);
    return calls;
  }
  std::shared_ptr<Calls> Https(const std::string& url, const std::string& body, bool resolve) {
    auto calls = std::make_shared<Calls>();
    manager().HttpsRequestPost(
        url, body, [calls](const std::string& a) { calls->answers.push_back(a); },
        [calls](int32_t s, const std::string& e) { calls->failures.emplace_back(s, e); }, resolve, 10000);
    return calls;
  }
  std::string Localhost(const TestHttpServer& s, const std::string& path) const {
    return "http://localhost:" + std::to_string(s.port()) + path;
  }
};

// Tests that requests queued in one frame all start at the next update, in order, and are in
// flight together (the server answers neither until it has seen both).
TEST_F(WebRequestManagerTest, RequestsQueuedTogetherStartAtTheNextUpdateSideBySide) {
  TestHttpServer server;
  for (const char* path : {"/a", "/b"}) {
    server.Route("POST", path, [](const SeenRequest& r) { return TestResponse{200, "application/json", r.path, {}}; });
    server.SetFault(path, ferry::test::Fault().Stall(10000));
  }
  auto a = Engine(server.Url("/a"), "{\"n\":1}", false);
  auto b = Engine(server.Url("/b"), "{\"n\":2}", false);
  EXPECT_EQ(manager().engineRequests().size(), 2u);
  EXPECT_FALSE(log.Contains("InternalEngineRequestPost"));
  Step();
  EXPECT_TRUE(manager().engineRequests().empty());
  auto texts = log.Texts();
  auto at = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) - texts.begin(); };
  EXPECT_LT(at("[WebRequestManager] InternalEngineRequestPost " + server.Url("/a") + " {\"n\":1}"),
            at("[WebRequestManager] InternalEngineRequestPost " + server.Url("/b") + " {\"n\":2}"));

  // Both reach the server while neither has been answered.
  EXPECT_TRUE(server.WaitForRequests(2));
  EXPECT_EQ(a->count() + b->count(), 0u);
  // A request is logged just before its stall begins, so release until both have answered.
  ASSERT_TRUE(Settle([&] {
    server.ReleaseStalls();
    return a->count() && b->count();
  }));
  EXPECT_EQ(a->answers, std::vector<std::string>{"/a"});
  EXPECT_EQ(b->answers, std::vector<std::string>{"/b"});
  EXPECT_TRUE(log.Contains("get response from " + server.Url("/a") + " /a"));
}

// Tests the two transports' notions of success: the engine takes any answer below 400, the
// HTTP client only 200; and that without the fallback the engine's failure is reported as is.
TEST_F(WebRequestManagerTest, EngineFailureWithoutFallbackIsReportedOnce) {
  TestHttpServer server;
  server.Route("POST", "/api", [](const SeenRequest&) { return TestResponse{500, "text/plain", "down", {}}; });
  server.Route("POST", "/empty", [](const SeenRequest&) { return TestResponse{204, "text/plain", "", {}}; });
  auto failed = Engine(server.Url("/api"), "{}", false);
  auto empty = Engine(server.Url("/empty"), "{}", false);
  auto emptyClient = Https(server.Url("/empty"), "{}", false);
  ASSERT_TRUE(Settle([&] { return failed->count() && empty->count() && emptyClient->count(); }));

  ASSERT_EQ(failed->count(), 1u);
  ASSERT_EQ(failed->failures.size(), 1u);
  EXPECT_EQ(failed->failures[0].first, 500);
  EXPECT_NE(failed->failures[0].second.find("500"), std::string::npos);
  EXPECT_TRUE(log.Contains("http request failed 500 " + failed->failures[0].second));
  EXPECT_EQ(server.Count("POST", "/api"), 1u);
  EXPECT_TRUE(manager().httpsRequests().empty());
  EXPECT_TRUE(doh.Asked().empty());

  EXPECT_EQ(empty->answers, std::vector<std::string>{""});
  ASSERT_EQ(emptyClient->failures.size(), 1u);
  EXPECT_EQ(emptyClient->failures[0].first, 204);
}

TEST_F(WebRequestManagerTest, NoAnswerWithoutFallbackFailsWithStatusZero) {
  auto calls = Engine("http://127.0.0.1:" + std::to_string(RefusingPort()) + "/api", "{}", false);
  ASSERT_TRUE(Settle([&] { return calls->count() > 0; }));
  ASSERT_EQ(calls->count(), 1u);
  ASSERT_EQ(calls->failures.size(), 1u);
  EXPECT_EQ(calls->failures[0].first, 0);
  EXPECT_FALSE(calls->failures[0].second.empty());
}

// Tests that an answer longer than the settings' limit fails with a text naming the limit on
// both transports, and that a lookup whose answer is too long posts to the unchanged URL.
TEST_F(WebRequestManagerTest, AnswerLongerThanTheLimitFailsWithTheLimit) {
  settings.maxResponseBytes = 4096;
  Install();
  const std::string tooLong = "The answer is larger than 4096 bytes (maxResponseBytes)";
  TestHttpServer server;
  server.Route("POST", "/api", [](const SeenRequest&) {
    return TestResponse{200, "application/json", "[" + std::string(8000, ' ') + "]", {}};
  });
  doh.Answer("localhost", std::string(8000, ' ') + R"({"Status":0,"Answer":[{"type":1,"data":"127.0.0.1"}]})");
  auto engine = Engine(server.Url("/api"), "{}", false);
  auto client = Https(server.Url("/api"), "{}", false);
  auto resolved = Https(Localhost(server, "/api"), "{}", true);
  ASSERT_TRUE(Settle([&] { return engine->count() && client->count() && resolved->count(); }));

  ASSERT_EQ(engine->failures.size(), 1u);
  EXPECT_EQ(engine->failures[0], std::make_pair(int32_t{200}, tooLong));
  ASSERT_EQ(client->failures.size(), 1u);
  EXPECT_EQ(client->failures[0], std::make_pair(int32_t{0}, tooLong));
  EXPECT_TRUE(log.Contains("[WebRequestManager] ReqeustResolveHots error " + tooLong));
  ASSERT_EQ(resolved->failures.size(), 1u);
  EXPECT_EQ(resolved->failures[0], std::make_pair(int32_t{0}, tooLong));
  EXPECT_EQ(engine->count() + client->count() + resolved->count(), 3u);
}

// Tests the fallback order: the engine POST fails, the request is queued again for the HTTP
// client with a lookup, the service is asked for the URL's host, and the POST goes to the
// address with the real name; only that outcome reaches the callbacks.
TEST_F(WebRequestManagerTest, FailedEngineRequestFallsBackThroughTheLookup) {
  TestHttpServer server;
  auto posts = std::make_shared<std::atomic<int>>(0);
  server.Route("POST", "/api", [posts](const SeenRequest& r) {
    if (posts->fetch_add(1) == 0) return TestResponse{500, "text/plain", "down", {}};
    return TestResponse{200, "application/json", "second via " + r.Header("Host"), {}};
  });
  doh.AnswerAddress("localhost", "127.0.0.1");
  const std::string url = Localhost(server, "/api");
  auto calls = Engine(url, R"({"k":1})", true);

  ASSERT_TRUE(RunUntil([&] { return !manager().httpsRequests().empty(); }));
  const auto& queued = manager().httpsRequests().front();
  EXPECT_EQ(queued.url, url);
  EXPECT_EQ(queued.jsonBody, R"({"k":1})");
  EXPECT_TRUE(queued.DNSResolve);
  EXPECT_EQ(queued.timeOut, 10000);
  EXPECT_EQ(calls->count(), 0u);  // the engine failure is not reported
  EXPECT_TRUE(log.Contains("[WebRequestManager] HttpsRequestPost " + url + R"( {"k":1} True)"));

  ASSERT_TRUE(Settle([&] { return calls->count() > 0; }));
  EXPECT_EQ(calls->count(), 1u);
  EXPECT_EQ(calls->answers, std::vector<std::string>{"second via localhost:" + std::to_string(server.port())});
  EXPECT_EQ(doh.Asked(), std::vector<std::string>{"localhost"});
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Header("User-Agent").rfind("HttpDNS", 0), std::string::npos);  // the engine's
  EXPECT_EQ(seen[1].Header("User-Agent"), "HttpDNS-Safe-Test");
  const std::string routed = "http://127.0.0.1:" + std::to_string(server.port()) + "/api";
  EXPECT_TRUE(log.Contains("[PostHttpWebrequestTask] url=" + routed + R"( jsonBody={"k":1} oriUrl=localhost)"));
}

// Tests that a failed lookup posts to the unchanged URL without a host override, and that the
// client's failure then is the one reported.
TEST_F(WebRequestManagerTest, FailedLookupPostsToTheUnchangedUrl) {
  TestHttpServer server;
  server.Route("POST", "/api", [](const SeenRequest& r) {
    return TestResponse{502, "text/plain", "host " + r.Header("Host"), {}};
  });
  const std::string url = Localhost(server, "/api");
  auto calls = Https(url, "{}", true);  // the service knows no "localhost": Status 3
  ASSERT_TRUE(Settle([&] { return calls->count() > 0; }));

  EXPECT_TRUE(log.Contains("[WebRequestManager] ReqeustResolveHots error answnerObj is null"));
  EXPECT_TRUE(log.Contains("[PostHttpWebrequestTask] url=" + url + " jsonBody={} oriUrl="));
  ASSERT_EQ(calls->count(), 1u);
  ASSERT_EQ(calls->failures.size(), 1u);
  EXPECT_EQ(calls->failures[0], std::make_pair(502, std::string("Bad Gateway")));
}

TEST_F(WebRequestManagerTest, AddressUrlIsPostedUnchangedWithTheAddressAsHost) {
  TestHttpServer server;
  server.Route("POST", "/api", [](const SeenRequest& r) {
    return TestResponse{200, "application/json", r.Header("Host"), {}};
  });
  auto calls = Https(server.Url("/api"), "{}", true);
  ASSERT_TRUE(Settle([&] { return calls->count() > 0; }));
  EXPECT_EQ(calls->answers, std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port())});
  EXPECT_TRUE(doh.Asked().empty());
  EXPECT_TRUE(log.Contains("[PostHttpWebrequestTask] url=" + server.Url("/api") + " jsonBody={} oriUrl=127.0.0.1"));
}

// Tests the DNS-over-HTTPS route against a name-based certificate: the looked-up address is
// used while TLS checks the real name; a name the certificate does not carry is refused.
TEST_F(WebRequestManagerTest, LookedUpAddressPassesTheCertificateCheckForTheRealName) {
  TestHttpServer server(TestCerts().cdn);
  server.Route("POST", "/api", [](const SeenRequest&) { return TestResponse{200, "application/json", "tls ok", {}}; });
  doh.AnswerAddress("cdn.ferry.test", "127.0.0.1");
  doh.AnswerAddress("wrong.ferry.test", "127.0.0.1");
  const std::string port = std::to_string(server.port());
  auto right = Https("https://cdn.ferry.test:" + port + "/api", "{}", true);
  auto wrong = Https("https://wrong.ferry.test:" + port + "/api", "{}", true);
  ASSERT_TRUE(Settle([&] { return right->count() && wrong->count(); }));

  EXPECT_EQ(right->answers, std::vector<std::string>{"tls ok"});
  ASSERT_EQ(wrong->count(), 1u);
  ASSERT_EQ(wrong->failures.size(), 1u);
  EXPECT_EQ(wrong->failures[0].first, 0);
  EXPECT_EQ(server.Count("POST", "/api"), 1u);
}

// Tests that a URL without a host (the bare path of an unknown game) still ends in one failure
// on each transport, fallback included.
TEST_F(WebRequestManagerTest, UrlWithoutHostFailsOnceOnEveryPath) {
  auto plain = Engine("/getBunble", "{}", false);
  auto fallback = Engine("/getBunble", "{}", true);
  ASSERT_TRUE(Settle([&] { return plain->count() && fallback->count(); }));
  for (const auto& calls : {plain, fallback}) {
    ASSERT_EQ(calls->count(), 1u);
    ASSERT_EQ(calls->failures.size(), 1u);
    EXPECT_EQ(calls->failures[0].first, 0);
    EXPECT_FALSE(calls->failures[0].second.empty());
  }
  EXPECT_TRUE(log.Contains("[WebRequestManager] ReqeustResolveHots error "));
  EXPECT_TRUE(doh.Asked().empty());
}

TEST_F(WebRequestManagerTest, ThrowingCallbackDoesNotStopTheOthers) {
  TestHttpServer server;
  server.Route("POST", "/api", [](const SeenRequest&) { return TestResponse{200, "application/json", "x", {}}; });
  manager().EngineRequestPost(server.Url("/api"), "{}", false,
                              [](const std::string&) { throw std::runtime_error("game bug"); }, nullptr, 10);
  auto calls = Engine(server.Url("/api"), "{}", false);
  // The two posts are in flight together and may answer in either order: wait for both.
  ASSERT_TRUE(Settle([&] { return calls->count() > 0 && log.Contains("game bug"); }));
  EXPECT_EQ(calls->answers, std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace Framework::Inner
