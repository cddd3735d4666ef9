/*
 * Checks how deployment settings get from JSON text into the running process. Parse turns text
 * into settings or an error, LoadFile also checks the files they name and puts the path into its
 * errors, and LoadDeploymentSettingsAtStart picks the file, logs it and installs it for Settings()
 * and the network code. The tests cover these layers mostly with tables of inputs and exact
 * expected texts. Installed settings are shared by the whole process, so the fixture puts the
 * defaults back after each test. Two sample secrets run through the inputs and must not come out
 * in errors, descriptions or log lines.
 */
#include "ferry/platform/deployment_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "ferry/platform/code_signature.h"
#include "ferry/platform/net/http_client.h"
#include "ferry/platform/net/net_thread.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace ferry::platform {
namespace {

// The settings, or nothing with the error's text in *error.
std::optional<ferry::platform::DeploymentSettings> ParseOr(std::string_view text, std::string* error) {
  // *error is written only on failure, so a caller that compares it afterwards should pass a fresh
  // string for each parse.
  auto s = ferry::platform::DeploymentSettings::Parse(text);
  if (!s) {
    *error = s.error().text;
    return std::nullopt;
  }
  return std::move(*s);
}

// Goes through LoadFile instead of Parse, so relative paths are resolved, the files named are
// checked, and an error text starts with the path of the settings file.
std::optional<ferry::platform::DeploymentSettings> LoadOr(const std::string& path, std::string* error) {
  auto s = ferry::platform::DeploymentSettings::LoadFile(path);
  if (!s) {
    *error = s.error().text;
    return std::nullopt;
  }
  return std::move(*s);
}

// Secrets in the samples below; no error text or log line may carry them.
constexpr const char* kRowSecret = "0123456789abcdef0123456789abcdef";
// Its punctuation needs no escaping in JSON, so the same characters can be pasted into
// hand-written samples and searched for unchanged in errors and logs.
constexpr const char* kZipPassword = "Zp4ss!#8";

// A sample that Parse accepts in full, so its values have to keep the rules tested further down: a
// row secret of 32 lower-case hex digits or none, exactly eight assembly names ending in ".dll",
// and hosts with nothing after the name. The numbers differ from the defaults, such as 4 lookup
// failures against 6, so a key that was ignored would show.
std::string FullSettings(const std::string& caBundle = "") {
  Json j = {
      {"caBundle", caBundle},
      {"dnsQuerySchem", "https://doh.example.test/resolve?name="},
      {"testHost", "https://test.example.test"},
      {"envInfos", Json::array({{{"cgi", "g1"}, {"host", "https://a.example.test"}, {"secret", kRowSecret}},
                                {{"cgi", "g2"}, {"host", "https://b.example.test"}, {"secret", ""}}})},
      {"envInfosBeifen", Json::array({{{"cgi", "g1"}, {"host", "https://backup.example.test"}, {"secret", kRowSecret}}})},
      {"zipPassword", kZipPassword},
      {"javaClassPath", "com.example.Sdk"},
      {"javaOptions", Json::array({"-Xrs", "-Xmx64m"})},
      {"fontFile", "fonts/ui.ttf"},
      {"androidGalleryRoot", "/sdcard/DCIM/"},
      {"aotMetaAssemblyNames", Json::array({"A.dll", "B.dll", "C.dll", "D.dll", "E.dll", "F.dll", "G.dll", "H.dll"})},
      {"httpDnsLookupFailureLimit", 4},
      {"retryBaseSeconds", 0.5},
      {"retryMaxSeconds", 30},
  };
  return DumpJson(j);
}

// Adds two things to the engine fixture: a reset of the installed settings and a search of the
// captured log for the sample secrets.
class DeploymentSettingsTest : public test::EngineTest {
 protected:
  void TearDown() override {
    // Settings() and net::CaBundle() read process-wide state. Without this reset, the hosts and CA
    // bundle of one test would still be in force in the next.
    InstallDeploymentSettings(DeploymentSettings{});
    EngineTest::TearDown();
  }
  // Knows only the two sample constants, so a test that relies on it has to build its input from
  // them; a different secret in the log would go unnoticed.
  bool LogCarriesASecret() const {
    for (const auto& line : log.Texts()) {
      if (line.find(kRowSecret) != std::string::npos || line.find(kZipPassword) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(DeploymentSettingsTest, ParsesEveryKnownKeyAndKeepsTheRest) {
  std::string error;
  // Parse gets text without a folder, so "ca.pem" comes back as written and need not exist.
  // Resolving and checking it is left to loading from a file.
  auto s = ParseOr(FullSettings("ca.pem"), &error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->caBundle, "ca.pem");
  EXPECT_EQ(s->dnsQuerySchem, "https://doh.example.test/resolve?name=");
  EXPECT_EQ(s->testHost, "https://test.example.test");
  ASSERT_EQ(s->envInfos.size(), 2u);
  EXPECT_EQ(s->envInfos[0].cgi, "g1");
  EXPECT_EQ(s->envInfos[0].host, "https://a.example.test");
  EXPECT_EQ(s->envInfos[0].secret, kRowSecret);
  EXPECT_EQ(s->envInfos[1].secret, "");
  ASSERT_EQ(s->envInfosBeifen.size(), 1u);
  EXPECT_EQ(s->envInfosBeifen[0].host, "https://backup.example.test");
  EXPECT_EQ(s->zipPassword, kZipPassword);
  EXPECT_EQ(s->javaClassPath, "com.example.Sdk");
  EXPECT_EQ(s->javaOptions, (std::vector<std::string>{"-Xrs", "-Xmx64m"}));
  EXPECT_EQ(s->fontFile, "fonts/ui.ttf");
  EXPECT_EQ(s->androidGalleryRoot, "/sdcard/DCIM/");
  EXPECT_EQ(s->aotMetaAssemblyNames,
            (std::vector<std::string>{"A.dll", "B.dll", "C.dll", "D.dll", "E.dll", "F.dll", "G.dll", "H.dll"}));
  EXPECT_EQ(s->httpDnsLookupFailureLimit, 4);
  EXPECT_EQ(s->retryBaseSeconds, 0.5);
  EXPECT_EQ(s->retryMaxSeconds, 30);
  std::string privateKey, publicKey;
  // A made-up string would not do here, because Parse refuses a key that is not a real Ed25519
  // public key.
  ASSERT_TRUE(GenerateEd25519KeyPair(privateKey, publicKey));
  EXPECT_EQ(DeploymentSettings::Parse(DumpJson(Json{{"codeSigningPublicKey", publicKey}}))->codeSigningPublicKey, publicKey);
  // This path need not exist on the test machine: Parse takes it as text, and only LoadFile looks
  // for the file.
  EXPECT_EQ(DeploymentSettings::Parse(R"({"libjvm": "/opt/jdk/libjvm.so"})")->libjvm, "/opt/jdk/libjvm.so");

  // No key is required: an empty object parses, and each field checked below then holds its
  // default.
  auto empty = DeploymentSettings::Parse("{}");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->envInfos.empty());
  EXPECT_TRUE(empty->caBundle.empty());
  // The default is 64 MiB: 64 * 1024 * 1024 = 67108864.
  EXPECT_EQ(empty->maxResponseBytes, 67108864u);
  EXPECT_EQ(empty->httpDnsLookupFailureLimit, 6);
  // A given 0 is refused when read, so a false value here can only mean that the key was absent.
  EXPECT_FALSE(empty->retryBaseSeconds || empty->retryMaxSeconds);
  EXPECT_TRUE(empty->aotMetaAssemblyNames.empty() && empty->androidGalleryRoot.empty() && empty->fontFile.empty());
  auto limited = DeploymentSettings::Parse(R"({"maxResponseBytes": 4096})");
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->maxResponseBytes, 4096u);
}

// Tests that the archive transfers' silence limit defaults to 30 s and takes only whole seconds
// from 1 to a day.
TEST_F(DeploymentSettingsTest, DownloadStallSecondsIsAWholeNumberOfSeconds) {
  EXPECT_EQ(DeploymentSettings::Parse("{}")->downloadStallSeconds, 30);
  EXPECT_EQ(DeploymentSettings::Parse(R"({"downloadStallSeconds": 5})")->downloadStallSeconds, 5);
  // 0 and 86401 lie just outside the range, and "\"30\"" puts a JSON string where a number
  // belongs. The last is 2^64 - 1, which would turn into -1 if it were narrowed to a signed 64-bit
  // value before the range check.
  for (const char* bad : {"0", "-3", "1.5", "\"30\"", "86401", "18446744073709551615"}) {
    SCOPED_TRACE(bad);
    std::string error;
    EXPECT_FALSE(ParseOr(std::string(R"({"downloadStallSeconds": )") + bad + "}", &error));
    EXPECT_EQ(error, "\"downloadStallSeconds\" must be a whole number of seconds from 1 to 86400");
  }
}

// Tests that the archive transfers' minimum rate defaults to 1 KiB/s over 60 s, like libcurl's
// low-speed limit, that 0 bytes turns it off, and that only whole numbers in range are taken.
TEST_F(DeploymentSettingsTest, DownloadMinimumRateIsBytesPerSecondOverAWindow) {
  auto defaults = DeploymentSettings::Parse("{}");
  EXPECT_EQ(defaults->downloadMinBytesPerSecond, 1024);
  EXPECT_EQ(defaults->downloadMinRateSeconds, 60);
  // The two keys have different lower bounds: 0 bytes is a setting in its own right, while a
  // window of 0 seconds has no rate to measure and is refused in the table below.
  auto set = DeploymentSettings::Parse(R"({"downloadMinBytesPerSecond": 0, "downloadMinRateSeconds": 5})");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->downloadMinBytesPerSecond, 0);
  EXPECT_EQ(set->downloadMinRateSeconds, 5);
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"downloadMinBytesPerSecond": -1})", "\"downloadMinBytesPerSecond\" must be a whole number of bytes from 0 to 1073741824"},
      {R"({"downloadMinBytesPerSecond": 1.5})", "\"downloadMinBytesPerSecond\" must be a whole number of bytes from 0 to 1073741824"},
      {R"({"downloadMinRateSeconds": 0})", "\"downloadMinRateSeconds\" must be a whole number of seconds from 1 to 86400"},
      {R"({"downloadMinRateSeconds": "60"})", "\"downloadMinRateSeconds\" must be a whole number of seconds from 1 to 86400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(ParseOr(c.text, &error));
    // Comparing the whole text pins the range and the unit, which differ between the two keys:
    // bytes from 0 to 1073741824, seconds from 1 to 86400.
    EXPECT_EQ(error, c.error);
  }
}

