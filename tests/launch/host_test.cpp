// The host API driven as an engine would drive it: its own frames with a fake clock, events in
// place of screens, and its own log sink and preference store. The launcher is the real one: the
// demo SDK in a Java VM, a release made by the packer on a loopback server.

#include "ferry/launch/host.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include "ferry/net/retry_backoff.h"
#include "ferry/platform/code_module.h"
#include "ferry/platform/preferences.h"
#include "tests/launch/launch_fixture.h"
#include "tests/launch/recording_transport.h"
#include "tests/support/random_seed.h"

#if defined(__SANITIZE_ADDRESS__)
#define FERRY_HOST_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FERRY_HOST_TEST_ASAN 1
#endif
#endif

namespace ferry::test {
namespace {

// Every event as one line, in the order the listener heard them.
class RecordingListener : public LauncherListener {
 public:
  void OnPlayer(const std::string& puid) override { Add("player " + puid); }
  void OnStep(const StepEvent& step) override { Add("step " + step.key + " " + step.text); }
  void OnLoading(const LoadingEvent& loading) override {
    Add("loading " + loading.line + " " + std::to_string(static_cast<int>(loading.fill * 100)));
  }
  void OnDownloadProgress(const DownloadProgress& p) override {
    progress.push_back(p);
    Add("progress");
  }
  void OnFlashHint(const std::string& text) override { Add("flash " + text); }
  void OnDialog(const DialogEvent& dialog, const DialogReply& r) override {
    Add("dialog " + dialog.text);
    key = dialog.key;
    buttons = dialog.buttons;
    reply = r;
  }
  void OnDialogClosed() override { Add("dialog closed"); }
  void OnGameStarted() override { Add("game started"); }
  void OnFailed(const std::string& reason, int status) override { Add("failed " + std::to_string(status) + " " + reason); }

  void Add(std::string line) { lines.push_back(std::move(line)); }
  // Index of the first line from `from` on that starts with prefix, or npos.
  size_t Find(const std::string& prefix, size_t from = 0) const {
    for (size_t i = from; i < lines.size(); ++i)
      if (lines[i].starts_with(prefix)) return i;
    return std::string::npos;
  }
  std::string All() const {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
  }

  std::vector<std::string> lines;
  std::vector<DownloadProgress> progress;
  std::vector<std::string> buttons;
  std::string key;
  DialogReply reply;
};

// An engine's own key-value store, in memory; remembers which keys the launcher touched.
class MemoryPreferences : public platform::PreferenceStore {
 public:
  void SetInt(const std::string& k, int32_t v) override { Put(k, std::to_string(v)); }
  int32_t GetInt(const std::string& k, int32_t d) override { return Has(k) ? std::stoi(values_[k]) : d; }
  void SetFloat(const std::string& k, float v) override { Put(k, std::to_string(v)); }
  float GetFloat(const std::string& k, float d) override { return Has(k) ? std::stof(values_[k]) : d; }
  void SetString(const std::string& k, const std::string& v) override { Put(k, v); }
  std::string GetString(const std::string& k, const std::string& d) override { return Has(k) ? values_[k] : d; }
  bool HasKey(const std::string& k) override { return Has(k); }
  void DeleteKey(const std::string& k) override {
    std::lock_guard lock(mutex_);
    touched_.push_back(k);
    values_.erase(k);
  }
  std::vector<std::string> Touched() {
    std::lock_guard lock(mutex_);
    return touched_;
  }

 private:
  bool Has(const std::string& k) {
    std::lock_guard lock(mutex_);
    touched_.push_back(k);
    return values_.count(k) > 0;
  }
  void Put(const std::string& k, const std::string& v) {
    std::lock_guard lock(mutex_);
    touched_.push_back(k);
    values_[k] = v;
  }
  std::mutex mutex_;
  std::map<std::string, std::string> values_;
  std::vector<std::string> touched_;
};

// An engine's code runtime that notes what it is asked to load and leaves the loading to Ferry's.
class NotingRuntime : public platform::CodeModuleRuntime {
 public:
  int LoadMetadataForAOTAssembly(std::span<const uint8_t> bytes, const std::string& name, int mode) override {
    loaded.push_back(name);
    return platform::CodeRuntime::SharedLibraryRuntime().LoadMetadataForAOTAssembly(bytes, name, mode);
  }
  std::string LoadAssembly(std::span<const uint8_t> bytes, const std::string& name) override {
    loaded.push_back(name);
    return platform::CodeRuntime::SharedLibraryRuntime().LoadAssembly(bytes, name);
  }
  std::vector<std::string> loaded;
};

class HostTest : public LaunchFlowTest {
 protected:
  void SetUp() override {
    LaunchFlowTest::SetUp();
    // Every case but a missing package starts the demo SDK's Java side.
    if (std::getenv("FERRY_TEST_NO_JVM")) GTEST_SKIP() << "the host starts the SDK's Java VM (FERRY_TEST_NO_JVM)";
    // The sink stands in for the console, so the console is on.
    platform::Log::SetConsoleEnabled(true);
#ifdef FERRY_HOST_TEST_ASAN
    // The leak check at exit cannot stop the Java VM's threads and aborts the process; a process
    // that ran the VM ends before it, with the tests' verdict (each test runs in its own process).
    static const bool once = [] {
      std::atexit([] { std::_Exit(::testing::UnitTest::GetInstance()->Failed() ? 1 : 0); });
      return true;
    }();
    (void)once;
#endif
  }
  void TearDown() override {
    platform::Log::SetConsoleEnabled(false);
    LaunchFlowTest::TearDown();
  }

