#include "ferry/net/dns_resolve_util.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ferry/platform/log.h"
#include "tests/net/net_test_support.h"
#include "tests/support/zip_fixture.h"

namespace Framework::Inner {
namespace {

using ferry::platform::LogLevel;
using ferry::test::Fault;
using ferry::test::RefusingPort;
using ferry::test::SeenRequest;
using ferry::test::TestCerts;
using ferry::test::TestHttpServer;
using ferry::test::TestResponse;
using ferry::test::WriteFile;

class DNSResolveUtilTest : public ferry::test::NetTest {
 protected:
  std::string PackageConfigPath() const { return (dir / "package/assets/HttpDNSConfig.json").string(); }

  // LoadConfig is finished when it returns, whereas LoadConfig_IE is a coroutine and needs frames
  // to run. A failing ASSERT leaves only this helper, not the calling test, whose checks then
  // still run.
  void RunLoad(bool viaWebRequest) {
    if (viaWebRequest) {
      auto task = owner->StartCoroutine(DNSResolveUtil::LoadConfig_IE());
      ASSERT_TRUE(RunUntil([&] { return !task.Running(); }));
    } else {
      DNSResolveUtil::LoadConfig();
    }
  }

  // The two callbacks share calls, so 1 means one delivery in total. code starts at -1 because 0
  // is what a successful lookup reports.
  struct Outcome {
    int calls = 0;
    std::optional<std::string> address;  // success
    std::string host;
    int code = -1;
    std::optional<std::string> failure;
  };
  // Runs one lookup to its end. The callbacks co-own the record and the caller gets a copy, so a
  // late delivery could not write into freed memory.
  Outcome Resolve(const std::string& host) {
    auto out = std::make_shared<Outcome>();
    owner->StartCoroutine(DNSResolveUtil::ReqeustResolveHots(
        host,
        [out](int32_t code, const std::string& h, const IPAddress& a) {
          ++out->calls;
          out->code = code;
          out->host = h;
          out->address = a.ToString();
        },
        [out](const std::string& message) {
          ++out->calls;
          out->failure = message;
        }));
    EXPECT_TRUE(Settle([&] { return out->calls > 0; }));
    return *out;
  }
};

// ---- configuration ----

struct ConfigCase {
  const char* name;
  std::optional<std::string> file;  // nothing: no file in the package
  bool loaded;                      // false: the failure values
  DNSResolveUtil::Config stored;    // when loaded
  // These differ from stored when the switch is off: in DisabledHidesTheModes the file's 2 and 1
  // are stored, but the properties return 0.
  int32_t fileDownload, getBundle, getToken, clientSocket;  // the properties
};
// Names the case in test listings (the default prints raw bytes).
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

// Stored values are listed as QuerySchem, the switch, then FileDownload, GetBundle, GetToken and
// ClientSocket. An unreadable value costs only its own key: " 2 " reads as 2, while 1.5, "one",
// null and 99999999999, which exceeds int32, give 0, and "yes" gives false. A file that lacks
// QuerySchem, or is not a JSON object, fails as a whole.
const ConfigCase kConfigCases[] = {
    {"AllKeys",
     R"({"httpDNSEnable":true,"httpDNSType_FileDownload":2,"httpDNSType_GetBundle":1,"httpDNSType_GetToken":1,)"
     R"("httpDNSType_ClientSocket":0,"QuerySchem":"https://doh.example/resolve?name="})",
     true, {"https://doh.example/resolve?name=", true, 2, 1, 1, 0}, 2, 1, 1, 0},
    {"DisabledHidesTheModes",
     R"({"httpDNSEnable":false,"httpDNSType_FileDownload":2,"httpDNSType_GetBundle":1,"httpDNSType_GetToken":0,)"
     R"("httpDNSType_ClientSocket":0,"QuerySchem":"q"})",
     true, {"q", false, 2, 1, 0, 0}, 0, 0, 0, 0},
    {"NumbersAndBooleansAsText",
     R"({"httpDNSEnable":"true","httpDNSType_FileDownload":" 2 ","httpDNSType_GetBundle":"1","httpDNSType_GetToken":0,)"
     R"("httpDNSType_ClientSocket":0,"QuerySchem":"q"})",
     true, {"q", true, 2, 1, 0, 0}, 2, 1, 0, 0},
    {"UnreadableValuesGiveZeroAndFalse",
     R"({"httpDNSEnable":"yes","httpDNSType_FileDownload":1.5,"httpDNSType_GetBundle":"one","httpDNSType_GetToken":)"
     R"(99999999999,"httpDNSType_ClientSocket":null,"QuerySchem":"q"})",
     true, {"q", false, 0, 0, 0, 0}, 0, 0, 0, 0},
    {"LacksQuerySchem",
     R"({"httpDNSEnable":true,"httpDNSType_FileDownload":2,"httpDNSType_GetBundle":1,"httpDNSType_GetToken":1,)"
     R"("httpDNSType_ClientSocket":1})",
     false, {}, 0, 0, 0, 0},
    {"NotJson", "httpDNSEnable = true", false, {}, 0, 0, 0, 0},
    {"NotAnObject", "[1,2,3]", false, {}, 0, 0, 0, 0},
    {"NoFile", std::nullopt, false, {}, 0, 0, 0, 0},
};

class DNSResolveConfigTest : public DNSResolveUtilTest,
                             public ::testing::WithParamInterface<std::tuple<ConfigCase, bool>> {};

// Tests that both loaders store the file's six values, or the failure values for any fault,
// whatever was loaded before.
TEST_P(DNSResolveConfigTest, StoresTheFileOrTheFailureValues) {
  const auto& [c, viaWebRequest] = GetParam();
  LoadDnsModes(true, 1, 1);  // an earlier load that must leave no trace
  // Confirms that the earlier load took hold; otherwise the checks below could pass without
  // showing that old values are replaced.
  ASSERT_EQ(DNSResolveUtil::HttpDNSType_FileDownload(), 1);
  std::filesystem::remove(PackageConfigPath());
  if (c.file) WriteFile(PackageConfigPath(), *c.file);
  log.Clear();

  RunLoad(viaWebRequest);

  DNSResolveUtil::Config now = DNSResolveUtil::CurrentConfig();
  // A default-built Config holds the failure values, so stored is ignored when loaded is false.
  DNSResolveUtil::Config want = c.loaded ? c.stored : DNSResolveUtil::Config{};
  EXPECT_EQ(now.QuerySchem, want.QuerySchem);
  EXPECT_EQ(now.httpDNSEnable, want.httpDNSEnable);
  EXPECT_EQ(now.httpDNSType_FileDownload, want.httpDNSType_FileDownload);
  EXPECT_EQ(now.httpDNSType_GetBundle, want.httpDNSType_GetBundle);
  EXPECT_EQ(now.httpDNSType_GetToken, want.httpDNSType_GetToken);
  EXPECT_EQ(now.httpDNSType_ClientSocket, want.httpDNSType_ClientSocket);
  EXPECT_EQ(DNSResolveUtil::HttpDNSType_FileDownload(), c.fileDownload);
  EXPECT_EQ(DNSResolveUtil::HttpDNSType_GetBundle(), c.getBundle);
  EXPECT_EQ(DNSResolveUtil::HttpDNSType_GetToken(), c.getToken);
  EXPECT_EQ(DNSResolveUtil::HttpDNSType_ClientSocket(), c.clientSocket);

  const std::string path = PackageConfigPath();
  if (viaWebRequest) {
    // This loader reports a missing file as an Error line that names the path. The text of a file
    // it could read is logged whether or not it parses, and the Exception line is expected just
    // for text that fails to load. The colon after "error" is the full-width character and must
    // match exactly.
    if (!c.file) {
      EXPECT_TRUE(log.Contains(LogLevel::Error, "[HttpDNS]: LoadConfig_IE  " + path + " error："));
    } else {
      EXPECT_TRUE(log.Contains("[HttpDNS] LoadConfig_IE " + path + " = " + *c.file));
      EXPECT_EQ(log.Contains("[HttpDNS] LoadConfig_IE " + path + " Exception "), !c.loaded);
    }
  } else {
    // The file loader has its own line for a missing file, so its Exception line must stay away
    // then: c.file && !c.loaded holds for NotJson but not for NoFile.
    EXPECT_EQ(log.Contains("[HttpDNS] LoadConfig  No ConfigFile"), !c.file);
    if (c.file) {
      EXPECT_TRUE(log.Contains("[HttpDNS] LoadConfig  LoadFile " + *c.file));
    }
    EXPECT_EQ(log.Contains("[HttpDNS] LoadConfig  Exception "), c.file && !c.loaded);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, DNSResolveConfigTest,
                         ::testing::Combine(::testing::ValuesIn(kConfigCases), ::testing::Bool()),
                         [](const auto& info) {
                           // The suffix keeps the two runs of a case apart, since GoogleTest
                           // rejects duplicate names: AllKeys becomes AllKeys_WebRequest and
                           // AllKeys_FileSystem. With 8 cases and 2 loaders this makes 16 tests.
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_WebRequest" : "_FileSystem");
                         });

TEST_F(DNSResolveUtilTest, SummaryLinePrintsTheStoredValuesInOrder) {
  // FileDownload 2, GetBundle 1, GetToken 0 and ClientSocket 1 must print as 2 1 0 1, so swapping
  // two neighbours would change the line. The switch prints as True or False with a capital.
  WriteFile(PackageConfigPath(), R"({"httpDNSEnable":true,"httpDNSType_FileDownload":2,"httpDNSType_GetBundle":1,)"
                                 R"("httpDNSType_GetToken":0,"httpDNSType_ClientSocket":1,"QuerySchem":"https://d/resolve?name="})");
  RunLoad(true);
  EXPECT_TRUE(log.Contains(LogLevel::Info, "[HttpDNS] LoadConfig https://d/resolve?name= True 2 1 0 1"));
  log.Clear();
  std::filesystem::remove(PackageConfigPath());
  RunLoad(false);
  EXPECT_EQ(log.Count("[HttpDNS] LoadConfig  False 0 0 0 0"), 1u);
}

TEST_F(DNSResolveUtilTest, BeforeAnyLoadTheQueryPrefixIsTheDeploymentSetting) {
  EXPECT_EQ(DNSResolveUtil::QuerySchem(), doh.QuerySchem());
  EXPECT_EQ(DNSResolveUtil::HttpDNSType_FileDownload(), 0);
  // A load that finds no file still counts as a load: the prefix does not go back to the
  // deployment setting afterwards.
  RunLoad(false);  // no file
  EXPECT_EQ(DNSResolveUtil::QuerySchem(), "");
}

// Tests that in a zipped package only the web-request loader can read the file: the adapter
// never treats a "jar:file://" address as a file.
TEST_F(DNSResolveUtilTest, ZippedPackageIsReadOnlyThroughTheWebRequest) {
  const std::string config =
      R"({"httpDNSEnable":true,"httpDNSType_FileDownload":1,"httpDNSType_GetBundle":1,"httpDNSType_GetToken":0,)"
      R"("httpDNSType_ClientSocket":0,"QuerySchem":"https://z/resolve?name="})";
  ferry::test::MakeZip(dir / "game.apk", {{"assets/HttpDNSConfig.json", config}});
  ferry::platform::ApplicationConfig app = ferry::platform::Application::config();
  app.packagePath = (dir / "game.apk").string();
  ferry::platform::Application::Configure(app);
  ASSERT_EQ(DNSResolveUtil::ConfigPath(), "jar:file://" + app.packagePath + "!/assets/HttpDNSConfig.json");

  // The file loader runs first and leaves the failure values, so the 1 read after the second load
  // can come only from the web request.
  RunLoad(false);
  EXPECT_TRUE(log.Contains("[HttpDNS] LoadConfig  No ConfigFile"));
  EXPECT_EQ(DNSResolveUtil::HttpDNSType_GetBundle(), 0);

  RunLoad(true);
  EXPECT_EQ(DNSResolveUtil::HttpDNSType_GetBundle(), 1);
  EXPECT_EQ(DNSResolveUtil::QuerySchem(), "https://z/resolve?name=");
}

// ---- lookups ----

struct AnswerCase {
  const char* name;
  std::string body;
  std::optional<std::string> address;  // success with this address, else failure...
  std::string failure;                 // ...whose text starts with this
};
// Names the case in test listings (the default prints raw bytes).
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// An address record whose data is an array nested this deep.
std::string DeeplyNestedAnswer(int depth) {
  return R"({"Status":0,"Answer":[{"type":1,"data":)" + std::string(depth, '[') + "\"10.0.0.1\"" +
         std::string(depth, ']') + "}]}";
}

const AnswerCase kAnswerCases[] = {
    {"AliasThenTwoAddresses",
     R"({"Status":0,"Answer":[{"name":"api.ferry.test.","type":5,"TTL":30,"data":"edge.ferry.test."},)"
     R"({"name":"edge.ferry.test.","type":1,"TTL":30,"data":"10.0.0.7"},)"
     R"({"name":"edge.ferry.test.","type":1,"TTL":30,"data":"10.0.0.8"}]})",
     "10.0.0.7", ""},
    {"TypeAsText", R"({"Status":"0","Answer":[{"type":"1","data":"10.0.0.9"}]})", "10.0.0.9", ""},
    {"RecordWithoutDataIsSkipped", R"({"Status":0,"Answer":[{"type":1},{"type":1,"data":"10.0.0.5"}]})", "10.0.0.5",
     ""},
    {"Status3WithoutAnswer", R"({"Status":3})", std::nullopt, "answnerObj is null"},
    {"OnlyAliasAndIpv6", R"({"Status":0,"Answer":[{"type":5,"data":"x."},{"type":28,"data":"::1"}]})", std::nullopt,
     "IpAddress Count is Zero"},
    {"EmptyAnswer", R"({"Status":0,"Answer":[]})", std::nullopt, "IpAddress Count is Zero"},
    {"MalformedJson", R"({"Status":0,"Answer":[)", std::nullopt, "answer is not a DNS JSON answer"},
    {"HtmlPage", "<html>blocked</html>", std::nullopt, "answer is not a DNS JSON answer"},
    {"NoStatus", R"({"Answer":[{"type":1,"data":"10.0.0.1"}]})", std::nullopt, "answer is not a DNS JSON answer"},
    {"EntryWithoutType", R"({"Status":0,"Answer":[{"data":"10.0.0.1"}]})", std::nullopt,
     "answer is not a DNS JSON answer"},
    {"DataNotAnAddress", R"({"Status":0,"Answer":[{"type":1,"data":"ten.zero"}]})", std::nullopt,
     "answer is not a DNS JSON answer"},
    // Type 1 carries IPv4 only: an IPv6 text would go into the URL without its brackets.
    {"Ipv6TextInAnAddressRecord", R"({"Status":0,"Answer":[{"type":1,"data":"2001:db8::7"}]})", std::nullopt,
     "answer is not a DNS JSON answer: \"2001:db8::7\" is not an IPv4 address"},
    {"BracketedIpv6InAnAddressRecord", R"({"Status":0,"Answer":[{"type":"1","data":"[::1]"}]})", std::nullopt,
     "answer is not a DNS JSON answer"},
    {"DataNotAText", R"({"Status":0,"Answer":[{"type":1,"data":["10.0.0.1"]}]})", std::nullopt,
     "answer is not a DNS JSON answer: the \"data\" of an address record is not a text"},
    {"ShallowNestedData", DeeplyNestedAnswer(3), std::nullopt, "answer is not a DNS JSON answer: the \"data\""},
    {"DeeplyNestedData", DeeplyNestedAnswer(200000), std::nullopt,
     "answer is not a DNS JSON answer: nested deeper than 64 levels"},
};

class DNSResolveAnswerTest : public DNSResolveUtilTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(DNSResolveAnswerTest, EndsInOneCallbackWithTheFirstAddressRecord) {
  const AnswerCase& c = GetParam();
  doh.Answer("api.ferry.test", c.body);
  Outcome out = Resolve("api.ferry.test");

  EXPECT_EQ(out.calls, 1);
  ASSERT_EQ(doh.Asked(), std::vector<std::string>{"api.ferry.test"});
  EXPECT_EQ(doh.Requests().front().method, "POST");
  EXPECT_EQ(doh.Requests().front().Header("Content-Type"), "application/json");
  EXPECT_EQ(doh.Requests().front().body, "");
  EXPECT_TRUE(log.Contains("ReqeustResolveHots " + doh.QuerySchem() + "api.ferry.test   host=api.ferry.test"));
  // A long answer is logged up to the line bound only.
  EXPECT_TRUE(log.Contains(("ReqeustResolveHots result api.ferry.test " + c.body).substr(0, 4096)));
  if (c.address) {
    EXPECT_EQ(out.address, c.address);
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(out.host, "api.ferry.test");
    EXPECT_TRUE(log.Contains("ReqeustResolveHots suc api.ferry.test -> " + *c.address));
  } else {
    ASSERT_TRUE(out.failure);
    EXPECT_EQ(out.failure->rfind(c.failure, 0), 0u) << *out.failure;
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, DNSResolveAnswerTest, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DNSResolveUtilTest, HttpErrorFailsWithTheEngineText) {
  doh.Answer("api.ferry.test", "busy", 503);
  Outcome out = Resolve("api.ferry.test");
  EXPECT_EQ(out.calls, 1);
  ASSERT_TRUE(out.failure);
  EXPECT_NE(out.failure->find("503"), std::string::npos) << *out.failure;
  EXPECT_TRUE(log.Contains("ReqeustResolveHots failed api.ferry.test " + *out.failure));
}

TEST_F(DNSResolveUtilTest, UnreachableServiceFailsOnce) {
  // No configuration is loaded in this test, so the prefix in force is this deployment setting.
  settings.dnsQuerySchem = "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/resolve?name=";
  Install();
  Outcome out = Resolve("api.ferry.test");
  EXPECT_EQ(out.calls, 1);
  ASSERT_TRUE(out.failure);
  EXPECT_FALSE(out.failure->empty());
}

// Tests that an address literal is its own answer: no request, success at once.
TEST_F(DNSResolveUtilTest, AddressLiteralIsAnsweredWithoutAsking) {
  for (const char* literal : {"10.1.2.3", "::1"}) {
    auto out = std::make_shared<Outcome>();
    // Started directly and not through Resolve, which runs frames and would hide whether the
    // callback came at once. The null failure callback is not needed, since a literal succeeds.
    owner->StartCoroutine(DNSResolveUtil::ReqeustResolveHots(
        literal,
        [out](int32_t code, const std::string& h, const IPAddress& a) {
          ++out->calls;
          out->code = code;
          out->host = h;
          out->address = a.ToString();
        },
        nullptr));
    EXPECT_EQ(out->calls, 1) << literal;  // before any frame
    EXPECT_EQ(out->code, 0);
    EXPECT_EQ(out->host, literal);
    EXPECT_EQ(out->address, literal);
    EXPECT_TRUE(log.Contains(std::string("ReqeustResolveHots ipAddress ") + literal + " -> " + literal));
  }
  // Gives a stray request time to reach the service before the check that none did.
  StepFrames(3);
  EXPECT_TRUE(doh.Asked().empty());
}

// ---- the POST routine ----

struct PostOutcome {
  int calls = 0;
  std::optional<std::string> answer;
  // Starts at -1 because 0 is a real result: it reports that no HTTP answer came.
  int32_t status = -1;
  std::string description;
};

class PostHttpWebrequestTest : public DNSResolveUtilTest {
 protected:
  PostOutcome Post(const std::string& url, const std::string& oriHost, const std::string& body) {
    auto out = std::make_shared<PostOutcome>();
    owner->StartCoroutine(DNSResolveUtil::PostHttpWebrequestTask(
        url, oriHost, body,
        [out](const std::string& a) {
          ++out->calls;
          out->answer = a;
        },
        [out](int32_t s, const std::string& d) {
          ++out->calls;
          out->status = s;
          out->description = d;
        }));
    EXPECT_TRUE(Settle([&] { return out->calls > 0; }));
    return *out;
  }
};

struct PostCase {
  const char* name;
  int status;
  std::string body;
  // Unset for a failure, so status 200 with an empty body can still be listed as a success. status
  // serves twice: it is what the server sends and, in a failure, what the callback must report.
  std::optional<std::string> answer;
  std::string description;
};
// Names the case in test listings (the default prints raw bytes).
void PrintTo(const PostCase& c, std::ostream* os) { *os << c.name; }

// Just 200 counts as success: 204 fails although it is a 2xx status. The description is the reason
// phrase of the status and not the response body, so "oops" is not expected in it.
const PostCase kPostCases[] = {
    {"Ok", 200, R"({"ok":true})", R"({"ok":true})", ""},
    {"OkEmpty", 200, "", "", ""},
    {"NoContentIsNotOk", 204, "", std::nullopt, "No Content"},
    {"ServerError", 500, "oops", std::nullopt, "Internal Server Error"},
    {"NotFound", 404, "nope", std::nullopt, "Not Found"},
};

class PostStatusTest : public PostHttpWebrequestTest, public ::testing::WithParamInterface<PostCase> {};

TEST_P(PostStatusTest, OnlyStatus200Succeeds) {
  const PostCase& c = GetParam();
  TestHttpServer server;
  server.Route("POST", "/api", [c](const SeenRequest&) {
    TestResponse r{c.status, "application/json", c.body, {}};
    // The fixture's server sends no length for an empty body of its own accord.
    if (c.body.empty() && c.status != 204) r.headers["Content-Length"] = "0";
    return r;
  });
  PostOutcome out = Post(server.Url("/api"), "", R"({"q":"好"})");

  EXPECT_EQ(out.calls, 1);
  if (c.answer) {
    EXPECT_EQ(out.answer, c.answer);
  } else {
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.description, c.description);
  }
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, R"({"q":"好"})");
  EXPECT_EQ(seen[0].Header("User-Agent"), "HttpDNS-Safe-Test");
  EXPECT_EQ(seen[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].Header("Accept"), "application/json");
  EXPECT_TRUE(log.Contains("[PostHttpWebrequestTask] url=" + server.Url("/api") + R"( jsonBody={"q":"好"} oriUrl=)"));
}

INSTANTIATE_TEST_SUITE_P(Statuses, PostStatusTest, ::testing::ValuesIn(kPostCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PostHttpWebrequestTest, NoAnswerFailsWithStatusZeroAndTheTransportText) {
  // A server cannot send status 0, so it marks a failure below HTTP. The description is checked
  // only for being there, because its wording belongs to the transport.
  PostOutcome out = Post("http://127.0.0.1:" + std::to_string(RefusingPort()) + "/api", "", "{}");
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(out.status, 0);
  EXPECT_FALSE(out.description.empty());
}

TEST_F(PostHttpWebrequestTest, BarePathFailsThroughTheTransport) {
  // The hot-patch query logs a URL of this form when it finds no host. A URL without scheme or
  // host must still end in the failure callback.
  PostOutcome out = Post("/getBunble", "", "{}");
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(out.status, 0);
  EXPECT_FALSE(out.description.empty());
}

// Tests that posting to an address with the real name passes TLS only when the certificate is
// for that name.
TEST_F(PostHttpWebrequestTest, AddressRouteChecksTheCertificateForTheRealName) {
  // The server presents the cdn certificate and the URL is the same in both posts, so the name
  // passed as oriHost is what decides.
  TestHttpServer server(TestCerts().cdn);
  server.Route("POST", "/api", [](const SeenRequest& r) {
    return TestResponse{200, "application/json", "host=" + r.Header("Host"), {}};
  });
  PostOutcome ok = Post(server.Url("/api"), "cdn.ferry.test", "{}");
  EXPECT_EQ(ok.calls, 1);
  // The Host header carries the real name with the URL's port, so a server that picks its site by
  // name can still do so on the address route.
  EXPECT_EQ(ok.answer, "host=cdn.ferry.test:" + std::to_string(server.port()));

  PostOutcome refused = Post(server.Url("/api"), "wrong.ferry.test", "{}");
  EXPECT_EQ(refused.calls, 1);
  // Status 0 shows that the post failed in the connection, before the route could answer 200.
  EXPECT_EQ(refused.status, 0);
  EXPECT_FALSE(refused.description.empty());
}

// ---- system resolver ----

TEST_F(DNSResolveUtilTest, SystemLookupCompletesOnTheMainThread) {
  std::vector<std::optional<std::string>> got;
  auto localhost = DNSResolveUtil::GetHostIPAddress("localhost", [&](const std::optional<IPAddress>& a) {
    EXPECT_TRUE(ferry::platform::Engine::Get().IsMainThread());
    got.push_back(a ? std::optional(a->ToString()) : std::nullopt);
  });
  // Names under .invalid are reserved and do not resolve. No callback is passed here; the returned
  // object is polled instead.
  auto missing = DNSResolveUtil::GetHostIPAddress("no-such-host.invalid");
  EXPECT_FALSE(localhost->IsDone());  // answers arrive on a frame, never inside the call
  ASSERT_TRUE(RunUntil([&] { return localhost->IsDone() && missing->IsDone(); }));

  ASSERT_TRUE(localhost->address());
  const std::string text = localhost->address()->ToString();
  EXPECT_TRUE(text == "127.0.0.1" || text == "::1") << text;
  // One entry, equal to the object's own address: the callback ran once and both ways of reading
  // the result agree.
  EXPECT_EQ(got, std::vector<std::optional<std::string>>{text});
  EXPECT_TRUE(log.Contains("GetHostIPAddress localhost --> " + text));
  // A failed lookup still completes: IsDone() turns true, and the absent address is what reports
  // the failure.
  EXPECT_FALSE(missing->address());
}

}  // namespace
}  // namespace Framework::Inner
