// The desktop host's command line: what it accepts, what it refuses, and how it ends.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ferry/platform/json.h"
#include "tests/support/child_sanitizer_options.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace ferry::test {
namespace {

struct RunResult {
  int status = -1;
  std::string output;
};

// stdinFrom: a redirection ("< /dev/null") or a pipe ("printf 1 |"); by default the input is empty.
RunResult Ferry(const std::string& args, const std::string& env = "", const std::string& stdinFrom = "< /dev/null") {
  RunResult r;
  // The terminal front-end whatever the developer's desktop: these runs read what it prints.
  std::string ferry = "env -u FERRY_JAVA_CLASS_PATH -u DISPLAY -u WAYLAND_DISPLAY " + env + FERRY_EXE + " " + args;
  std::string command = stdinFrom.ends_with("|") ? stdinFrom + " " + ferry + " 2>&1" : ferry + " " + stdinFrom + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), p)) > 0) r.output.append(buffer.data(), n);
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// A package, a data folder and settings whose one row points at a local hot-patch server that
// only knows the demo SDK's game id; the Java side is the demo SDK.
struct LaunchSetup {
  TempDir dir;
  TestHttpServer server;
  std::string cgi = "demo-cgi";

  LaunchSetup() {
    using platform::Json;
    Json config = {{"GameVer", "1.0"}, {"GameVerInnerCode", 100}, {"ShopVer", 1}, {"AllNormalAssets", Json::array()}};
    WriteFile(dir / "package/assets/HotUpdateConfig.json", config.dump());
    WriteFile(dir / "package/assets/HttpDNSConfig.json",
              Json{{"httpDNSEnable", false}, {"httpDNSType_FileDownload", 0}, {"QuerySchem", server.Url("/resolve?name=")}}.dump());
    Json items = Json::array();
    for (int k = 530; k <= 590; ++k) items.push_back({{"key", std::string("SYSTEM_").append(std::to_string(k))}, {"value", 'T' + std::to_string(k)}});
    WriteFile(dir / "package/assets/Localization/EN.json", Json{{"items", items}}.dump());
  }
  void WriteSettings(platform::Json extra = platform::Json::object(), bool withJava = true) {
    using platform::Json;
    Json row = {{"cgi", cgi}, {"host", server.Url("")}, {"secret", ""}};
    Json settings = {{"envInfos", {row}}, {"envInfosBeifen", {row}}};
    if (withJava) settings["javaClassPath"] = std::string(FERRY_ENGINE_JAR) + ":" + FERRY_SDK_DEMO_JAR;
    settings.update(extra);
    WriteFile(dir / "settings.json", settings.dump());
  }
  std::string Args(const std::string& more) const {
    return "launch --package " + (dir / "package").string() + " --data " + (dir / "data").string() + " --settings " +
           (dir / "settings.json").string() + " --language en_US.UTF-8 " + more;
  }
};

