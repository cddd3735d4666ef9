#include "ferry/net/hotpatch/corvel_getting_hot_patch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ferry/net/hotpatch/hot_patch_identity.h"
#include "ferry/platform/json.h"
#include "tests/net/net_test_support.h"
#include "tests/support/shell_output.h"

namespace CorvelHotPatchNS {
namespace {

using ferry::platform::EnvInfoRow;
using ferry::test::RefusingPort;
using ferry::test::SeenRequest;
using ferry::test::TestHttpServer;
using ferry::test::TestResponse;

// Stands in for the SDK facade: fixed values, and the order in which they were asked for.
class FakeIdentity : public IHotPatchIdentity {
 public:
  // Read afresh at each getter call, so a test can change one between lookups, as the host test
  // does with cgi.
  std::string cgi = "g1", pn = "com.ferry.game", os = "android", puid = "u-42", pnVersion = "305",
              distributor = "tap";
  std::vector<std::string> asked;
  std::string GetCgi() override { return Ask("cgi", cgi); }
  std::string GetPn() override { return Ask("pn", pn); }
  std::string GetOs() override { return Ask("os", os); }
  std::string GetPUID() override { return Ask("puid", puid); }
  std::string GetPnVersion() override { return Ask("pnVersion", pnVersion); }
  std::string GetAppDistributor() override { return Ask("distributor", distributor); }

 private:
  std::string Ask(const char* what, const std::string& value) {
    asked.emplace_back(what);
    return value;
  }
};

// Both callbacks of a query append to the same record. Lists let a second delivery show up as a
// count of 2, where a flag would hide it.
struct Outcome {
  std::vector<HotPatchResp> successes;
  std::vector<ApiError> failures;
  size_t count() const { return successes.size() + failures.size(); }
};

class CorvelGettingHotPatchTest : public ferry::test::NetTest {
 protected:
  // Each test gets a new FakeIdentity, so a changed cgi cannot leak into the next one. The fixture
  // keeps its own pointer to the registered object.
  void SetUp() override {
    NetTest::SetUp();
    identity = std::make_shared<FakeIdentity>();
    SetHotPatchIdentity(identity);
  }
  void TearDown() override {
    SetHotPatchIdentity(nullptr);
    NetTest::TearDown();
  }

  // The main table names this server for "g1" by a name that only the lookup can give an
  // address for when the engine route fails.
  void ServeGame(const TestHttpServer& server, const std::string& hostName = "127.0.0.1") {
    const std::string base = "http://" + hostName + ":" + std::to_string(server.port());
    // With g0 in front, a lookup that simply took the first row would go to the wrong host; g1 has
    // to be matched by its identifier.
    settings.envInfos = {{"g0", "https://zero.ferry.test", ""}, {"g1", base, "0123456789abcdef0123456789abcdef"}};
    settings.envInfosBeifen = {};
    Install();
  }

  // Runs one query to its end and returns what was recorded. The callbacks share ownership of the
  // Outcome, so they can be kept after this function has returned without pointing at a dead
  // object.
  std::shared_ptr<Outcome> Query(bool isDebug = false, bool isRetry = false, int32_t gameVersion = 7) {
    auto out = std::make_shared<Outcome>();
    CorvelGettingHotPatch::GetHotPatchJson(
        owner, isDebug, gameVersion, [out](const HotPatchResp& r) { out->successes.push_back(r); },
        [out](const ApiError& e) { out->failures.push_back(e); }, isRetry);
    EXPECT_EQ(out->count(), 0u);  // never within the call
    EXPECT_TRUE(Settle([&] { return out->count() > 0; }));
    // The wait above asks only for more than 0 deliveries; this line catches a query that called
    // both callbacks, or one of them twice.
    EXPECT_EQ(out->count(), 1u);
    return out;
  }