// What went wrong travels as its kind: the errno of a file that cannot be read, a parse error
// that says whether the text is not JSON or a value does not fit.
TEST_F(DeploymentSettingsTest, AFailureCarriesItsCategoryAndCode) {
  test::TempDir dir;
  // The text stops after the colon, so it is not JSON at all and gives ParseCode::Syntax.
  test::WriteFile(dir / "broken.json", "{\"zipPassword\": ");
  // This is well-formed JSON with a string where a number belongs, so the parser succeeds and the
  // check of the key gives ParseCode::Value.
  test::WriteFile(dir / "wrong.json", R"({"maxParallelDownloads": "four"})");
  struct Case {
    std::string path;
    ErrorCategory category;
    // StorageCode and ParseCode share this column as plain numbers, so a code says something only
    // together with its category; the loop compares both.
    int32_t code;
    // A parse error has no system call behind it, so its raw code is 0.
    int64_t raw;
  } cases[] = {
      {(dir / "missing.json").string(), ErrorCategory::Storage, static_cast<int32_t>(StorageCode::NotFound), ENOENT},
      {(dir / "broken.json").string(), ErrorCategory::Parse, static_cast<int32_t>(ParseCode::Syntax), 0},
      {(dir / "wrong.json").string(), ErrorCategory::Parse, static_cast<int32_t>(ParseCode::Value), 0},
  };
  for (const auto& c : cases) {
    auto s = DeploymentSettings::LoadFile(c.path);
    ASSERT_FALSE(s) << c.path;
    EXPECT_EQ(s.error().category, c.category) << c.path;
    EXPECT_EQ(s.error().code, c.code) << c.path;
    EXPECT_EQ(s.error().rawCode, c.raw) << c.path;
    // Only LoadFile knows the path, and it has to be in the text for an operator to find the file
    // at fault.
    EXPECT_NE(s.error().text.find(c.path), std::string::npos) << s.error().text;
  }
}