TEST(FerryCommand, UsageMistakesAreRefusedWithAReason) {
  TempDir dir;
  struct Case {
    std::string args;
    int status;
    std::string says;  // the one line that names the mistake
  };
  const std::string data = " --data " + (dir / "data").string();
  const std::string missing = (dir / "missing.zip").string();
  for (const Case& c : std::vector<Case>{
           {"--help", 0, "usage: ferry launch"},
           {"launch --help", 0, "and on a dialog with one button presses that one\n"},
           {"--help", 0, "  4    no SDK bridge"},
           {"launch --help", 0, "the stored preference \"locallanguage\" lies outside 0-3"},
           {"--version", 0, "ferry 0.9.0\n"},
           {"", 2, "usage: ferry launch"},
           {"frobnicate", 2, "ferry: unknown command frobnicate\n"},
           {"--frobnicate", 2, "ferry: unknown option --frobnicate\n"},
           {"launch" + data, 2, "ferry: --package and --data are required\n"},
           {"launch --package", 2, "ferry: --package needs a value\n"},
           {"launch --frobnicate=1", 2, "ferry: unknown option --frobnicate\n"},
           {"launch --package x --data y stray", 2, "ferry: unexpected argument stray\n"},
           {"launch --dialog maybe", 2, "ferry: --dialog takes ask, confirm or cancel\n"},
           {"launch --dialog=maybe", 2, "ferry: --dialog takes ask, confirm or cancel\n"},
           {"launch --timeout abc", 2, "ferry: --timeout needs a number of seconds above 0\n"},
           {"launch --timeout=3s", 2, "ferry: --timeout needs a number of seconds above 0\n"},
           {"launch --timeout 0", 2, "ferry: --timeout needs a number of seconds above 0\n"},
           {"launch --timeout=-1", 2, "ferry: --timeout needs a number of seconds above 0\n"},
           {"launch --quiet -v", 2, "ferry: --quiet and -v exclude each other\n"},
           {"launch --package " + missing + data, 2, "ferry: no package at " + missing + "\n"},
           {"launch --package=" + missing + " --data=" + (dir / "data").string(), 2, "ferry: no package at " + missing + "\n"},
           {"launch --log-file " + (dir / "no/such/folder/log").string() + " --package " + missing + data, 2,
            "ferry: --log-file: cannot open " + (dir / "no/such/folder/log").string() + ": No such file or directory\n"},
       }) {
    SCOPED_TRACE(c.args);
    RunResult r = Ferry(c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
}

// Tests that settings the launcher cannot work with stop it at start with the key they get wrong,
// before any Java VM or server is involved.
TEST(FerryCommand, UnusableSettingsAreRefusedAtStart) {
  using platform::Json;
  LaunchSetup s;
  const std::string file = (s.dir / "settings.json").string();
  struct Case {
    std::string settings;  // empty: no settings file at all
    std::string says;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"caBundle": "certs/ca.pem"})",
            "\"caBundle\" names " + (s.dir / "certs/ca.pem").string() + ", which cannot be read (No such file or directory)"},
           {R"({"envInfos": []})", "ferry: settings " + file + ": \"envInfos\" has no row: the hot-patch server is unknown\n"},
           {R"({"javaOptions": []})", "ferry: settings " + file + ": \"envInfos\" has no row: the hot-patch server is unknown\n"},
           {R"({"javaClassPath": ["a.jar"]})", "ferry: settings " + file + " unusable: " + file + ": \"javaClassPath\" must be a string\n"},
           {R"({"javaOptions": "-Xmx64m"})", "ferry: settings " + file + " unusable: " + file + ": \"javaOptions\" must be an array of strings\n"},
           {R"({"envInfos": [{"cgi": "demo-cgi", "secret": "not-hex"}]})",
            "ferry: settings " + file + " unusable: " + file + ": envInfos[0]: \"secret\" must be 32 lower-case hex digits or empty\n"},
           {"", "ferry: no settings (--settings FILE, or ferry_settings.json beside the package): \"envInfos\" needs a row for the game id\n"},
           {R"({"envInfos": [{"cgi": "demo-cgi", "host": "https://hotpatch.example.com/api/"}]})",
            "ferry: settings " + file + " unusable: " + file +
                ": envInfos[0]: \"host\" \"https://hotpatch.example.com/api/\" has a path (/api/)"},
           {R"({"envInfos": [{"cgi": "demo-cgi", "host": "hotpatch.example.com"}]})",
            ": envInfos[0]: \"host\" \"hotpatch.example.com\" has no scheme"},
           {R"({"codeSigningPublicKey": "keys/code.pub"})",
            "ferry: settings " + file + " unusable: " + file + ": \"codeSigningPublicKey\" is not an Ed25519 public key"},
       }) {
    SCOPED_TRACE(c.settings);
    std::filesystem::remove(file);
    if (!c.settings.empty()) WriteFile(file, c.settings);
    std::string args = "launch --package " + (s.dir / "package").string() + " --data " + (s.dir / "data").string() +
                       (c.settings.empty() ? "" : " --settings " + file) + " --dialog confirm --timeout 60";
    RunResult r = Ferry(args);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("not-hex"), std::string::npos) << r.output;
  }
  EXPECT_EQ(s.server.Count("POST", "/getBunble"), 0u);
}

// Tests that without the SDK's Java side the launcher says so and stops at once, instead of
// waiting for an SDK that can never answer.
TEST(FerryCommand, WithoutAJavaClassPathThereIsNoSdkBridge) {
  LaunchSetup s;
  s.WriteSettings(platform::Json::object(), false);
  RunResult r = Ferry(s.Args("--dialog confirm --timeout 600"));
  EXPECT_EQ(r.status, 4) << r.output;
  EXPECT_NE(r.output.find("ferry: no SDK bridge: set javaClassPath in the settings or FERRY_JAVA_CLASS_PATH\n"),
            std::string::npos)
      << r.output;
}