  std::shared_ptr<FakeIdentity> identity;
};

// ---- records ----

TEST(HotPatchReqTest, SerialisesEveryKeyInOrderWithItsJsonType) {
  BaseInfo info("g1", "com.ferry.game", "android", "u\"42\\", "305", "渠道");
  HotPatchReq req = CorvelGettingHotPatch::MakeRequest(info, 7, 1766500000);
  // Comparing the whole text fixes the key order and the key spelling, gameVresion included, as
  // well as which values are numbers: the text "305" is sent as 305.
  EXPECT_EQ(req.ToJson(),
            R"({"timestamp":1766500000,"os":"android","gameId":"g1","puid":"u\"42\\","pnVersion":305,)"
            R"("gameVresion":7,"distributor":"渠道","pn":"com.ferry.game"})");
}

TEST(HotPatchReqTest, EmptyIdentityStaysStringsAndUnreadableVersionSendsZero) {
  ferry::platform::LogCapture log;
  // "3a" starts with a digit, yet the result is 0 and not 3: the text must be decimal as a whole.
  // The game version -1 is passed on with its sign.
  HotPatchReq req = CorvelGettingHotPatch::MakeRequest(BaseInfo("", "", "", "", "3a", ""), -1, 0);
  EXPECT_EQ(req.ToJson(),
            R"({"timestamp":0,"os":"","gameId":"","puid":"","pnVersion":0,"gameVresion":-1,"distributor":"","pn":""})");
  EXPECT_TRUE(log.Contains("pnVersion \"3a\" is not a decimal number"));
}

TEST(ApiErrorTest, FactoriesFillTheRecord) {
  // httpError separates transport and HTTP failures from the rest. A format error has code -1 and
  // the raw answer joined directly to its fixed text; a returned state keeps its own code and msg,
  // negative codes included.
  struct Case {
    ApiError got;
    bool httpError;
    int32_t code;
    std::string msg;
  };
  const Case cases[] = {
      {ApiError::HttpError(0, "Couldn't connect to server"), true, 0, "Couldn't connect to server"},
      {ApiError::HttpError(502, "HTTP/1.1 502 Bad Gateway"), true, 502, "HTTP/1.1 502 Bad Gateway"},
      {ApiError::JsonFormatError("<html>x</html>"), false, -1, "json could nbt match to object<html>x</html>"},
      {ApiError::JsonFormatError(""), false, -1, "json could nbt match to object"},
      {ApiError::ReturnError(State{1001, "no release"}), false, 1001, "no release"},
      {ApiError::ReturnError(State{-7, ""}), false, -7, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.httpError, c.httpError) << c.msg;
    EXPECT_EQ(c.got.code, c.code) << c.msg;
    EXPECT_EQ(c.got.msg, c.msg);
  }
}

// Tests that only a JSON integer that fits int32 is a state code: anything else the record
// reader could take for a number (0 meaning success) is the JSON-format error.
TEST(HotPatchReadAnswerTest, OnlyAnInt32StateCodeCounts) {
  // The ways ReadAnswer can end. A refusal may itself carry code -1, the same as a format error,
  // so only msg tells those two apart.
  enum class Path { Success, Refusal, JsonFormat };
  // The codes sit around the edges of int32: 2147483647 is still a refusal, 2147483648 is one too
  // many. 4294967296 is 2^32, whose low 32 bits are zero, so cutting it to int32 would turn it
  // into success; false and 0.9 would also convert to 0. 18446744073709551616 is 2^64 and exceeds
  // even 64-bit integers. The smallest code is written -2147483647 - 1 because 2147483648 alone
  // does not fit a 32-bit int.
  struct Case {
    std::string state;  // the value of "state"; empty: no "state" at all
    Path path;
    int32_t code;  // of the refusal
  } cases[] = {
      {R"({"code":0,"msg":"ok"})", Path::Success, 0},
      {R"({"code":1001,"msg":"m"})", Path::Refusal, 1001},
      {R"({"code":-1,"msg":"m"})", Path::Refusal, -1},
      {R"({"code":2147483647,"msg":"m"})", Path::Refusal, 2147483647},
      {R"({"code":-2147483648,"msg":"m"})", Path::Refusal, -2147483647 - 1},
      {R"({"code":false,"msg":"m"})", Path::JsonFormat, 0},
      {R"({"code":true,"msg":"m"})", Path::JsonFormat, 0},
      {R"({"code":0.9,"msg":"m"})", Path::JsonFormat, 0},
      {R"({"code":0.0,"msg":"m"})", Path::JsonFormat, 0},
      {R"({"code":{},"msg":"m"})", Path::JsonFormat, 0},
      {R"({"code":[0],"msg":"m"})", Path::JsonFormat, 0},
      {R"({"code":"0","msg":"m"})", Path::JsonFormat, 0},
      {R"({"code":4294967296,"msg":"m"})", Path::JsonFormat, 0},
      {R"({"code":2147483648,"msg":"m"})", Path::JsonFormat, 0},
      {R"({"code":-2147483649,"msg":"m"})", Path::JsonFormat, 0},
      {R"({"code":18446744073709551616,"msg":"m"})", Path::JsonFormat, 0},
      {R"({"code":null,"msg":"m"})", Path::JsonFormat, 0},
      {R"({"msg":"m"})", Path::JsonFormat, 0},
      // A sound code does not save an answer nested too deep to be read safely.
      {R"({"code":0,"msg":"ok","x":)" + std::string(100, '[') + std::string(100, ']') + "}", Path::JsonFormat, 0},
      {"null", Path::JsonFormat, 0},
      {"0", Path::JsonFormat, 0},
      {"", Path::JsonFormat, 0},
  };
  for (const auto& c : cases) {
    const std::string text = c.state.empty()
                                 ? std::string(R"({"data":{"content":"c","gameVersion":"v"}})")
                                 : R"({"state":)" + c.state + R"(,"data":{"content":"c","gameVersion":"v"}})";
    SCOPED_TRACE(text);
    std::vector<HotPatchResp> successes;
    std::vector<ApiError> failures;
    // Unlike GetHotPatchJson, the reader calls back before it returns. That is why these lambdas
    // can capture the local vectors by reference and the count can be checked at once.
    CorvelGettingHotPatch::ReadAnswer(
        text, [&](const HotPatchResp& r) { successes.push_back(r); },
        [&](const ApiError& e) { failures.push_back(e); });
    ASSERT_EQ(successes.size() + failures.size(), 1u);
    switch (c.path) {
      case Path::Success:
        ASSERT_EQ(successes.size(), 1u);
        EXPECT_EQ(successes[0].content, "c");
        break;
      case Path::Refusal:
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_FALSE(failures[0].httpError);
        EXPECT_EQ(failures[0].code, c.code);
        EXPECT_EQ(failures[0].msg, "m");
        break;
      case Path::JsonFormat:
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_FALSE(failures[0].httpError);
        EXPECT_EQ(failures[0].code, -1);
        EXPECT_EQ(failures[0].msg, "json could nbt match to object" + text);
        break;
    }
  }
}

// ---- choosing the server ----

TEST_F(CorvelGettingHotPatchTest, HostComesFromTheRowOfTheSdkGameIdentifier) {
  settings.testHost = "https://test.ferry.test";
  // g1 appears twice in the main table to fix which row wins. Only g2 has a backup row, so a retry
  // is tested both with and without one.
  settings.envInfos = {{"g1", "https://one.ferry.test", ""},
                       {"g2", "https://two.ferry.test", ""},
                       {"g1", "https://one-again.ferry.test", ""}};
  settings.envInfosBeifen = {{"g2", "https://two-backup.ferry.test", ""}};
  Install();
  struct Case {
    std::string cgi;
    bool isDebug, isRetry;
    std::optional<std::string> host;
  };
  // In debug mode testHost is returned without a matching row: g9 is in neither table and still
  // gets it, but outside debug it gets nothing.
  const Case cases[] = {
      {"g1", false, false, "https://one.ferry.test"},       // the first matching row
      {"g1", false, true, "https://one.ferry.test"},        // no backup row: the main one
      {"g2", false, true, "https://two-backup.ferry.test"}, {"g2", false, false, "https://two.ferry.test"},
      {"G1", false, false, std::nullopt},                   // compared exactly
      {"g9", false, true, std::nullopt},                    {"g9", true, false, "https://test.ferry.test"},
  };
  for (const auto& c : cases) {
    // GetHost is passed "g2" throughout, which has rows in both tables. If that argument counted,
    // the G1 case and the g9 retry would find a host instead of nullopt.
    identity->cgi = c.cgi;
    // The argument is not what the lookup uses.
    EXPECT_EQ(CorvelGettingHotPatch::GetHost("g2", c.isDebug, c.isRetry), c.host)
        << c.cgi << " debug " << c.isDebug << " retry " << c.isRetry;
  }
}

TEST_F(CorvelGettingHotPatchTest, BaseInfoReadsTheSixGettersInOrder) {
  BaseInfo info = CorvelGettingHotPatch::GetBaseInfo();
  EXPECT_EQ(identity->asked, (std::vector<std::string>{"cgi", "pn", "os", "puid", "pnVersion", "distributor"}));
  EXPECT_EQ(info.gameId, "g1");
  EXPECT_EQ(info.pn, "com.ferry.game");
  EXPECT_EQ(info.os, "android");
  EXPECT_EQ(info.puid, "u-42");
  EXPECT_EQ(info.pnVersion, "305");
  EXPECT_EQ(info.distributor, "tap");
}

// ---- the query ----

TEST_F(CorvelGettingHotPatchTest, PostsTheIdentityToGetBunble) {
  TestHttpServer server;
  server.Route("POST", "/getBunble", [](const SeenRequest&) {
    return TestResponse{200, "application/json", R"({"state":{"code":0,"msg":"ok"},"data":{"content":"","gameVersion":""}})", {}};
  });
  ServeGame(server);
  // The timestamp cannot be known in advance, so two readings of the same clock bracket the query:
  // with 100 before and 101 after, a sent value of 100 or 101 passes. The value found in the body
  // then completes the expected text.
  const int32_t before = CorvelGettingHotPatch::NowTimestamp();
  Query(false, false, 12);
  const int32_t after = CorvelGettingHotPatch::NowTimestamp();

  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Header("Content-Type"), "application/json");
  auto body = ferry::platform::ParseJson(seen[0].body);
  ASSERT_TRUE(body && body->contains("timestamp"));
  const int32_t sent = (*body)["timestamp"].get<int32_t>();
  EXPECT_GE(sent, before);
  EXPECT_LE(sent, after);
  EXPECT_EQ(seen[0].body, R"({"timestamp":)" + std::to_string(sent) +
                              R"(,"os":"android","gameId":"g1","puid":"u-42","pnVersion":305,"gameVresion":12,)"
                              R"("distributor":"tap","pn":"com.ferry.game"})");
  const std::string url = server.Url("/getBunble");
  EXPECT_TRUE(log.Contains("CorvelGettingHotPatch ready to get the hot patch " + url + " " + seen[0].body));
  EXPECT_TRUE(log.Contains("get response from " + url + " "));
  EXPECT_FALSE(log.Contains("0123456789abcdef0123456789abcdef"));  // the row's key stays out of the log
}

