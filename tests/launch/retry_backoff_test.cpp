// Requests that keep failing while a front-end answers every retry dialog at once: each route's
// attempts stay within the backoff's bound on the engine clock, and a success starts afresh.

#include "ferry/net/retry_backoff.h"

#include <cmath>

#include "tests/launch/launch_fixture.h"
#include "tests/support/random_seed.h"
#include "ferry/ui/hot_update_form.h"
#include "ferry/ui/launcher_state.h"

namespace ferry::test {
namespace {

// Answers every dialog with its first button in the frame that shows it, through the reply that
// hosts and front-ends get.
class ConfirmingListener : public LauncherListener {
 public:
  void OnDialog(const DialogEvent&, const DialogReply& reply) override {
    ++dialogs;
    reply(0);
  }
  size_t dialogs = 0;
};

// The jitter comes from the test's printed seed.
void SeedJitter() { RetryBackoff::SeedJitter(TestSeed()); }

// Tests that each draw falls inside its window and a success brings the first window back.
TEST(RetryBackoffPolicyTest, EachRetryFallsInsideItsWindowAndASuccessStartsAgain) {
  platform::Engine::Get().Reset();
  SeedJitter();
  const BackoffPolicy policy{1, 60};
  EXPECT_EQ(policy.MaxAttemptsWithin(60), 7);  // windows start at 0, 1, 3, 7, 15 and 31 s
  RetryBackoff backoff(policy);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const double start = platform::Engine::Get().time();
    double windowStart = 0;
    for (int n = 1; n <= 9; ++n) {
      backoff.Failed();
      const double at = platform::Engine::Get().time() - start + backoff.SecondsLeft();
      EXPECT_GE(at, windowStart) << "failure " << n;
      EXPECT_LE(at, windowStart + policy.Window(n)) << "failure " << n;
      windowStart += policy.Window(n);
    }
    EXPECT_DOUBLE_EQ(policy.Window(9), 60);
    backoff.Succeeded();
    EXPECT_EQ(backoff.SecondsLeft(), 0);
    platform::Engine::Get().Frame(5);
  }
  platform::Engine::Get().Reset();
}

// Repair: the archive arrives but does not verify, round after round.
enum class Route { EngineArchive, HttpsArchive, Lookup, ServerCheck, Repair };

struct Case {
  const char* name;
  Route route;
  Fault fault;
  int requestsPerAttempt;  // a dropped GET follows a HEAD that answered
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RetryBackoffTest : public LaunchFlowTest, public ::testing::WithParamInterface<Case> {
 protected:
  // Steps frames of dt until `attempts` attempts have been made, checking after each frame that
  // the requests so far stay within the bound since the first failure.
  void ExpectPacedUntil(int attempts, const std::function<size_t()>& requests, int perAttempt) {
    StateWatch watch;
    ConfirmingListener front;
    const BackoffPolicy policy = BackoffPolicy::FromSettings();
    std::optional<double> firstFailure;
    bool sawCountDown = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (requests() < static_cast<size_t>(attempts * perAttempt)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "requests so far " << requests();
      ASSERT_FALSE(GameHasStarted());
      const size_t before = requests();
      Step(1.0 / 20);
      watch.Poll(front);
      if (!firstFailure && before > 0) firstFailure = engine().time();
      if (auto* form = HotUpdateForm::Instance(); form && form->hintText)
        sawCountDown |= form->hintText->text.find("Retrying in") != std::string::npos;
      if (firstFailure) {
        const size_t bound = static_cast<size_t>(policy.MaxAttemptsWithin(engine().time() - *firstFailure) * perAttempt);
        ASSERT_LE(requests(), bound) << "at " << engine().time() - *firstFailure << " s after the first failure";
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // The last attempts came after waits that the bound allows: several windows have passed.
    EXPECT_GE(engine().time() - *firstFailure, policy.Window(1) + policy.Window(2));
    EXPECT_TRUE(sawCountDown);
  }
};

TEST_P(RetryBackoffTest, AnInstantlyAnsweringFrontEndStaysWithinTheBound) {
  SeedJitter();
  const Case& c = GetParam();
  const int dnsMode = c.route == Route::HttpsArchive || c.route == Route::Lookup ? 2 : 0;
  MakePackage(PackageCopy(), dnsMode);
  std::optional<fs::path> otherBytes;
  if (c.route == Route::Repair) {
    HotUpdateConfig other = Publish(BaseContent("v2"), "r2");
    otherBytes = dir / "releases/r2" / other.GetAssetHotUpdateData("Config")->FolderName;
  }
  HotUpdateConfig released = Publish(BaseContent());
  const std::string zip = "/cdn/r1/" + released.GetAssetHotUpdateData("Config")->FolderName;
  if (otherBytes) fs::copy_file(*otherBytes, dir / "releases" / zip.substr(5), fs::copy_options::overwrite_existing);
  std::function<size_t()> requests;
  switch (c.route) {
    case Route::EngineArchive:
    case Route::HttpsArchive:
    case Route::Repair:
      if (c.route != Route::Repair)
        for (auto* s : {&server, &backup}) s->SetFault(zip, c.fault);
      requests = [this, zip] {
        return server.Count("HEAD", zip) + server.Count("GET", zip) + backup.Count("HEAD", zip) + backup.Count("GET", zip);
      };
      break;
    case Route::Lookup: {
      AddressArchivesByHost();
      server.RouteJson("", "/resolve", [](const SeenRequest&) { return Json{{"Status", 0}}; });
      server.SetFault("/resolve", c.fault);
      requests = [this] { return server.Count("POST", "/resolve") + server.Count("GET", "/resolve"); };
      break;
    }
    case Route::ServerCheck:
      for (auto* s : {&server, &backup}) s->SetFault("/getBunble", c.fault);
      requests = [this] { return server.Count("POST", "/getBunble") + backup.Count("POST", "/getBunble"); };
      break;
  }
  StartLoadScene();
  ExpectPacedUntil(6, requests, c.requestsPerAttempt);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, RetryBackoffTest,
    ::testing::Values(Case{"Archive404", Route::EngineArchive, Fault().Status(404), 1},
                      Case{"Archive500", Route::EngineArchive, Fault().Status(500), 1},
                      Case{"ArchiveDropped", Route::EngineArchive, Fault().Only("GET").DropAfter(0), 2},
                      Case{"HttpsArchive404", Route::HttpsArchive, Fault().Status(404), 1},
                      Case{"HttpsArchive500", Route::HttpsArchive, Fault().Status(500), 1},
                      Case{"HttpsArchiveDropped", Route::HttpsArchive, Fault().Only("GET").DropAfter(0), 2},
                      Case{"Lookup404", Route::Lookup, Fault().Status(404), 1},
                      Case{"Lookup500", Route::Lookup, Fault().Status(500), 1},
                      Case{"LookupDropped", Route::Lookup, Fault().Status(200).DropAfter(0), 1},
                      Case{"ServerCheck404", Route::ServerCheck, Fault().Status(404), 1},
                      Case{"ServerCheck500", Route::ServerCheck, Fault().Status(500), 1},
                      Case{"ServerCheckDropped", Route::ServerCheck, Fault().Status(200).DropAfter(0), 1},
                      Case{"ArchiveThatDoesNotVerify", Route::Repair, Fault(), 2}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ferry::test