// Tests that a misspelt key does not stop the launcher but is named at start, once, with the key
// it was probably meant to be.
TEST(FerryCommand, MisspeltSettingsKeysAreNamedAtStart) {
  LaunchSetup s;
  s.WriteSettings(platform::Json{{"zipPasword", "x"}, {"maxParallelDownload", 4}}, false);  // ends at once
  RunResult r = Ferry(s.Args("--dialog confirm --timeout 600"));
  EXPECT_EQ(r.status, 4) << r.output;
  const std::string prefix = "W settings " + (s.dir / "settings.json").string() + ": ";
  for (const std::string line : {"unknown key zipPasword; did you mean zipPassword?\n",
                                 "unknown key maxParallelDownload; did you mean maxParallelDownloads?\n"}) {
    const size_t at = r.output.find(prefix + line);
    EXPECT_NE(at, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(prefix + line, at + 1), std::string::npos) << r.output;
  }
}

// Tests where log lines go: the terminal by default, debug ones too with -v, none with --quiet
// (the host's own verdict still shows), and every one of them into --log-file.
TEST(FerryCommand, QuietVerboseAndLogFileChooseWhereLinesGo) {
  LaunchSetup s;
  s.WriteSettings(platform::Json::object(), false);  // a run that ends at once, after a few lines
  const std::string file = (s.dir / "ferry.log").string();
  const std::string verdict = "ferry: no SDK bridge";
  struct Case {
    std::string options;
    std::vector<std::string> shown, hidden;
  };
  for (const Case& c : std::vector<Case>{
           {"", {"I settings: ", verdict}, {"D settings file: "}},
           {"-v", {"I settings: ", "D settings file: ", verdict}, {}},
           {"--quiet --log-file=" + file, {verdict}, {"I settings: ", "D settings file: "}},
       }) {
    SCOPED_TRACE(c.options);
    RunResult r = Ferry(s.Args(c.options + " --dialog confirm"));
    EXPECT_EQ(r.status, 4) << r.output;
    for (const auto& line : c.shown) EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    for (const auto& line : c.hidden) EXPECT_EQ(r.output.find(line), std::string::npos) << line << "\n" << r.output;
  }
  std::string logged = ReadFile(file);
  EXPECT_NE(logged.find("I settings: "), std::string::npos) << logged;
  EXPECT_NE(logged.find("D settings file: " + (s.dir / "settings.json").string() + "\n"), std::string::npos) << logged;
}

// Tests that the SDK's Java side writes its lines through the launcher's log: with the log's level
// mark on the terminal, none with --quiet, and all of them in --log-file.
TEST(FerryCommand, TheJavaSidesLinesObeyTheLogOptions) {
  LaunchSetup s;
  s.WriteSettings();
  s.server.SetFault("/getBunble", Fault().Only("POST").Status(500));
  const std::string file = (s.dir / "ferry.log").string();
  const std::string called = "[DemoSdk] NimboEnginePlugin.init";
  struct Case {
    std::string options;
    bool onTerminal;
  };
  for (const Case& c : std::vector<Case>{{"", true}, {"--quiet --log-file " + file, false}}) {
    SCOPED_TRACE(c.options);
    RunResult r = Ferry(s.Args(c.options + " --dialog cancel --timeout 600"), SanitizerOptionsForJava(s.dir));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.output.find("I " + called) != std::string::npos, c.onTerminal) << r.output;
    EXPECT_EQ(r.output.find(called) != std::string::npos, c.onTerminal) << r.output;
  }
  std::string logged = ReadFile(file);
  EXPECT_NE(logged.find("\nI " + called), std::string::npos) << logged;
}

// Tests that a game id without a row in "envInfos" stops the launcher with the id, and that no
// request goes to a server address made of nothing but "/getBunble".
TEST(FerryCommand, AGameIdWithoutAServerRowIsNamed) {
  LaunchSetup s;
  s.cgi = "some-other-game";
  s.WriteSettings();
  RunResult r = Ferry(s.Args("--dialog confirm --timeout 600"), SanitizerOptionsForJava(s.dir));
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("ferry: settings: \"envInfos\" has no row for the game id \"demo-cgi\"\n"), std::string::npos)
      << r.output;
  EXPECT_EQ(s.server.Count("POST", "/getBunble"), 0u);
}