struct AnswerCase {
  const char* name;
  int status;
  std::string body;
  std::optional<HotPatchResp> success;
  bool httpError;
  int32_t code;
  std::string msg;  // the error's text; "*" + text: starts with text
};
// Names the case in test listings (the default prints raw bytes).
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// Status 200 alone is not success: refusals and unreadable answers arrive with it too, and have
// httpError false. The content is a JSON text inside a JSON string; it is unescaped once and
// handed on unparsed, so "not json" is accepted. For status 500 the message starts with the status
// line, not with the body.
const AnswerCase kAnswers[] = {
    {"Success", 200,
     R"({"state":{"code":0,"msg":"ok"},"data":{"content":"{\"ShopVer\":\"2\"}","gameVersion":"1.0.3"}})",
     HotPatchResp{R"({"ShopVer":"2"})", "1.0.3"}, false, 0, ""},
    {"SuccessContentUnread", 200, R"({"state":{"code":0,"msg":""},"data":{"content":"not json","gameVersion":""}})",
     HotPatchResp{"not json", ""}, false, 0, ""},
    {"Refusal", 200, R"({"state":{"code":1001,"msg":"no release configuration"},"data":{}})", std::nullopt, false,
     1001, "no release configuration"},
    {"HtmlPage", 200, "<html><body>maintenance</body></html>", std::nullopt, false, -1,
     "json could nbt match to object<html><body>maintenance</body></html>"},
    {"NoState", 200, R"({"data":{"content":"x"}})", std::nullopt, false, -1,
     R"(json could nbt match to object{"data":{"content":"x"}})"},
    {"CodeAsText", 200, R"({"state":{"code":"0"}})", std::nullopt, false, -1,
     R"(json could nbt match to object{"state":{"code":"0"}})"},
    {"SuccessWithoutData", 200, R"({"state":{"code":0,"msg":"ok"}})", std::nullopt, false, -1,
     R"(json could nbt match to object{"state":{"code":0,"msg":"ok"}})"},
    {"ServerError", 500, "down", std::nullopt, true, 500, "*HTTP/1.1 500"},
};