  // Settings for the demo SDK's game id, with a Java VM running it.
  void WriteSettings(const std::string& cgi = "demo-cgi") {
    Json settings = {{"envInfos", {{{"cgi", cgi}, {"host", server.Url("")}, {"secret", ""}}}},
                     {"envInfosBeifen", {{{"cgi", cgi}, {"host", backup.Url("")}, {"secret", ""}}}},
                     {"zipPassword", kPassword},
                     {"aotMetaAssemblyNames", Json::array({"M0.dll", "M1.dll", "M2.dll", "M3.dll", "M4.dll", "M5.dll",
                                                           "M6.dll", "M7.dll"})},
                     {"javaClassPath", std::string(FERRY_ENGINE_JAR) + ":" + FERRY_SDK_DEMO_JAR},
                     {"javaOptions", Json::array({"-Xrs", "-Xmx128m"})}};
    WriteFile(dir / "settings.json", settings.dump());
  }

  HostOptions Options() {
    HostOptions o;
    o.packagePath = package.string();
    o.dataPath = data.string();
    o.settingsPath = (dir / "settings.json").string();
    o.locale = "en_US.UTF-8";
    o.logSink = [this](platform::LogLevel, std::string_view text) {
      std::lock_guard lock(sinkMutex);
      sunk.emplace_back(text);
    };
    return o;
  }

  // Frames of a 20 Hz engine until the launch is over or onFrame says stop; the wall-clock bound
  // only keeps a broken launcher from hanging the suite.
  bool Drive(Host& host, const std::function<bool()>& stop = [] { return false; }) {
    return RunUntilFramed(host, [&] { return host.state() != HostState::Running || stop(); });
  }
  bool RunUntilFramed(Host& host, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        DumpLog();
        return false;
      }
      host.Frame(0.05);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  bool SunkContains(const std::string& fragment) {
    std::lock_guard lock(sinkMutex);
    for (const auto& l : sunk)
      if (l.find(fragment) != std::string::npos) return true;
    return false;
  }