// Tests the runs that end on a dialog: a quit names the dialog and the button, and a dialog that
// waits for a key nobody can type ends the run at once with the option that would answer it.
TEST(FerryCommand, ARunEndedOnADialogSaysWhichAndWhy) {
  LaunchSetup s;
  s.WriteSettings();
  s.server.SetFault("/getBunble", Fault().Only("POST").Status(500));
  const std::string noTerminal =
      "ferry: this dialog needs an answer, but standard input is not a terminal: run with --dialog confirm or "
      "--dialog cancel\n";
  struct Case {
    std::string how;
    std::string stdinFrom;  // shell redirection or pipe in front of the command
    int status;
    std::string says;
  };
  for (const Case& c : std::vector<Case>{
           {"--dialog cancel", "< /dev/null", 1,
            "ferry: stopped before the game started: \"T533\" was chosen on the dialog (exit status 1):\nT586\n"},
           {"--dialog ask", "< /dev/null", 2, noTerminal},
           {"", "printf '1\\n' |", 2, noTerminal},
       }) {
    SCOPED_TRACE(c.how + " " + c.stdinFrom);
    RunResult r = Ferry(s.Args(c.how + " --timeout 600"), SanitizerOptionsForJava(s.dir), c.stdinFrom);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("== T586 ==  [1] T535  [2] T533"), std::string::npos) << r.output;
  }
}

// Tests that Ctrl-C while the Java VM runs reaches the launcher's own quit path: its message and
// the status of an interrupted run.
TEST(FerryCommand, CtrlCWithTheJavaSideRunningEndsThroughTheQuitPath) {
  LaunchSetup s;
  s.WriteSettings();
  s.server.SetFault("/getBunble", Fault().Only("POST").Stall(600000));
  std::string command =
      "exec env -u FERRY_JAVA_CLASS_PATH " + SanitizerOptionsForJava(s.dir) + FERRY_EXE + " " +
      s.Args("--dialog confirm --timeout 600") + " </dev/null >" + (s.dir / "out.txt").string() + " 2>&1";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The SDK is up and the server check is waiting for its answer: the launch is under way.
  int status = 0;
  bool underWay = false, endedEarly = false;
  for (int i = 0; i < 1500 && !underWay && !endedEarly; ++i) {
    underWay = s.server.WaitForStalls(1, 200);
    endedEarly = !underWay && waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!endedEarly) {
    kill(pid, SIGINT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
  }
  std::string output = ReadFile(s.dir / "out.txt");
  ASSERT_TRUE(underWay) << output;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << output;
  EXPECT_EQ(WEXITSTATUS(status), 130) << output;
  EXPECT_NE(output.find("ferry: interrupted by SIGINT before the game started\n"), std::string::npos) << output;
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
  for (int k = 530; k <= 590; ++k) items.push_back({{"key", std::string("SYSTEM_").append(std::to_string(k))}, {"value", 'T' + std::to_string(k)}});
  WriteFile(dir / "package/assets/Localization/EN.json", Json{{"items", items}}.dump());
  Json row = {{"cgi", "demo-cgi"}, {"host", server.Url("")}, {"secret", ""}};
  WriteFile(dir / "settings.json", Json{{"envInfos", {row}}, {"envInfosBeifen", {row}}, {"zipPassword", "Pw#12345"},
                                        {"javaClassPath", std::string(FERRY_ENGINE_JAR) + ":" + FERRY_SDK_DEMO_JAR}}
                                       .dump());

  RunResult r = Ferry("launch --package " + (dir / "package").string() + " --data " + (dir / "data").string() +
                      " --settings " + (dir / "settings.json").string() + " --dialog cancel --timeout 60 --language en_US.UTF-8",
                      SanitizerOptionsForJava(dir));
  EXPECT_EQ(r.status, 3) << r.output;
  EXPECT_NE(r.output.find("ferry: stopped before the game started: \"T536\" was chosen on the dialog (exit status 3):\n"
                          "T582\nConfig: file a.txt does not match its MD5"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(server.Count("GET", "/cdn/Config.zip"), 3u);
}

}  // namespace
}  // namespace ferry::test