TEST_F(DeploymentSettingsTest, DescribeMasksTheSecrets) {
  auto s = DeploymentSettings::Parse(FullSettings());
  ASSERT_TRUE(s);
  std::string d = s->Describe();
  EXPECT_EQ(d.find(kRowSecret), std::string::npos) << d;
  EXPECT_EQ(d.find(kZipPassword), std::string::npos) << d;
  // Masking must not go too far: the host stays readable although it sits in the same row as a
  // hidden secret.
  EXPECT_NE(d.find("https://a.example.test"), std::string::npos) << d;
  // A secret that is present is reported as "(set)", which tells an operator that the key was read
  // without giving its value.
  EXPECT_NE(d.find("zipPassword (set)"), std::string::npos) << d;
}

// Tests that a broken file is refused with a text that names the fault but never repeats the
// input, which may hold a secret.
TEST_F(DeploymentSettingsTest, ErrorsNameTheFaultWithoutQuotingTheInput) {
  // Placed in a sample next to the fault, this gives an error text that quotes its surroundings
  // something to leak.
  std::string pw = std::string("\"zipPassword\": \"") + kZipPassword + "\"";
  // A row without a fault. Put in front of a bad element, it moves that one to index 1, so the
  // index in the error is tested as well.
  std::string row = std::string("{\"cgi\": \"g\", \"host\": \"https://a.test\", \"secret\": \"") + kRowSecret + "\"}";
  // The byte position counts from 1. In the first sample the brace is byte 1, the quoted key ends
  // at 14, colon and space are 15 and 16, the quoted password fills 17 to 26, and the commas are
  // 27 and 28. The second comma is the fault, hence "at byte 28".
  struct Case {
    std::string text;
    // The number 1e400 is correct JSON but too large for a double, so its text speaks of the range
    // and gives no byte position.
    std::string error;
  } cases[] = {
      {"{" + pw + ",, }", "not valid JSON (at byte 28)"},
      {"{" + pw + ", \"n\": 1e400}", "not valid JSON (a number out of range)"},
      {"{" + pw + ", \"envInfos\": [" + row + ", 7]}", "\"envInfos[1]\" must be an object"},
      {"{\"envInfos\": [{\"cgi\": \"g\", \"secret\": 12345}], " + pw + "}", "envInfos[0]: \"secret\" must be a string"},
      {"{\"envInfosBeifen\": {\"a\": 1}, " + pw + "}", "\"envInfosBeifen\" must be an array"},
      {"{\"caBundle\": false, " + pw + "}", "\"caBundle\" must be a string"},
      {"[\"" + std::string(kZipPassword) + "\"]", "the settings must be a JSON object"},
      {"{\"maxResponseBytes\": 0, " + pw + "}", "\"maxResponseBytes\" must be a whole number above 0"},
      {"{\"maxResponseBytes\": -1, " + pw + "}", "\"maxResponseBytes\" must be a whole number above 0"},
      {"{\"maxResponseBytes\": 1.5, " + pw + "}", "\"maxResponseBytes\" must be a whole number above 0"},
      {"{\"maxResponseBytes\": \"4096\", " + pw + "}", "\"maxResponseBytes\" must be a whole number above 0"},
      {"{\"maxRepairRounds\": 0, " + pw + "}", "\"maxRepairRounds\" must be an integer from 1 to 1000"},
      {"{\"maxRepairRounds\": 2.5, " + pw + "}", "\"maxRepairRounds\" must be an integer from 1 to 1000"},
      {"{\"maxParallelDownloads\": 0, " + pw + "}", "\"maxParallelDownloads\" must be an integer from 1 to 64"},
      {"{\"maxParallelDownloads\": 65, " + pw + "}", "\"maxParallelDownloads\" must be an integer from 1 to 64"},
      {"{\"maxParallelDownloads\": \"4\", " + pw + "}", "\"maxParallelDownloads\" must be an integer from 1 to 64"},
      {"{\"javaClassPath\": [\"a.jar\"], " + pw + "}", "\"javaClassPath\" must be a string"},
      {"{\"libjvm\": 1, " + pw + "}", "\"libjvm\" must be a string"},
      {"{\"codeSigningPublicKey\": [\"-----BEGIN PUBLIC KEY-----\"], " + pw + "}",
       "\"codeSigningPublicKey\" must be a string"},
      {"{\"codeSigningPublicKey\": true, " + pw + "}", "\"codeSigningPublicKey\" must be a string"},
      {"{\"javaOptions\": \"-Xmx64m\", " + pw + "}", "\"javaOptions\" must be an array of strings"},
      {"{\"javaOptions\": [\"-Xmx64m\", 64], " + pw + "}", "\"javaOptions\" must be an array of strings"},
      {"{\"fontFile\": 42, " + pw + "}", "\"fontFile\" must be a string"},
      {"{\"androidGalleryRoot\": [\"/DCIM/\"], " + pw + "}", "\"androidGalleryRoot\" must be a string"},
      {"{\"httpDnsLookupFailureLimit\": 0, " + pw + "}",
       "\"httpDnsLookupFailureLimit\" must be an integer from 1 to 2147483647"},
      {"{\"httpDnsLookupFailureLimit\": 2147483648, " + pw + "}",
       "\"httpDnsLookupFailureLimit\" must be an integer from 1 to 2147483647"},
      {"{\"retryBaseSeconds\": 0, " + pw + "}", "\"retryBaseSeconds\" must be a number of seconds above 0, at most 86400"},
      {"{\"retryMaxSeconds\": \"60\", " + pw + "}",
       "\"retryMaxSeconds\" must be a number of seconds above 0, at most 86400"},
      {"{\"retryMaxSeconds\": 86400.5, " + pw + "}",
       "\"retryMaxSeconds\" must be a number of seconds above 0, at most 86400"},
      {"{\"aotMetaAssemblyNames\": [\"A.dll\"], " + pw + "}",
       "\"aotMetaAssemblyNames\" must be an array of 8 file names ending \".dll\""},
      {"{\"aotMetaAssemblyNames\": [\"A.dll\", \"B.dll\", \"C.dll\", \"D.dll\", \"E.dll\", \"F.dll\", \"G.dll\", "
       "\"../H.dll\"], " + pw + "}",
       "\"aotMetaAssemblyNames\" must be an array of 8 file names ending \".dll\""},
      {"{\"aotMetaAssemblyNames\": \"A.dll\", " + pw + "}",
       "\"aotMetaAssemblyNames\" must be an array of 8 file names ending \".dll\""},
      // A secret that is not 32 lower-case hex digits is named by its row, never shown.
      {"{\"envInfos\": [{\"cgi\": \"g\", \"secret\": \"" + std::string(kRowSecret).substr(1) + "\"}]}",
       "envInfos[0]: \"secret\" must be 32 lower-case hex digits or empty"},
      {"{\"envInfosBeifen\": [" + row + ", {\"secret\": \"0123456789ABCDEF0123456789abcdef\"}]}",
       "envInfosBeifen[1]: \"secret\" must be 32 lower-case hex digits or empty"},
      {"{\"envInfos\": [{\"secret\": \"0123456789abcdef0123456789abcdeg\"}]}",
       "envInfos[0]: \"secret\" must be 32 lower-case hex digits or empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(ParseOr(c.text, &error));
    // Equality rather than a search: any piece of the input added to the text would fail the case,
    // so no separate look for the secrets is needed.
    EXPECT_EQ(error, c.error);
  }
}

// Tests that a key no reader knows is kept for later readers and named once at start, with the
// nearest known key when it is close enough to be a slip of the keyboard.
TEST_F(DeploymentSettingsTest, UnknownKeysAreKeptAndNamedWithTheNearestKnownKey) {
  // A correct row that goes first in the last sample, so the misspelt key has to be reported for
  // row 1.
  const std::string row = R"({"cgi": "g", "host": "https://a.test", "secret": ""})";
  struct Case {
    std::string text;
    // Warnings come in the order in which keys first appear, one for each key: zipPasword is given
    // twice but named once, and before dnsQuerySheme, which sorts ahead of it. Likewise "secert"
    // stands in rows 0 and 1 and is named for row 0 only. "comment" is close to no known key, so
    // it gets no suggestion.
    std::vector<std::string> warnings;
  } cases[] = {
      {R"({"zipPassword": "x", "maxParallelDownloads": 2})", {}},
      {R"({"zipPasword": "x"})", {"unknown key zipPasword; did you mean zipPassword?"}},
      {R"({"maxParallelDownload": 4})", {"unknown key maxParallelDownload; did you mean maxParallelDownloads?"}},
      {R"({"ZipPassword": "x"})", {"unknown key ZipPassword; did you mean zipPassword?"}},
      {R"({"envinfo": []})", {"unknown key envinfo; did you mean envInfos?"}},
      {R"({"codeSigningKey": ""})", {"unknown key codeSigningKey; did you mean codeSigningPublicKey?"}},
      {R"({"comment": "release 7"})", {"unknown key comment"}},
      {R"({"zipPasword": "x", "dnsQuerySheme": "y", "zipPasword": "z"})",
       {"unknown key zipPasword; did you mean zipPassword?", "unknown key dnsQuerySheme; did you mean dnsQuerySchem?"}},
      {R"({"envInfos": [{"cgi": "g", "host": "https://a.test", "secert": ""}, {"cgi": "h", "host": "https://b.test", "secert": ""}]})",
       {"envInfos[0]: unknown key secert; did you mean secret?"}},
      {R"({"envInfosBeifen": [)" + row + R"(, {"cig": "g", "host": "https://a.test"}]})",
       {"envInfosBeifen[1]: unknown key cig; did you mean cgi?"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    auto s = ParseOr(c.text, &error);
    // An unknown key is never an error here: the settings still parse, and the misspelling shows
    // only in the warnings.
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->warnings, c.warnings);
    // A second, plain parse gives the top-level keys to look for in raw, so a misspelt key must be
    // kept there under the name it was given.
    const Json given = Json::parse(c.text);
    for (const auto& [key, value] : given.items()) EXPECT_TRUE(s->raw.contains(key)) << key;
  }

  // At start each one is a warning of its own.
  test::TempDir dir;
  test::WriteFile(dir / "s.json", R"({"zipPasword": "x", "fontFlie": "a.ttf"})");
  // The argument array below holds only a pointer into this string, so the string has to outlive
  // the call.
  const std::string path = (dir / "s.json").string();
  const char* argv[] = {"ferry", "--settings", path.c_str()};
  // The last argument is the folder searched for ferry_settings.json when no --settings is given,
  // so it plays no part here. Start-up succeeds despite both misspellings.
  ASSERT_TRUE(LoadDeploymentSettingsAtStart(3, argv, ""));
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "[Settings] unknown key zipPasword; did you mean zipPassword?"));
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "[Settings] unknown key fontFlie; did you mean fontFile?"));
}