class HotPatchAnswerTest : public CorvelGettingHotPatchTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(HotPatchAnswerTest, EndsInOneCallback) {
  const AnswerCase& c = GetParam();
  TestHttpServer server;
  server.Route("POST", "/getBunble", [c](const SeenRequest&) { return TestResponse{c.status, "application/json", c.body, {}}; });
  ServeGame(server);
  auto out = Query();
  if (c.success) {
    ASSERT_EQ(out->successes.size(), 1u);
    EXPECT_EQ(out->successes[0].content, c.success->content);
    EXPECT_EQ(out->successes[0].gameVersion, c.success->gameVersion);
  } else {
    ASSERT_EQ(out->failures.size(), 1u);
    const ApiError& e = out->failures[0];
    EXPECT_EQ(e.httpError, c.httpError);
    EXPECT_EQ(e.code, c.code);
    // The star is cut off by substr(1): "*HTTP/1.1 500" asks only that the message begin with
    // "HTTP/1.1 500", leaving the rest of the status line open.
    if (c.msg.starts_with("*")) {
      EXPECT_TRUE(e.msg.starts_with(c.msg.substr(1))) << e.msg;
    } else {
      EXPECT_EQ(e.msg, c.msg);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, HotPatchAnswerTest, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// Tests that a game without a row fails through the transport path, in every resolver mode.
TEST_F(CorvelGettingHotPatchTest, AnAnswerForADestroyedOwnerReachesNeitherCallback) {
  TestHttpServer server;
  server.Route("POST", "/getBunble", [](const SeenRequest&) {
    return TestResponse{200, "application/json", R"({"state":{"code":0,"msg":"ok"},"data":{"content":"c","gameVersion":"v"}})", {}};
  });
  ServeGame(server);
  // One owner destroyed before its answer arrives, one kept: only the kept one hears back.
  auto* gone = ferry::platform::GameObject::Create("gone")->AddComponent<ferry::test::TaskOwner>();
  // Both callbacks of the first query hold a copy of this token. Once the local copy is reset,
  // watch expires when the last of those callbacks is destroyed, which shows that the query
  // released them and did not merely stay silent. Without the reset the wait below could not
  // succeed.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  int goneCalls = 0, keptCalls = 0;
  CorvelGettingHotPatch::GetHotPatchJson(
      gone, false, 7, [&goneCalls, token](const HotPatchResp&) { ++goneCalls; },
      [&goneCalls, token](const ApiError&) { ++goneCalls; }, false);
  CorvelGettingHotPatch::GetHotPatchJson(
      owner, false, 7, [&keptCalls](const HotPatchResp&) { ++keptCalls; }, [&keptCalls](const ApiError&) { ++keptCalls; },
      false);
  token.reset();
  // No frame is run between starting the queries and this call, and answers are not delivered
  // inside GetHotPatchJson, so the owner is gone before its answer can arrive.
  ferry::platform::Destroy(gone->gameObject());
  // Every copy of the first query's callbacks is gone once its answer was dropped or delivered.
  EXPECT_TRUE(Settle([&] { return keptCalls == 1 && watch.expired(); }));
  EXPECT_EQ(goneCalls, 0);
  EXPECT_EQ(keptCalls, 1);
}

TEST_F(CorvelGettingHotPatchTest, NoMatchingRowFailsAsTransportError) {
  settings.envInfos = {{"g0", "https://zero.ferry.test", ""}};
  Install();
  identity->cgi = "g9";
  for (int mode : {0, 1, 2}) {
    LoadDnsModes(true, 0, mode);
    log.Clear();
    auto out = Query();
    ASSERT_EQ(out->failures.size(), 1u) << mode;
    EXPECT_TRUE(out->failures[0].httpError);
    EXPECT_EQ(out->failures[0].code, 0);
    EXPECT_FALSE(out->failures[0].msg.empty());
    // With no host the URL is the bare path, so the log shows /getBunble followed directly by the
    // JSON body.
    EXPECT_TRUE(log.Contains("CorvelGettingHotPatch ready to get the hot patch /getBunble {"));
  }
  // Not even mode 1, which can fall back to the lookup, asks for an address here.
  EXPECT_TRUE(doh.Asked().empty());
}

TEST_F(CorvelGettingHotPatchTest, NoAnswerAtAllIsHttpErrorZero) {
  // The debug query takes testHost, so it needs no row, and the port refuses connections. Code 0
  // therefore reports that no HTTP status was received.
  settings.testHost = "http://127.0.0.1:" + std::to_string(RefusingPort());
  Install();
  auto out = Query(true);
  ASSERT_EQ(out->failures.size(), 1u);
  EXPECT_TRUE(out->failures[0].httpError);
  EXPECT_EQ(out->failures[0].code, 0);
  EXPECT_FALSE(out->failures[0].msg.empty());
}

// Tests that only the Normal mode of the query asks for the fallback: after the engine route
// fails, the lookup gives the address and the second POST succeeds; modes 0 and 2 report the
// engine's failure.
TEST_F(CorvelGettingHotPatchTest, OnlyNormalModeFallsBackThroughTheLookup) {
  struct Case {
    bool enable;
    int mode;
    bool fallsBack;
  };
  // The last case has the fallback mode but the switch off, and the switch wins.
  const Case cases[] = {{true, 1, true}, {true, 0, false}, {true, 2, false}, {false, 1, false}};
  for (const auto& c : cases) {
    TestHttpServer server;
    auto posts = std::make_shared<std::atomic<int>>(0);
    server.Route("POST", "/getBunble", [posts](const SeenRequest&) {
      // fetch_add returns the value before the increment: the first POST sees 0 and gets 503, a
      // second sees 1 and gets 200. Success is therefore possible only after a fallback.
      if (posts->fetch_add(1) == 0) return TestResponse{503, "text/plain", "busy", {}};
      return TestResponse{200, "application/json",
                          R"({"state":{"code":0,"msg":"ok"},"data":{"content":"c","gameVersion":"v"}})", {}};
    });
    // A host name is needed here: the lookup answers an address literal without a request, so the
    // count of lookups below would not rise.
    ServeGame(server, "localhost");
    doh.AnswerAddress("localhost", "127.0.0.1");
    LoadDnsModes(c.enable, 2, c.mode);
    // doh serves the cases in turn, so lookups are counted as a difference. The server is new for
    // each case and its POST count starts at 0.
    const size_t askedBefore = doh.Asked().size();

    auto out = Query();
    SCOPED_TRACE("enable " + std::to_string(c.enable) + " mode " + std::to_string(c.mode));
    if (c.fallsBack) {
      ASSERT_EQ(out->successes.size(), 1u);
      EXPECT_EQ(out->successes[0].content, "c");
      EXPECT_EQ(doh.Asked().size(), askedBefore + 1);
      EXPECT_EQ(server.Count("POST", "/getBunble"), 2u);
    } else {
      ASSERT_EQ(out->failures.size(), 1u);
      EXPECT_TRUE(out->failures[0].httpError);
      EXPECT_EQ(out->failures[0].code, 503);
      EXPECT_EQ(doh.Asked().size(), askedBefore);
      EXPECT_EQ(server.Count("POST", "/getBunble"), 1u);
    }
  }
}


// gzip's own compression of bytes (made by the gzip tool, as a server's would be).
std::string Gzipped(const std::filesystem::path& dir, const std::string& bytes) {
  ferry::test::WriteFile(dir / "plain", bytes);
  return ferry::test::ShellOutput(dir, "gzip -c -n plain");
}

// The two routes of the query: the engine transport alone (mode 0), or, in mode 1, the
// DNS-over-HTTPS route after the engine route was refused with a 503.
struct RouteCase {
  const char* name;
  int mode;
};
constexpr RouteCase kRoutes[] = {{"engine", 0}, {"lookup", 1}};

class HotPatchRouteTest : public CorvelGettingHotPatchTest {
 protected:
  // Serves route on "/getBunble" for the route under test; the first POST of the lookup route is
  // refused so that the answer comes over the HTTP client.
  void Serve(TestHttpServer& server, const RouteCase& c, std::function<TestResponse(const SeenRequest&)> route) {
    auto posts = std::make_shared<std::atomic<int>>(0);
    server.Route("POST", "/getBunble", [posts, c, route](const SeenRequest& r) {
      if (posts->fetch_add(1) == 0 && c.mode == 1) return TestResponse{503, "text/plain", "busy", {}};
      return route(r);
    });
    ServeGame(server, "localhost");
    doh.AnswerAddress("localhost", "127.0.0.1");
    LoadDnsModes(true, 0, c.mode);
  }
  // The request that brought the answer.
  static SeenRequest Answered(const TestHttpServer& server) { return server.Requests().back(); }
};

// Tests that the query asks for a compressed answer and reads a gzip-encoded one on both routes.
TEST_F(HotPatchRouteTest, ACompressedAnswerIsReadOnBothRoutes) {
  const std::string answer = R"({"state":{"code":0,"msg":"ok"},"data":{"content":")" + std::string(20000, 'x') +
                             R"(","gameVersion":"v"}})";
  const std::string gzipped = Gzipped(dir.path(), answer);
  ASSERT_GT(gzipped.size(), 10u);
  for (const auto& c : kRoutes) {
    SCOPED_TRACE(c.name);
    TestHttpServer server;
    Serve(server, c, [gzipped, answer](const SeenRequest& r) {
      if (r.Header("Accept-Encoding").find("gzip") == std::string::npos) return TestResponse{200, "application/json", answer, {}};
      return TestResponse{200, "application/json", gzipped, {{"Content-Encoding", "gzip"}}};
    });
    auto out = Query();
    ASSERT_EQ(out->successes.size(), 1u);
    EXPECT_EQ(out->successes[0].content, std::string(20000, 'x'));
    EXPECT_NE(Answered(server).Header("Accept-Encoding").find("gzip"), std::string::npos);
  }
}