  std::mutex sinkMutex;
  std::vector<std::string> sunk;
};

// Tests that a whole update driven frame by frame through the API raises the events of each step
// in order, each only when something changed, with download counts that add up, and that the
// launcher's log lines, preferences, code and "http" requests go to the host's own sink, store,
// runtime and transport.
TEST_F(HostTest, AnUpdateDrivenByTheHostRaisesItsEventsInOrder) {
  MakePackage(PackageCopy());
  HotUpdateConfig released = Publish(BaseContent());
  WriteSettings();
  auto prefs = std::make_shared<MemoryPreferences>();
  HostOptions options = Options();
  options.preferences = prefs;
  auto runtime = std::make_shared<NotingRuntime>();
  options.codeRuntime = runtime;
  auto transport = std::make_shared<RecordingTransport>(platform::FindWebTransport("http"));
  options.webTransports["http"] = transport;
  RecordingListener events;
  Host host;
  ASSERT_TRUE(host.Start(options, &events)) << host.failure();
  ASSERT_TRUE(Drive(host)) << events.All();
  ASSERT_EQ(host.state(), HostState::GameStarted) << events.All();

  // What must appear, in this order (other events may come between).
  const std::vector<std::string> order = {
      "player demo-player-",   // the demo SDK's player
      "step SYSTEM_575 T575",  // server check (the reconciliation's hint comes before any text)
      "loading T581",          // an archive's download line
      "progress",              // archives arriving
      // ("step SYSTEM_579", unpacking, shows only when the last archive is still unpacking as
      // the downloads end: a loaded machine may finish it first.)
      "loading  100",          // the bar full, the line gone
      "step SYSTEM_580 T580",  // unpacked
      "step SYSTEM_583 T583",  // verified, code loading
      "step SYSTEM_585 T585",  // entering the game
      "game started",
  };
  size_t at = 0;
  for (const std::string& expected : order) {
    size_t found = events.Find(expected, at);
    ASSERT_NE(found, std::string::npos) << "no \"" << expected << "\" after line " << at << ":\n" << events.All();
    at = found + 1;
  }
  EXPECT_EQ(events.lines.back(), "game started");
  EXPECT_EQ(events.Find("failed"), std::string::npos) << events.All();
  EXPECT_EQ(events.Find("dialog"), std::string::npos) << events.All();
  for (size_t i = 1; i < events.lines.size(); ++i) {
    if (events.lines[i] != "progress") {
      EXPECT_NE(events.lines[i], events.lines[i - 1]) << "raised twice unchanged";
    }
  }

  ASSERT_FALSE(events.progress.empty());
  for (size_t i = 1; i < events.progress.size(); ++i) {
    EXPECT_NE(events.progress[i], events.progress[i - 1]);
    EXPECT_GE(events.progress[i].bytesDone, events.progress[i - 1].bytesDone);
    EXPECT_GE(events.progress[i].foldersDone, events.progress[i - 1].foldersDone);
  }
  const DownloadProgress& last = events.progress.back();
  uint64_t archiveBytes = 0;
  for (const auto& asset : released.AllNormalAssets) archiveBytes += static_cast<uint64_t>(asset.AssetSize);
  EXPECT_EQ(last.foldersTotal, released.AllNormalAssets.size());
  EXPECT_EQ(last.foldersDone, last.foldersTotal);
  EXPECT_EQ(last.bytesTotal, archiveBytes);
  EXPECT_EQ(last.bytesDone, archiveBytes);

  EXPECT_TRUE(SunkContains("[GameEntry]")) << "the host's sink heard no launcher line";
  std::vector<std::string> touched = prefs->Touched();
  EXPECT_NE(std::find(touched.begin(), touched.end(), "locallanguage"), touched.end());
  EXPECT_FALSE(fs::exists(data / platform::Preferences::kFileName)) << "the file store was used beside the host's";
  EXPECT_EQ(runtime->loaded, (std::vector<std::string>{"M0.dll", "M1.dll", "M2.dll", "M3.dll", "M4.dll", "M5.dll",
                                                         "M6.dll", "M7.dll", "HotUpdate.dll"}));
  EXPECT_EQ(transport->Archives("GET").size(), released.AllNormalAssets.size());

  // The game lives in the engine: frames after the start still run it, with no more events.
  size_t heard = events.lines.size();
  EXPECT_FALSE(host.Frame(1.0 / 60));
  EXPECT_EQ(events.lines.size(), heard);
  EXPECT_TRUE(GameHasStarted());
}

// Tests that a dialog is answered through the API: its event names it by its message's key, the
// retry button's action runs as a click's would, the dialog is reported closed, and a reply kept
// after the answer no longer presses.
TEST_F(HostTest, ADialogIsAnsweredThroughTheHost) {
  MakePackage(PackageCopy());
  Publish(BaseContent());
  WriteSettings();
  std::atomic<bool> failOnce{true};
  server.Route("POST", "/getBunble", [&](const SeenRequest&) {
    TestResponse r;
    if (failOnce.exchange(false)) {
      r.status = 500;
      return r;
    }
    r.body = Json{{"state", {{"code", 0}, {"msg", "success"}}}, {"data", {{"content", serverContent}, {"gameVersion", "1.0"}}}}
                 .dump();
    return r;
  });
  RecordingListener events;
  Host host;
  ASSERT_TRUE(host.Start(Options(), &events)) << host.failure();
  ASSERT_TRUE(Drive(host, [&] { return events.reply != nullptr; })) << events.All();
  ASSERT_EQ(host.state(), HostState::Running) << events.All();
  EXPECT_EQ(events.buttons, (std::vector<std::string>{"T535", "T533"}));
  ASSERT_NE(events.Find("dialog T586"), std::string::npos) << events.All();
  EXPECT_EQ(events.key, "SYSTEM_586");
  EXPECT_FALSE(host.AnswerDialog(2)) << "a dialog with two buttons has no third";
  EXPECT_TRUE(host.AnswerDialog(0));  // retry, on the backup server
  EXPECT_FALSE(events.reply(1)) << "the answered dialog took a second answer";
  ASSERT_TRUE(Drive(host)) << events.All();
  EXPECT_EQ(host.state(), HostState::GameStarted) << events.All();
  size_t closed = events.Find("dialog closed");
  ASSERT_NE(closed, std::string::npos) << events.All();
  EXPECT_LT(events.Find("dialog T586"), closed);
  EXPECT_LT(closed, events.Find("game started"));
}

// Tests that a host answering every dialog at once, as the embedding example does, sends a missing
// archive's requests no faster than the retry backoff allows, and hears the count-down as a step.
TEST_F(HostTest, AHostAnsweringAtOnceIsPacedByTheBackoff) {
  RetryBackoff::SeedJitter(TestSeed());
  MakePackage(PackageCopy());
  HotUpdateConfig released = Publish(BaseContent());
  WriteSettings();
  const std::string zip = "/cdn/r1/" + released.GetAssetHotUpdateData("Config")->FolderName;
  for (auto* s : {&server, &backup}) s->SetFault(zip, Fault().Status(404));
  auto requests = [&] {
    return server.Count("HEAD", zip) + server.Count("GET", zip) + backup.Count("HEAD", zip) + backup.Count("GET", zip);
  };
  const BackoffPolicy policy = BackoffPolicy::FromSettings();
  RecordingListener events;
  Host host;
  ASSERT_TRUE(host.Start(Options(), &events)) << host.failure();
  std::optional<double> firstFailure;
  size_t most = 0;  // the bound at the frame that saw the most requests over it, if any
  ASSERT_TRUE(Drive(host, [&] {
    if (auto reply = std::exchange(events.reply, {})) reply(0);
    const size_t n = requests();
    const double now = platform::Engine::Get().time();
    if (!firstFailure && n > 0) firstFailure = now;
    if (firstFailure && n > static_cast<size_t>(policy.MaxAttemptsWithin(now - *firstFailure))) most = n;
    return n >= 5 || most > 0;
  })) << events.All();
  EXPECT_EQ(most, 0u) << "requests over the bound";
  EXPECT_EQ(host.state(), HostState::Running) << events.All();
  bool countedDown = false;
  for (const auto& line : events.lines) countedDown |= line.starts_with("step  ") && line.find("Retrying in") != std::string::npos;
  EXPECT_TRUE(countedDown) << events.All();
}

struct FailureCase {
  std::string name;
  std::string cgi;               // the settings' one row
  bool serverFails;              // "/getBunble" answers 500: a dialog comes
  double timeout;                // on the engine's clock
  std::optional<size_t> answer;  // the button pressed on the first dialog
  bool noPackage;                // Start itself fails
  std::string reason;            // "{package}" stands for the missing package's path
  int status;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// One process per case: the SDK's Java side starts once per process.
class HostFailureTest : public HostTest, public ::testing::WithParamInterface<FailureCase> {};

// Tests that each way a launch stops before the game is one failure event, raised once, with the
// reason and the exit status: from Start when the options cannot work, from Frame after.
TEST_P(HostFailureTest, AFailureIsOneEventWithItsReasonAndStatus) {
  const FailureCase& c = GetParam();
  MakePackage(PackageCopy());
  Publish(BaseContent());
  WriteSettings(c.cgi);
  for (auto* srv : {&server, &backup})
    srv->Route("POST", "/getBunble", [&c, this](const SeenRequest&) {
      TestResponse r;
      if (c.serverFails) r.status = 500;
      else r.body = Json{{"state", {{"code", 0}, {"msg", "success"}}}, {"data", {{"content", serverContent}, {"gameVersion", "1.0"}}}}.dump();
      return r;
    });
  HostOptions options = Options();
  options.timeoutSeconds = c.timeout;
  const std::string missing = (dir / "missing").string();
  if (c.noPackage) options.packagePath = missing;
  std::string reason = c.reason;
  if (auto at = reason.find("{package}"); at != std::string::npos) reason.replace(at, 9, missing);

  RecordingListener events;
  Host host;
  EXPECT_EQ(host.Start(options, &events), !c.noPackage);
  ASSERT_TRUE(Drive(host, [&] {
    if (c.answer && events.reply) events.reply(*c.answer);
    return false;
  })) << events.All();
  EXPECT_EQ(host.state(), HostState::Failed);
  EXPECT_EQ(host.failure(), reason);
  EXPECT_EQ(host.exitStatus(), c.status);
  const std::string failed = "failed " + std::to_string(c.status) + " " + reason;
  EXPECT_EQ(events.lines.empty() ? "" : events.lines.back(), failed) << events.All();
  EXPECT_EQ(events.Find("failed"), events.lines.size() - 1) << "more than one failure event:\n" << events.All();
  EXPECT_FALSE(host.Frame(1.0 / 60));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, HostFailureTest,
    ::testing::Values(
        FailureCase{"NoPackage", "demo-cgi", false, 0, std::nullopt, true, "no package at {package}", kExitUnusable},
        FailureCase{"NoRowForTheGameId", "other-cgi", false, 0, std::nullopt, false,
                    "settings: \"envInfos\" has no row for the game id \"demo-cgi\"", kExitUnusable},
        FailureCase{"TimedOut", "demo-cgi", true, 5, std::nullopt, false, "timed out after 5 s before the game started",
                    kExitTimedOut},
        FailureCase{"ThePlayerQuits", "demo-cgi", true, 0, 1, false, "stopped before the game started (exit status 0)", 0}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ferry::test