// Tests that the keys the launcher knows are exactly the keys that docs/settings.md documents, so
// that a new key cannot be read without being documented and known.
TEST_F(DeploymentSettingsTest, KnownKeysAreTheDocumentedKeys) {
  // The document is read from the source tree whose path the build passes in as FERRY_SOURCE_DIR,
  // so the test needs that tree at run time.
  std::ifstream doc(std::string(FERRY_SOURCE_DIR) + "/docs/settings.md");
  ASSERT_TRUE(doc);
  std::set<std::string> documented;
  // Matches only a table row that begins with a key in backquotes: a line starting "| `caBundle`
  // |" yields caBundle, while prose and plain header rows yield nothing. Only letters are allowed,
  // so a key with a digit or an underscore would count as undocumented until this pattern is
  // widened.
  const std::regex tableRow(R"(^\| `([A-Za-z]+)` \|)");
  for (std::string line; std::getline(doc, line);) {
    std::smatch m;
    if (std::regex_search(line, m, tableRow)) documented.insert(m[1]);
  }
  // The two calls supply the two ends of one range, so KnownSettingsKeys must refer to the same
  // lasting container each time, not return a new one by value.
  std::set<std::string> known(KnownSettingsKeys().begin(), KnownSettingsKeys().end());
  // Sets ignore order and repetition, so the table may be sorted freely; a key missing on either
  // side fails the test.
  EXPECT_EQ(known, documented);
}