// Tests that an answer that inflates past maxResponseBytes stops there on both routes: 64 MiB of
// zeros in 64 KiB of gzip against a limit of 1 MiB.
TEST_F(HotPatchRouteTest, AGzipBombStopsAtTheLimit) {
  ferry::test::WriteFile(dir / "bomb.sh", "head -c 67108864 /dev/zero | gzip -c -n");
  const std::string bomb = ferry::test::ShellOutput(dir.path(), "sh bomb.sh");
  ASSERT_LT(bomb.size(), 1u << 20);
  settings.maxResponseBytes = 1u << 20;
  for (const auto& c : kRoutes) {
    SCOPED_TRACE(c.name);
    TestHttpServer server;
    Serve(server, c, [bomb](const SeenRequest&) {
      return TestResponse{200, "application/json", bomb, {{"Content-Encoding", "gzip"}}};
    });
    auto out = Query();
    ASSERT_EQ(out->failures.size(), 1u);
    EXPECT_TRUE(out->failures[0].httpError);
    EXPECT_NE(out->failures[0].msg.find("larger than 1048576 bytes"), std::string::npos) << out->failures[0].msg;
  }
}

// Tests revalidation on both routes: the held ETag goes as If-None-Match; a server that honours
// it answers 304 and the query ends in unchanged; one that ignores it answers in full, and the
// answer's ETag reaches success; a 304 to a query without a validator is an HTTP error.
TEST_F(HotPatchRouteTest, A304ToTheHeldEtagMeansUnchanged) {
  enum class End { Unchanged, Success, Fail304 };
  struct Case {
    const char* name;
    std::string held;
    bool honours;  // the server answers 304 to a matching If-None-Match
    bool always304;
    End end;
  };
  const Case cases[] = {
      {"honoured", "\"v1\"", true, false, End::Unchanged},
      {"weak validator", "W/\"v1\"", true, false, End::Unchanged},
      {"ignored", "\"v1\"", false, false, End::Success},
      {"stale", "\"v0\"", true, false, End::Success},
      {"nothing held", "", true, false, End::Success},
      {"304 unasked", "", false, true, End::Fail304},
  };
  for (const auto& route : kRoutes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(route.name) + " " + c.name);
      TestHttpServer server;
      Serve(server, route, [c](const SeenRequest& r) {
        const std::string held = r.Header("If-None-Match");
        if (c.always304 || (c.honours && (held == "\"v1\"" || held == "W/\"v1\"")))
          return TestResponse{304, "application/json", "", {{"ETag", "\"v1\""}}};
        return TestResponse{200, "application/json",
                            R"({"state":{"code":0,"msg":"ok"},"data":{"content":"c","gameVersion":"v"}})",
                            {{"ETag", "\"v1\""}}};
      });
      std::vector<std::string> ends;
      CorvelGettingHotPatch::Revalidation query;
      query.heldEtag = c.held;
      query.success = [&ends](HotPatchResp resp, std::string etag) { ends.push_back(resp.content + " " + etag); };
      query.unchanged = [&ends] { ends.push_back("unchanged"); };
      std::vector<ApiError> failures;
      CorvelGettingHotPatch::GetHotPatchJson(owner, false, 7, query, [&](const ApiError& e) { failures.push_back(e); },
                                             false);
      ASSERT_TRUE(Settle([&] { return ends.size() + failures.size() > 0; }));
      EXPECT_EQ(Answered(server).Header("If-None-Match"), c.held);
      switch (c.end) {
        case End::Unchanged: EXPECT_EQ(ends, std::vector<std::string>{"unchanged"}); break;
        case End::Success: EXPECT_EQ(ends, std::vector<std::string>{"c \"v1\""}); break;
        case End::Fail304:
          EXPECT_TRUE(ends.empty());
          ASSERT_EQ(failures.size(), 1u);
          EXPECT_TRUE(failures[0].httpError);
          EXPECT_EQ(failures[0].code, 304);
          break;
      }
      if (c.end != End::Fail304) {
        EXPECT_TRUE(failures.empty());
      }
    }
  }
}

}  // namespace
}  // namespace CorvelHotPatchNS
