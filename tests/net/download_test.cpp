/*
 * Runs whole download jobs against a test server and checks what reaches the callbacks, the
 * server's request counts, the log and the manager's job list. A test sets up files and faults
 * first, starts jobs through manager(), and then runs until a callback has counted an outcome or
 * the list is empty. The handlers write into outcome objects on the test's stack, so a test has to
 * wait for its jobs before it returns. The later tests cover requests sent ahead: which job takes
 * them over, and what makes them be dropped and sent again.
 */
#include <gtest/gtest.h>

#include "ferry/platform/asset_bundle.h"
#include "tests/net/download_fixture.h"

namespace Framework::Inner::test {
namespace {

using ferry::platform::WebRequest;

// Everything a file or bundle job reported.
struct RequestOutcome {
  // Outcomes are counted, not flagged, so that a handler called twice, or both handlers called for
  // one job, shows up as a total above 1.
  int successes = 0;
  int failures = 0;
  long status = 0;
  std::string body;
  int total() const { return successes + failures; }
};

// The handler keeps a reference to out, so out must outlive the job; success is copied and fixes
// which counter this handler raises. One outcome usually gets two handlers, one of each kind.
WebRequestHandler Record(RequestOutcome& out, bool success) {
  return [&out, success](const std::shared_ptr<WebRequest>& r) {
    // The conditional yields the counter itself, not a copy, so the increment lands in out.
    ++(success ? out.successes : out.failures);
    // Status and body are overwritten by each call, so they describe the last request reported.
    out.status = r->responseCode();
    out.body.assign(r->data().begin(), r->data().end());
  };
}

TEST_F(DownloadTest, AnOperationBeforeInitEstablishesOneAttempt) {
  EXPECT_FALSE(manager()->IsInitOver());
  server.AddFile("/a.dll", "x");
  RequestOutcome out;
  // There is no Init call before this: starting the download must itself bring the manager to the
  // initialised state, with the default of one attempt checked below.
  manager()->DownloadFile(server.Url("/a.dll"), Record(out, true), Record(out, false));
  EXPECT_TRUE(manager()->IsInitOver());
  EXPECT_EQ(manager()->DefaultMaxRequestTime(), 1);
  // Even though the result is not checked, the job must end here, since its handlers refer to out.
  ASSERT_TRUE(RunUntil([&] { return out.total() > 0; }));
}

TEST_F(DownloadTest, InitOnlyOverwritesWhenAsked) {
  manager()->Init(false);
  EXPECT_TRUE(manager()->IsInitOver());
  EXPECT_EQ(manager()->DefaultMaxRequestTime(), 1);
  manager()->Init(false);
  manager()->Init(true);
  EXPECT_EQ(manager()->DefaultMaxRequestTime(), 1);
}

enum class Kind { File, Bundle };

struct AttemptCase {
  const char* name;
  Kind kind;
  int attempts;
};
// Names the case in test listings (the default prints raw bytes).
void PrintTo(const AttemptCase& c, std::ostream* os) { *os << c.name; }

class RetryTest : public DownloadTest, public ::testing::WithParamInterface<AttemptCase> {};

// Tests that a job that always fails makes exactly its allowed attempts, counting each one
// afresh, and reports one failure with the last request.
TEST_P(RetryTest, AlwaysFailingUrlUsesEveryAttemptThenFailsOnce) {
  const AttemptCase& c = GetParam();
  server.AddFile("/a.bin", "irrelevant");
  // The fault has to last for every attempt, so that in the cases with three attempts the third
  // one fails like the first.
  server.SetFault("/a.bin", Fault().Status(404));
  RequestOutcome out;
  // Held through the base type so that both kinds share the checks below, and held by the test so
  // that the byte counter can still be read once the manager has let go of the job.
  std::shared_ptr<DownloadMachine> job;
  if (c.kind == Kind::File) {
    auto args = std::make_shared<FileDownloadArgs>(server.Url("/a.bin"), c.attempts);
    args->SuccessHandler = Record(out, true);
    args->FailHandler = Record(out, false);
    job = std::make_shared<FileDownloadMachine>(args);
  } else {
    auto args = std::make_shared<AssetBundleDownloadArgs>(server.Url("/a.bin"), c.attempts);
    args->SuccessHandler = Record(out, true);
    args->FailHandler = Record(out, false);
    job = std::make_shared<AssetBundleDownloadMachine>(args);
  }
  manager()->StartMachine(job);
  ASSERT_TRUE(RunUntil([&] { return out.total() > 0; }));
  // Leaves time for a surplus attempt or a second callback to appear; without it the exact counts
  // below could pass too early.
  Linger(5);
  EXPECT_EQ(out.failures, 1);
  EXPECT_EQ(out.total(), 1);
  EXPECT_EQ(out.status, 404);
  // The attempt count includes the first request: 3 means three GETs in total, not one and three
  // retries.
  EXPECT_EQ(server.Count("GET", "/a.bin"), static_cast<size_t>(c.attempts));
  EXPECT_EQ(log.Count("[下载]: 开始下载：" + server.Url("/a.bin")), static_cast<size_t>(c.attempts));
  // The counter holds the last attempt's bytes only (the error body "status 404").
  EXPECT_EQ(job->EverDownloadDataLength(), std::string("status 404").size());
  EXPECT_FALSE(Listed(job.get()));
}

// Each kind runs with 1 attempt, which shows that nothing is retried unasked, and with 3, which
// shows that earlier failures stay silent.
INSTANTIATE_TEST_SUITE_P(Table, RetryTest,
                         ::testing::Values(AttemptCase{"FileOnce", Kind::File, 1},
                                           AttemptCase{"FileThrice", Kind::File, 3},
                                           AttemptCase{"BundleOnce", Kind::Bundle, 1},
                                           AttemptCase{"BundleThrice", Kind::Bundle, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, FileJobCountsAStatusBelow400AsSuccess) {
  server.AddFile("/a.dll", PatternBytes(3000));
  RequestOutcome ok;
  manager()->DownloadFile(server.Url("/a.dll"), Record(ok, true), Record(ok, false));
  ASSERT_TRUE(RunUntil([&] { return ok.total() > 0; }));
  EXPECT_EQ(ok.successes, 1);
  EXPECT_EQ(ok.body, PatternBytes(3000));

  // The same URL now answers 204. A fresh outcome is used so that the first job's success cannot
  // satisfy the wait.
  server.SetFault("/a.dll", Fault().Status(204));
  RequestOutcome empty;
  manager()->DownloadFile(server.Url("/a.dll"), Record(empty, true), Record(empty, false));
  ASSERT_TRUE(RunUntil([&] { return empty.total() > 0; }));
  EXPECT_EQ(empty.successes, 1);
  EXPECT_EQ(empty.status, 204);
}

TEST_F(DownloadTest, BundleJobHandsOverTheDecodedBundle) {
  auto bytes = ferry::platform::AssetBundle::Write("normal", {ferry::platform::Json{{"name", "GameStart"}}});
  server.AddFile("/normal.ab", std::string(bytes.begin(), bytes.end()));
  std::vector<std::string> names;
  // Raised by both callbacks, so a count of 1 rules out a double report; the names filled in on
  // success tell which of the two ran.
  int calls = 0;
  manager()->DownloadAssetBundle(
      server.Url("/normal.ab"),
      [&](const std::shared_ptr<WebRequest>& r) {
        ++calls;
        // The cast gives null if the request carries another kind of handler. A failing ASSERT
        // leaves only this lambda, but calls has been raised by then, so the wait below still
        // ends.
        auto* handler = dynamic_cast<ferry::platform::DownloadHandlerAssetBundle*>(r->downloadHandler());
        ASSERT_NE(handler, nullptr);
        auto bundle = handler->assetBundle();
        ASSERT_NE(bundle, nullptr);
        names = bundle->GetAllAssetNames();
      },
      [&](const std::shared_ptr<WebRequest>&) { ++calls; });
  ASSERT_TRUE(RunUntil([&] { return calls > 0; }));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(names, std::vector<std::string>{"GameStart"});
}

TEST_F(DownloadTest, JobsRunSideBySideAndLeaveTheListInTheirOwnOrder) {
  server.AddFile("/slow.dll", PatternBytes(100));
  server.AddFile("/fast.dll", PatternBytes(100));
  // Holds up the job that starts first, so that the second one finishes before it.
  server.PushFault("/slow.dll", Fault().Stall(300));
  RequestOutcome slow, fast;
  manager()->DownloadFile(server.Url("/slow.dll"), Record(slow, true), Record(slow, false));
  manager()->DownloadFile(server.Url("/fast.dll"), Record(fast, true), Record(fast, false));
  // Both jobs are on the list as soon as they are started, in start order, which is why index 0 is
  // the slow one.
  ASSERT_EQ(manager()->allLoadingMachines().size(), 2u);
  auto slowJob = manager()->allLoadingMachines()[0];
  ASSERT_TRUE(RunUntil([&] { return fast.total() > 0; }));
  EXPECT_EQ(slow.total(), 0);
  ASSERT_EQ(manager()->allLoadingMachines().size(), 1u);
  // Removing the fast job must take out that entry and not simply the front one: the job left is
  // the one that was first.
  EXPECT_EQ(manager()->allLoadingMachines()[0], slowJob);
  ASSERT_TRUE(RunUntil([&] { return slow.total() > 0; }));
  EXPECT_TRUE(manager()->allLoadingMachines().empty());
}

TEST_F(DownloadTest, PauseLeavesFileJobsAlone) {
  engine().NotifyApplicationPause(true);  // nothing runs: nothing happens
  engine().NotifyApplicationPause(false);
  server.AddFile("/a.dll", PatternBytes(5000));
  // Holds the body up partway, so that the pause below falls into a running download and not
  // before or after it.
  server.PushFault("/a.dll", Fault().Only("GET").StallAt(1000, 200));
  RequestOutcome out;
  manager()->DownloadFile(server.Url("/a.dll"), Record(out, true), Record(out, false));
  auto job = manager()->allLoadingMachines().at(0);
  ASSERT_TRUE(RunUntil([&] { return job->EverDownloadDataLength() > 0; }));
  EXPECT_GT(job->GetDownloadProgress(), 0.0f);
  engine().NotifyApplicationPause(true);
  // Quit is announced in the middle of the pause as well; neither notice may cancel or restart the
  // job.
  engine().NotifyApplicationQuit();
  engine().NotifyApplicationPause(false);
  ASSERT_TRUE(RunUntil([&] { return out.total() > 0; }));
  Linger(5);
  EXPECT_EQ(out.successes, 1);
  EXPECT_EQ(out.body, PatternBytes(5000));
  // A single GET shows that the job carried on with its request instead of starting over after the
  // pause.
  EXPECT_EQ(server.Count("GET", "/a.dll"), 1u);
}

TEST_F(DownloadTest, MissingCallbacksAreSkippedAndTheJobStillLeavesTheList) {
  server.AddFile("/a.zip", PatternBytes(100));
  // This URL has no file, so the job takes the failure path with a null handler; the two jobs
  // below take the success path with one.
  manager()->DownloadFile(server.Url("/missing"), nullptr, nullptr);
  manager()->DownloadZipFile(server.Url("/a.zip"), TempPath(), nullptr, nullptr);
  manager()->DownloadFileByHttps(server.Url("/a.zip"), TempPath("b.temp"), nullptr, nullptr);
  // With no callbacks to count, the empty list is the only sign that all three jobs have ended.
  ASSERT_TRUE(RunUntil([&] { return manager()->allLoadingMachines().empty(); }));
  EXPECT_EQ(FileSize(TempPath()), 100);
  EXPECT_EQ(FileSize(TempPath("b.temp")), 100);
}

// A HEAD sent ahead is the next zip job's for that URL: the job sends no HEAD of its own, unless
// something came between (a pause, another look-ahead) or the job is for another URL.
struct LookAheadCase {
  const char* name;
  const char* aheadPath;
  bool pauseBetween;
  bool anotherAfter;
  // Counts the HEAD sent ahead as well as the job's own: 1 if it was taken over, 2 if it was
  // dropped and the job had to ask again.
  size_t heads;  // the server's count for /a.zip
};
void PrintTo(const LookAheadCase& c, std::ostream* os) { *os << c.name; }

class LookAheadTest : public DownloadTest, public ::testing::WithParamInterface<LookAheadCase> {};

TEST_P(LookAheadTest, TheNextJobForTheUrlTakesTheHeadOver) {
  const LookAheadCase& c = GetParam();
  server.AddFile("/a.zip", PatternBytes(4000));
  server.AddFile("/b.zip", PatternBytes(10));
  manager()->LookAhead(server.Url(c.aheadPath));
  // The HEAD must have reached the server before the pause or the second look-ahead; otherwise it
  // might be dropped unsent and the count would vary.
  ASSERT_TRUE(server.WaitForRequests(1));
  if (c.pauseBetween) {
    engine().NotifyApplicationPause(true);
    engine().NotifyApplicationPause(false);
  }
  // Only one look-ahead is kept at a time, so this one pushes out the one for /a.zip.
  if (c.anotherAfter) manager()->LookAhead(server.Url("/b.zip"));
  ZipOutcome out;
  StartZip("/a.zip", out, TempPath());
  ASSERT_TRUE(RunUntilDone(out));
  Linger(5);
  EXPECT_EQ(out.successes, 1);
  EXPECT_EQ(out.bytes, PatternBytes(4000));
  EXPECT_EQ(server.Count("HEAD", "/a.zip"), c.heads);
  EXPECT_EQ(server.Count("GET", "/a.zip"), 1u);
  EXPECT_EQ(log.Count("[下载]: 开始下载：" + server.Url("/a.zip")), 1u);
}

// In the last case the HEAD sent ahead goes to /b.zip, so the 1 counted for /a.zip is the job's
// own.
INSTANTIATE_TEST_SUITE_P(Table, LookAheadTest,
                         ::testing::Values(LookAheadCase{"Taken", "/a.zip", false, false, 1},
                                           LookAheadCase{"DroppedByAPause", "/a.zip", true, false, 2},
                                           LookAheadCase{"ReplacedByAnother", "/a.zip", false, true, 2},
                                           LookAheadCase{"ForAnotherUrl", "/b.zip", false, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The GET sent ahead behind a running job goes out when that job's body has arrived, with no
// frame in between and before the next job starts. It does not go out when that body fails, and a
// failure of the running job (also one after its body) drops what was sent ahead: the next job
// then downloads by itself, into the same temporary file.
struct SentBehindCase {
  const char* name;
  enum { BodyArrives, BodyFails, JobFailsAfterBody } running;
  // BodyFails gives 2 and 1: the HEAD sent ahead is wasted, but its GET never left.
  // JobFailsAfterBody gives 2 and 2, as the GET had already gone out with the body's arrival.
  size_t heads, gets;  // the server's counts for /a.zip
};
void PrintTo(const SentBehindCase& c, std::ostream* os) { *os << c.name; }

class SentBehindTest : public DownloadTest, public ::testing::WithParamInterface<SentBehindCase> {};

TEST_P(SentBehindTest, TheNextGetWaitsForTheRunningBody) {
  const SentBehindCase& c = GetParam();
  server.AddFile("/run.zip", PatternBytes(30000));
  server.AddFile("/a.zip", PatternBytes(20000));
  switch (c.running) {
    case SentBehindCase::BodyArrives:
      // Keeps the running body unfinished until the test releases it, so that the absence of the
      // next GET can be checked meanwhile.
      server.PushFault("/run.zip", Fault().Only("GET").StallAt(1000, 10000));
      break;
    case SentBehindCase::BodyFails:
      // Only the GET fails; the HEAD is answered normally, so the job does get as far as asking
      // for its body.
      server.PushFault("/run.zip", Fault().Only("GET").Status(500));
      break;
    case SentBehindCase::JobFailsAfterBody:
      // The HEAD announces 30000 bytes, the GET brings 2000: the job fails with its body whole.
      server.PushFault("/run.zip", Fault().Only("HEAD").ReplaceWith(PatternBytes(2000)));
      // The GET sent ahead is still in flight when that failure is seen.
      server.PushFault("/a.zip", Fault().Only("GET").StallAt(500, 10000));
      break;
  }
  ZipOutcome running;
  auto job = StartZip("/run.zip", running, TempPath("run.temp"));
  // Passing the running job is what ties the GET for /a.zip to that job's body. The two use
  // different temporary files, as both may be in progress at once.
  manager()->LookAhead(server.Url("/a.zip"), TempPath(), job);
  if (c.running == SentBehindCase::BodyArrives) {
    ASSERT_TRUE(server.WaitForStalls(1));
    ASSERT_TRUE(server.WaitForRequests(3));  // both HEADs and the running GET
    EXPECT_EQ(server.Count("GET", "/a.zip"), 0u) << "not before the running body has arrived";
    server.ReleaseStalls();
    // Sent by the network thread: no frame has to run for it.
    ASSERT_TRUE(server.WaitForRequests(4));
    EXPECT_EQ(server.Count("GET", "/a.zip"), 1u);
  }
  // Waits for the GET sent ahead to be held at the server before the running job's failure is
  // handled, so that the failure has a request in flight to drop.
  if (c.running == SentBehindCase::JobFailsAfterBody) { ASSERT_TRUE(server.WaitForStalls(1)); }
  ASSERT_TRUE(RunUntilDone(running));
  EXPECT_EQ(running.successes, c.running == SentBehindCase::BodyArrives ? 1 : 0);
  // Frees the GET sent ahead that JobFailsAfterBody left stalled.
  server.ReleaseStalls();

  ZipOutcome out;
  // Uses the same temporary file as the look-ahead, so the byte comparison below would show
  // leftovers of a dropped request.
  StartZip("/a.zip", out, TempPath());
  ASSERT_TRUE(RunUntilDone(out));
  Linger(5);
  EXPECT_EQ(out.successes, 1) << out.error;
  EXPECT_EQ(out.bytes, PatternBytes(20000));
  EXPECT_EQ(server.Count("HEAD", "/a.zip"), c.heads);
  EXPECT_EQ(server.Count("GET", "/a.zip"), c.gets);
}

INSTANTIATE_TEST_SUITE_P(Table, SentBehindTest,
                         ::testing::Values(SentBehindCase{"BodyArrives", SentBehindCase::BodyArrives, 1, 1},
                                           SentBehindCase{"BodyFails", SentBehindCase::BodyFails, 2, 1},
                                           SentBehindCase{"JobFailsAfterBody", SentBehindCase::JobFailsAfterBody, 2, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Framework::Inner::test