// Tests that every server base address is checked when the settings are read: a scheme of http
// or https, a host, and nothing after it, each fault named with its key.
TEST_F(DeploymentSettingsTest, BaseAddressesAreCheckedWhenRead) {
  // The advice that ends every refusal of an address, whichever key it came from.
  const std::string shape = " (give \"https://name\" or \"http://name\", a port allowed, nothing after)";
  struct Case {
    std::string host;
    std::string why;  // empty: accepted
  } cases[] = {
      {"https://hotpatch.example.com", ""},
      {"http://127.0.0.1:8080", ""},
      {"HTTPS://Hotpatch.Example.com:443", ""},
      {"https://[::1]:9000", ""},
      {"https://热更新.example.com", ""},
      {"", "is empty"},
      {"hotpatch.example.com", "\"hotpatch.example.com\" has no scheme"},
      {"hotpatch.example.com/api", "\"hotpatch.example.com/api\" has no scheme"},
      {"ftp://hotpatch.example.com", "\"ftp://hotpatch.example.com\" has the scheme ftp"},
      {"https://", "\"https://\" has no host"},
      {"https:///api", "\"https:///api\" has no host"},
      {"https://a.example.com:", "\"https://a.example.com:\" has no host"},
      {"https://a.example.com/", "\"https://a.example.com/\" ends with a slash"},
      {"https://a.example.com/api/", "\"https://a.example.com/api/\" has a path (/api/)"},
      {"https://a.example.com:8443/api?x=1", "\"https://a.example.com:8443/api?x=1\" has a path (/api)"},
      {"https://a.example.com?x=1", "\"https://a.example.com?x=1\" has a query"},
      {"https://a.example.com#top", "\"https://a.example.com#top\" has a fragment"},
      {"https://user:pw@a.example.com", "\"https://user:pw@a.example.com\" has user information"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    // Both tables have to apply the same check and name themselves in the error.
    for (const char* table : {"envInfos", "envInfosBeifen"}) {
      Json row = {{"cgi", "g"}, {"host", c.host}, {"secret", ""}};
      // The good row takes index 0, so the error must point at row 1 and a check of the first row
      // alone would be noticed.
      Json good = {{"cgi", "g"}, {"host", "https://ok.test"}, {"secret", ""}};
      std::string error;
      auto s = ParseOr(DumpJson(Json{{table, Json::array({good, row})}}), &error);
      // One comparison serves both outcomes: settings must come back exactly when no fault is
      // listed.
      EXPECT_EQ(s.has_value(), c.why.empty()) << error;
      if (!c.why.empty()) {
        // For an empty host in envInfos this builds: "envInfos[1]: \"host\" is empty", followed by
        // the advice.
        EXPECT_EQ(error, std::string(table) + "[1]: \"host\" " + c.why + shape);
      }
    }
    if (c.host.empty()) continue;  // an empty test host is an absent one
    std::string error;
    auto s = ParseOr(DumpJson(Json{{"testHost", c.host}}), &error);
    EXPECT_EQ(s.has_value(), c.why.empty()) << error;
    if (!c.why.empty()) {
      // The test host is a single value, so its error has no row number, just the key and the same
      // fault.
      EXPECT_EQ(error, "\"testHost\" " + c.why + shape);
    }
  }
}

// Tests that a code signing key that could never verify a signature refuses the settings when
// they are read, not the first code load after a whole update.
TEST_F(DeploymentSettingsTest, CodeSigningPublicKeyMustBeAnEd25519PublicKey) {
  std::string privateKey, publicKey;
  ASSERT_TRUE(GenerateEd25519KeyPair(privateKey, publicKey));
  // Half of the text still has the opening PEM line but lacks the closing one and part of the key,
  // so a check of the first line alone would let it through.
  std::string cut = publicKey.substr(0, publicKey.size() / 2);
  struct Case {
    std::string key;
    // An empty key is accepted, as it stands for no key given. A private key is refused although
    // it belongs to the same pair, and a path is refused because the setting takes the key's text,
    // not a file name.
    bool ok;
  } cases[] = {
      {publicKey, true},
      {"", true},
      {privateKey, false},
      {cut, false},
      {"MCowBQYDK2VwAyEA", false},
      {"/etc/ferry/code.pub", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    std::string error;
    auto s = ParseOr(DumpJson(Json{{"codeSigningPublicKey", c.key}}), &error);
    EXPECT_EQ(s.has_value(), c.ok) << error;
    if (!c.ok) {
      EXPECT_EQ(error, "\"codeSigningPublicKey\" is not an Ed25519 public key (PEM text, \"-----BEGIN PUBLIC KEY-----\")");
      // The private key's own PEM header has this word in it, so finding it would mean that the
      // error repeats the key.
      EXPECT_EQ(error.find("PRIVATE"), std::string::npos);
    }
  }
}

TEST_F(DeploymentSettingsTest, StartUpFindsTheFileLogsItMaskedAndInstallsIt) {
  test::TempDir dir;
  // An empty file is enough, since loading checks that the bundle can be read, not what is in it.
  test::WriteFile(dir / "certs/ca.pem", "");
  test::WriteFile(dir / "named.json", FullSettings("certs/ca.pem"));
  // Lies in the folder passed to start-up and has a test host of its own, so the value installed
  // tells which of the two files was read.
  test::WriteFile(dir / "ferry_settings.json", R"({"testHost": "https://fallback.example.test"})");
  struct Case {
    // Covers the option with its value as a separate argument, the option joined to it by "=", and
    // no option, which falls back to ferry_settings.json in the given folder.
    std::vector<std::string> args;
    std::string testHost;
  } cases[] = {
      {{"ferry", "--settings", (dir / "named.json").string()}, "https://test.example.test"},
      {{"ferry", "--settings=" + (dir / "named.json").string()}, "https://test.example.test"},
      {{"ferry"}, "https://fallback.example.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.testHost);
    std::vector<const char*> argv;
    // The pointers refer to strings owned by the table, which outlives the call.
    for (const auto& a : c.args) argv.push_back(a.c_str());
    EXPECT_TRUE(LoadDeploymentSettingsAtStart(static_cast<int>(argv.size()), argv.data(), dir.str()));
    EXPECT_EQ(Settings().testHost, c.testHost);
  }
  // A relative bundle is taken from the settings file's folder.
  const char* named[] = {"ferry", "--settings", nullptr};
  std::string path = (dir / "named.json").string();
  named[2] = path.c_str();
  ASSERT_TRUE(LoadDeploymentSettingsAtStart(3, named, ""));
  EXPECT_EQ(Settings().caBundle, (dir / "certs" / "ca.pem").string());
  // The network code must see the same resolved path; installing the settings is what hands it
  // over.
  EXPECT_EQ(net::CaBundle(), (dir / "certs" / "ca.pem").string());
  EXPECT_TRUE(log.Contains("[Settings] " + path));
  // The file loaded has both sample secrets in it, so this fails if start-up logs the settings
  // unmasked.
  EXPECT_FALSE(LogCarriesASecret());
}

TEST_F(DeploymentSettingsTest, UnusableFileFailsAndKeepsTheSecretOutOfTheLog) {
  test::TempDir dir;
  // The missing comma puts the fault right behind the password, where a parser message that quotes
  // what it last read would give the password away.
  test::WriteFile(dir / "bad.json", std::string("{\"zipPassword\": \"") + kZipPassword + "\" \"x\"}");
  std::string path = (dir / "bad.json").string();
  const char* argv[] = {"ferry", "--settings", path.c_str()};
  EXPECT_FALSE(LoadDeploymentSettingsAtStart(3, argv, ""));
  EXPECT_TRUE(log.Contains(LogLevel::Error, "not valid JSON"));
  EXPECT_FALSE(LogCarriesASecret());

  std::string missing = (dir / "none.json").string();
  const char* argv2[] = {"ferry", "--settings", missing.c_str()};
  // A file named on the command line has to exist: start-up fails rather than going on with
  // defaults.
  EXPECT_FALSE(LoadDeploymentSettingsAtStart(3, argv2, ""));
}

// Tests that a file the settings name is checked when they are loaded, with a text that names the
// key and the path, rather than failing every transfer later.
TEST_F(DeploymentSettingsTest, FilesTheSettingsNameMustBeReadable) {
  test::TempDir dir;
  test::WriteFile(dir / "ca.pem", "");
  test::WriteFile(dir / "libjvm.so", "");
  // On Linux a folder can be opened for reading, so an attempt to open it would not be enough; it
  // has to be refused as not being a file.
  std::filesystem::create_directories(dir / "folder");
  const std::string d = dir.str();
  // A relative bundle is reported by its resolved path, so "certs/ca.pem" shows up with the
  // settings folder in front. In the last case the bundle is fine and libjvm is not, which shows
  // that each is checked in its own right.
  struct Case {
    Json settings;
    std::string error;  // empty: loads
  } cases[] = {
      {{{"caBundle", "ca.pem"}, {"libjvm", d + "/libjvm.so"}}, ""},
      {{{"caBundle", ""}}, ""},
      {{{"caBundle", "certs/ca.pem"}},
       "\"caBundle\" names " + d + "/certs/ca.pem, which cannot be read (No such file or directory)"},
      {{{"caBundle", d + "/none.pem"}},
       "\"caBundle\" names " + d + "/none.pem, which cannot be read (No such file or directory)"},
      {{{"caBundle", "folder"}}, "\"caBundle\" names " + d + "/folder, which cannot be read (not a file)"},
      {{{"caBundle", "ca.pem"}, {"libjvm", d + "/lib/libjvm.so"}},
       "\"libjvm\" names " + d + "/lib/libjvm.so, which cannot be read (No such file or directory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DumpJson(c.settings));
    const std::string path = d + "/settings.json";
    test::WriteFile(path, DumpJson(c.settings));
    std::string error;
    auto s = LoadOr(path, &error);
    EXPECT_EQ(s.has_value(), c.error.empty()) << error;
    if (!c.error.empty()) {
      // LoadFile puts the settings file in front of the fault, so the text names both the file to
      // edit and the file that is missing.
      EXPECT_EQ(error, path + ": " + c.error);
      const char* argv[] = {"ferry", "--settings", path.c_str()};
      EXPECT_FALSE(LoadDeploymentSettingsAtStart(3, argv, ""));
      // Start-up has to log the very text that LoadFile returned, at error level, besides
      // reporting failure.
      EXPECT_TRUE(log.Contains(LogLevel::Error, "[Settings] " + path + ": " + c.error));
    }
  }
}

// Tests that the CA bundle of the settings is what HTTPS trusts: the test CA from the settings
// lets the by-name route in, the system's authorities do not know it.
TEST_F(DeploymentSettingsTest, CaBundleFromTheSettingsIsTrustedByHttps) {
  engine().AdoptCurrentThreadAsMain();
  test::TestHttpServer cdn(test::TestCerts().cdn);
  cdn.AddFile("/a.zip", "zip");
  test::TempDir dir;
  // The copy lies beside settings.json because the sample names the bundle by the relative path
  // "ca.pem".
  std::filesystem::copy_file(test::TestCerts().caFile, dir / "ca.pem");
  test::WriteFile(dir / "settings.json", FullSettings("ca.pem"));
  // The second case is the control: with default settings the same request must fail, which proves
  // that the first one passed because of the bundle and not because certificates go unchecked.
  struct Case {
    bool useSettingsFile;
    bool ok;
  } cases[] = {{true, true}, {false, false}};
  // The order matters: the trusted request runs first, so a connection or trust setup kept from it
  // would let the second through and fail the test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.useSettingsFile);
    if (c.useSettingsFile) {
      auto s = DeploymentSettings::LoadFile((dir / "settings.json").string());
      ASSERT_TRUE(s);
      InstallDeploymentSettings(std::move(*s));
    } else {
      InstallDeploymentSettings(DeploymentSettings{});
    }
    net::HttpRequest r;
    r.url = cdn.Url("/a.zip");
    r.hostName = test::kTestCdnHost;
    r.timeoutMs = 5000;
    auto call = net::HttpClient::Send(std::move(r));
    // Send returns before the transfer is over, so the result is read only once the call is done;
    // the assertion stops the test if that does not happen.
    ASSERT_TRUE(RunUntil([&] { return call->IsDone(); }));
    EXPECT_EQ(call->result().ok(), c.ok) << call->result().errorText;
    if (c.ok) {
      EXPECT_EQ(call->result().body, "zip");
    }
  }
}

}  // namespace
}  // namespace ferry::platform
