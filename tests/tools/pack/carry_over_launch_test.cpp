// A release made by packing one folder against the previous release, served by ferry-devserver
// and taken by the real launcher: the folders that were not packed stay in the player's data.

#include <cstdlib>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "ferry/platform/json.h"
#include "tests/support/child_sanitizer_options.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_process.h"

namespace ferry::test {
namespace {

namespace fs = std::filesystem;
using platform::Json;

// Tests that a player holding the first release keeps Config and Maps when the second release
// packs only NormalAsset (and the content no longer has Maps at all): the carried-over records
// match the data folder, so the launcher neither deletes nor downloads them.
TEST(CarryOverLaunch, FoldersNotPackedStayInThePlayersData) {
  // GTEST_SKIP returns from the test body, so without the Java VM no server is started and nothing
  // below runs.
  if (std::getenv("FERRY_TEST_NO_JVM")) GTEST_SKIP() << "the launcher needs the demo SDK's Java VM (FERRY_TEST_NO_JVM)";
  TempDir tmp;
  const fs::path release = tmp / "release";
  fs::create_directories(release);
  // The server starts on a release folder that is still empty, because its port has to be known
  // before packing: the address goes into the settings, HttpDNSConfig.json and the archives'
  // download template. Both pack runs write into the folder it is already serving.
  ToolProcess server({FERRY_DEVSERVER_EXE, "--release", release.string(), "--port-file", (tmp / "port").string()});
  ASSERT_TRUE(server.WaitUntil([&] { return fs::exists(tmp / "port"); })) << server.Output();
  const std::string host = "http://127.0.0.1:" + std::to_string(std::stoi(ReadFile(tmp / "port")));

  // The same row fills both server lists, so whichever one the launcher picks leads to this
  // server.
  Json row = {{"cgi", "demo-cgi"}, {"host", host}, {"secret", ""}};
  WriteFile(tmp / "settings.json", Json{{"envInfos", {row}}, {"envInfosBeifen", {row}}, {"zipPassword", "Demo#123"}}.dump());
  WriteFile(tmp / "HttpDNSConfig.json",
            Json{{"httpDNSEnable", false}, {"httpDNSType_FileDownload", 0}, {"QuerySchem", host + "/resolve?name="}}.dump());
  const fs::path content = tmp / "content";
  WriteFile(content / "Config/balance.json", R"({"gold": 10})");
  WriteFile(content / "Maps/first.map", "the first map");
  const fs::path demo = FERRY_DEMO_CONTENT_DIR;
  fs::copy(demo / "v1/NormalAsset", content / "NormalAsset");
  fs::copy(FERRY_DEMO_CODE_DIR, content / "HotUpdateDlls");

  const std::string pack = ToolCommand(FERRY_PACK_EXE) + " --content " + Quoted(content.string()) + " --out " +
                           Quoted(release.string()) + " --settings " + Quoted((tmp / "settings.json").string()) +
                           " --quiet";
  // The first release packs all four content folders, but the app package gets only HotUpdateDlls.
  // Config, Maps and NormalAsset therefore have to reach the player by download.
  ToolRun r = RunTool(pack + " --download-url " + Quoted(host + "/{0}") + " --game-ver 1.0.0 --game-ver-code 100" +
                      " --package " + Quoted((tmp / "app.zip").string()) + " --package-asset HotUpdateDlls" +
                      " --httpdns " + Quoted((tmp / "HttpDNSConfig.json").string()) + " --localization " +
                      Quoted(FERRY_DEMO_LOCALIZATION_DIR));
  ASSERT_EQ(r.status, 0) << r.output;

  // Both launches run this same command on the same data folder, so the second one starts from
  // what the first one left there.
  const std::string launch = "env -u FERRY_JAVA_CLASS_PATH FERRY_JAVA_CLASS_PATH=" +
                             Quoted(std::string(FERRY_ENGINE_JAR) + ":" + FERRY_SDK_DEMO_JAR) + " " +
                             SanitizerOptionsForJava(tmp) + Quoted(FERRY_EXE) + " launch --package " +
                             Quoted((tmp / "app.zip").string()) + " --data " + Quoted((tmp / "data").string()) +
                             " --settings " + Quoted((tmp / "settings.json").string()) +
                             " --front-end terminal --dialog confirm --timeout 120 --language en_US.UTF-8";
  r = RunTool(launch);
  ASSERT_EQ(r.status, 0) << r.output;
  // This has to hold before the second release is made: if Maps had never arrived, finding it
  // later would say nothing about its being kept.
  ASSERT_EQ(ReadFile(tmp / "data/Maps/first.map"), "the first map") << r.output;

  fs::remove_all(content / "Maps");
  fs::remove_all(content / "Config");
  // Different content gives NormalAsset a new version. The v1 file already lies at this path, so
  // copy_file needs overwrite_existing to replace it.
  fs::copy_file(demo / "v2/NormalAsset/gameentry_assets.unity3d", content / "NormalAsset/gameentry_assets.unity3d",
                fs::copy_options::overwrite_existing);
  // Naming the previous configuration allows packing into the filled folder and supplies the
  // records of the folders not packed. It also supplies the download address, which this command
  // leaves out.
  r = RunTool(pack + " --previous " + Quoted((release / "HotUpdateConfig.json").string()) + " --asset NormalAsset");
  ASSERT_EQ(r.status, 0) << r.output;

  r = RunTool(launch);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(tmp / "data/Maps/first.map"), "the first map") << r.output;
  EXPECT_EQ(ReadFile(tmp / "data/Config/balance.json"), R"({"gold": 10})") << r.output;
  // This shows that the second launch really updated; otherwise Config and Maps could have
  // survived simply because nothing was done.
  EXPECT_EQ(ReadFile(tmp / "data/NormalAsset/gameentry_assets.unity3d"),
            ReadFile(demo / "v2/NormalAsset/gameentry_assets.unity3d"));

  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0) << server.Output();
}

}  // namespace
}  // namespace ferry::test
