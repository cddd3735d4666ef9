// The desktop host's command line: what it accepts, what it refuses, and how it ends.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/json.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace ferry::test {
namespace {

struct RunResult {
  int status = -1;
  std::string output;
};

// The sanitizers cannot see into a Java VM: the leak check at exit cannot stop its threads, and
// its own locking looks like races (the test binaries suppress the same in test_main.cpp).
std::string SanitizerOptionsForJava(const TempDir& dir) {
  WriteFile(dir / "tsan.supp", "race:libjvm.so\n");
  return "ASAN_OPTIONS=\"${ASAN_OPTIONS}:handle_segv=0:detect_leaks=0\" TSAN_OPTIONS=\"${TSAN_OPTIONS}:suppressions=" +
         (dir / "tsan.supp").string() + "\" ";
}

RunResult Ferry(const std::string& args, const std::string& env = "") {
  RunResult r;
  // The terminal front-end whatever the developer's desktop: these runs read what it prints.
  std::string command = std::string("env -u FERRY_JAVA_CLASS_PATH -u DISPLAY -u WAYLAND_DISPLAY ") + env + FERRY_EXE + " " + args + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), p)) > 0) r.output.append(buffer.data(), n);
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(FerryCommand, UsageMistakesAreRefusedWithAReason) {
  TempDir dir;
  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  const std::string data = " --data " + (dir / "data").string();
  for (const Case& c : std::vector<Case>{
           {"--help", 0, "usage: ferry launch"},
           {"", 2, "usage: ferry launch"},
           {"launch" + data, 2, "--package and --data are required"},
           {"launch --package" , 2, "--package needs a value"},
           {"launch --frobnicate", 2, "unknown option --frobnicate"},
           {"launch --dialog maybe", 2, "--dialog takes ask, confirm or cancel"},
           {"launch --package " + (dir / "missing.zip").string() + data, 2, "no package at"},
       }) {
    SCOPED_TRACE(c.args);
    RunResult r = Ferry(c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
}

// Tests that settings naming a missing CA bundle stop the launcher at once with the key and the
// path, instead of letting every download fail later for a reason the player never sees.
TEST(FerryCommand, SettingsNamingAMissingFileAreRefusedAtStart) {
  TempDir dir;
  WriteFile(dir / "package/assets/HotUpdateConfig.json", "{}");
  WriteFile(dir / "settings.json", R"({"caBundle": "certs/ca.pem"})");
  RunResult r = Ferry("launch --package " + (dir / "package").string() + " --data " + (dir / "data").string() +
                      " --settings " + (dir / "settings.json").string() + " --timeout 30");
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("\"caBundle\" names " + (dir / "certs/ca.pem").string() +
                          ", which cannot be read (No such file or directory)"),
            std::string::npos)
      << r.output;
}

TEST(FerryCommand, WithoutTheSdksJavaSideTheBootWaitsUntilTheTimeOut) {
  TempDir dir;
  WriteFile(dir / "package/assets/HotUpdateConfig.json", "{}");
  RunResult r = Ferry("launch --package " + (dir / "package").string() + " --data " + (dir / "data").string() +
                " --dialog confirm --timeout 3");
  EXPECT_EQ(r.status, 124) << r.output;
  EXPECT_NE(r.output.find("no Java class path for the SDK"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("timed out before the game started"), std::string::npos) << r.output;
}

// Tests that a folder which never verifies ends the run: after the bounded rounds the Retry/Quit
// dialog is answered Quit by "--dialog cancel", and the host exits with a failure status and the
// dialog's text, which names the folder and the cause.
TEST(FerryCommand, AFolderThatNeverVerifiesEndsWithItsCauseAndAFailureStatus) {
  using platform::Json;
  TempDir dir;
  TestHttpServer server;
  WriteFile(dir / "content/a.txt", "alpha");
  std::filesystem::create_directories(dir / "cdn");
  ASSERT_EQ(std::system(("cd '" + (dir / "content").string() + "' && zip -q -r -P 'Pw#12345' ../cdn/Config.zip .").c_str()), 0);
  server.ServeFolder("/cdn", (dir / "cdn").string());
  Json asset = {{"AssetName", "Config"}, {"AssetSize", 200}, {"AssetVer", "2"}, {"FolderName", "Config.zip"},
                {"DownloadUrl", server.Url("/cdn/{0}")}, {"DownloadUrl_Backup", server.Url("/cdn/{0}")},
                {"MD5Codes", Json::array({{{"fileName", "a.txt"}, {"md5Code", std::string(32, '0')}, {"fileSize", 5}}})}};
  Json packageCopy = {{"GameVer", "1.0"}, {"GameVerInnerCode", 100}, {"ShopVer", 1}, {"AllNormalAssets", Json::array()}};
  Json serverCopy = packageCopy;
  serverCopy["AllNormalAssets"].push_back(asset);
  server.Route("POST", "/getBunble", [&](const SeenRequest&) {
    TestResponse r;
    r.body = Json{{"state", {{"code", 0}, {"msg", "success"}}}, {"data", {{"content", serverCopy.dump()}, {"gameVersion", "1.0"}}}}.dump();
    return r;
  });
  WriteFile(dir / "package/assets/HotUpdateConfig.json", packageCopy.dump());
  WriteFile(dir / "package/assets/HttpDNSConfig.json",
            Json{{"httpDNSEnable", false}, {"httpDNSType_FileDownload", 0}, {"QuerySchem", server.Url("/resolve?name=")}}.dump());
  Json items = Json::array();
  for (int k = 530; k <= 590; ++k) items.push_back({{"key", "SYSTEM_" + std::to_string(k)}, {"value", "T" + std::to_string(k)}});
  WriteFile(dir / "package/assets/Localization/EN.json", Json{{"items", items}}.dump());
  Json row = {{"cgi", "demo-cgi"}, {"host", server.Url("")}, {"secret", ""}};
  WriteFile(dir / "settings.json", Json{{"envInfos", {row}}, {"envInfosBeifen", {row}}, {"zipPassword", "Pw#12345"},
                                        {"javaClassPath", std::string(FERRY_ENGINE_JAR) + ":" + FERRY_SDK_DEMO_JAR}}
                                       .dump());

  RunResult r = Ferry("launch --package " + (dir / "package").string() + " --data " + (dir / "data").string() +
                      " --settings " + (dir / "settings.json").string() + " --dialog cancel --timeout 60 --language en_US.UTF-8",
                      SanitizerOptionsForJava(dir));
  EXPECT_EQ(r.status, 3) << r.output;
  EXPECT_NE(r.output.find("ferry: the last dialog said: T582\nConfig: file a.txt does not match its MD5"), std::string::npos)
      << r.output;
  EXPECT_EQ(server.Count("GET", "/cdn/Config.zip"), 3u);
}

}  // namespace
}  // namespace ferry::test
