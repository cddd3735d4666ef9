/*
 * Checks the preference store from three sides: exact values and defaults, a damaged file, and a
 * writer process killed in mid-work. Preferences and Application are reached through static calls,
 * so the fixture points them at a folder of its own before each test and resets them afterwards. A
 * test writes through the setters or puts raw bytes in the store file, calls Reload so that the
 * next access reads the disk again, then looks at the values and the captured log. In the kill
 * test a forked child does the writing and the parent reads what it left.
 */
#include "ferry/platform/preferences.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "ferry/platform/application.h"
#include "ferry/platform/log.h"
#include "tests/support/random_seed.h"
#include "tests/support/temp_dir.h"

namespace ferry::platform {
namespace {

class PreferencesTest : public ::testing::Test {
 protected:
  // Configure has to come before Reload: the next access then loads from this test's folder, and
  // values held from an earlier test are dropped.
  void SetUp() override {
    Log::SetConsoleEnabled(false);
    ApplicationConfig config;
    config.dataPath = dir.str();
    Application::Configure(config);
    Preferences::Reload();
  }
  // Runs while dir still exists, since members are destroyed only after TearDown, so the static
  // state has let go of the folder by then.
  void TearDown() override {
    Application::Configure({});
    Preferences::Reload();
  }
  std::filesystem::path StoreFile() const { return dir / Preferences::kFileName; }

  test::TempDir dir;
};

TEST_F(PreferencesTest, ValuesKeepTheirExactTypeAcrossAReload) {
  // The length is passed because a string built from the pointer alone would end at the embedded
  // NUL.
  const std::string text("语言 \"quoted\"\n\0tail", 20);
  Preferences::SetInt("max", std::numeric_limits<int32_t>::max());
  Preferences::SetInt("min", std::numeric_limits<int32_t>::min());
  Preferences::SetFloat("tenth", 0.1f);
  Preferences::SetFloat("tiny", std::numeric_limits<float>::denorm_min());
  Preferences::SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
  Preferences::SetFloat("inf", -std::numeric_limits<float>::infinity());
  Preferences::SetString("locallanguage", text);
  Preferences::SetString("empty", "");

  Preferences::Reload();
  EXPECT_EQ(Preferences::GetInt("max"), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(Preferences::GetInt("min"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(Preferences::GetFloat("tenth"), 0.1f);
  EXPECT_EQ(Preferences::GetFloat("tiny"), std::numeric_limits<float>::denorm_min());
  // NaN is unequal even to itself, so isnan is the only usable check here.
  EXPECT_TRUE(std::isnan(Preferences::GetFloat("nan")));
  EXPECT_EQ(Preferences::GetFloat("inf"), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(Preferences::GetString("locallanguage"), text);
  EXPECT_TRUE(Preferences::HasKey("empty"));
  // The non-empty default tells a stored empty string from an absent key.
  EXPECT_EQ(Preferences::GetString("empty", "default"), "");
}

TEST_F(PreferencesTest, AbsentKeysAndOtherTypesGiveTheDefault) {
  EXPECT_FALSE(Preferences::HasKey("k"));
  EXPECT_EQ(Preferences::GetInt("k"), 0);
  EXPECT_EQ(Preferences::GetInt("k", 7), 7);
  EXPECT_EQ(Preferences::GetString("k"), "");

  Preferences::SetFloat("k", 2.5f);
  // 2.5 is not converted to 2: a value of another type counts as absent for the getter.
  EXPECT_EQ(Preferences::GetInt("k"), 0);
  EXPECT_EQ(Preferences::GetString("k"), "");
  EXPECT_EQ(Preferences::GetFloat("k"), 2.5f);

  // One namespace: setting another type replaces the value.
  Preferences::SetString("k", "now text");
  EXPECT_EQ(Preferences::GetFloat("k"), 0.0f);
  EXPECT_EQ(Preferences::GetString("k"), "now text");

  Preferences::DeleteKey("k");
  Preferences::Reload();
  EXPECT_FALSE(Preferences::HasKey("k"));
}

TEST_F(PreferencesTest, FollowsTheDataFolderAndWritesNoTemporaries) {
  Preferences::SetInt("a", 1);
  test::TempDir other;
  ApplicationConfig config;
  config.dataPath = other.str();
  Application::Configure(config);
  // No Reload in between: the changed data path alone must switch stores.
  EXPECT_FALSE(Preferences::HasKey("a"));
  Preferences::SetInt("b", 2);
  EXPECT_EQ(Preferences::StorePath(), other / Preferences::kFileName);

  config.dataPath = dir.str();
  Application::Configure(config);
  EXPECT_EQ(Preferences::GetInt("a"), 1);
  EXPECT_FALSE(Preferences::HasKey("b"));
  size_t entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(PreferencesTest, DamagedStoreIsReportedAndReplaced) {
  // The cases run from broken syntax to well-formed JSON with wrong content, such as a missing or
  // unknown format, or 4294967296, which is 2^32 and does not fit an int32_t.
  const std::vector<std::string> damaged = {
      "",
      "{\"format\":1,\"entries\":{\"a\":{\"type\":\"int\",\"val",  // cut short
      "not json at all",
      "[1,2,3]",
      "{\"entries\":{}}",
      "{\"format\":9,\"entries\":{}}",
      "{\"format\":1,\"entries\":{\"a\":{\"type\":\"int\",\"value\":\"seven\"}}}",
      "{\"format\":1,\"entries\":{\"a\":{\"type\":\"int\",\"value\":4294967296}}}",
      "{\"format\":1,\"entries\":{\"a\":{\"type\":\"colour\",\"value\":1}}}",
      std::string("\x00\xff\xfe garbage", 11),
  };
  for (const auto& content : damaged) {
    SCOPED_TRACE(content);
    test::WriteFile(StoreFile(), content);
    Preferences::Reload();
    // Capturing can begin after Reload because the file is read, and the warning logged, only at
    // the HasKey below.
    LogCapture log;
    EXPECT_FALSE(Preferences::HasKey("a"));
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "is damaged")) << ::testing::PrintToString(log.Texts());

    // The replacement is a sound (empty) store that takes new values.
    Preferences::SetInt("a", 5);
    Preferences::Reload();
    LogCapture after;
    EXPECT_EQ(Preferences::GetInt("a"), 5);
    EXPECT_FALSE(after.Contains(LogLevel::Warning, "damaged"));
  }
}

// Unlike the test above, nothing is set between the two loads, so a silent second load shows that
// loading alone replaced the file.
TEST_F(PreferencesTest, ABrokenStoreWithoutRepairIsStillReplacedAtOnce) {
  test::WriteFile(StoreFile(), "{{{");
  Preferences::Reload();
  LogCapture log;
  EXPECT_EQ(Preferences::GetInt("x"), 0);  // first use loads
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "is damaged"));
  Preferences::Reload();
  LogCapture second;
  EXPECT_EQ(Preferences::GetInt("x"), 0);
  EXPECT_FALSE(second.Contains("damaged"));
}

// The number in front ties a text to its step. Payload(24) has 888 repeats (5331 bytes) and
// Payload(25) only 25 (153 bytes), so short texts also follow long ones.
std::string Payload(int32_t n) {
  // Varying sizes, so a torn write could not pass for a whole one.
  std::string s = std::to_string(n) + ":";
  for (int i = 0; i < (n * 37) % 900; ++i) s += "数据";
  return s;
}

// Says on progressFd (without waiting for the reader) each time it has stored a new "n".
[[noreturn]] void WriterLoop(int progressFd) {
  // The forked child inherits the parent's values in memory; counting must go on from what is on
  // disk.
  Preferences::Reload();
  int32_t n = Preferences::GetInt("n");
  // Keeps "half" at most one step behind. If a kill left n = 5 with half = 2.0, the next writer
  // would otherwise store n = 6 beside 2.0, while the test accepts only 3.0 or 2.5.
  if (n > 0) Preferences::SetFloat("half", static_cast<float>(n) / 2.0f);  // finish a cut-off step
  for (;;) {
    ++n;
    Preferences::SetString("text", Payload(n));
    Preferences::SetInt("n", n);
    // The parent reads a single byte, so the pipe may fill up; the write then fails at once and
    // the loop goes on, which is why the result is ignored.
    [[maybe_unused]] ssize_t said = ::write(progressFd, "n", 1);
    Preferences::SetFloat("half", static_cast<float>(n) / 2.0f);
  }
}

TEST_F(PreferencesTest, AWriterKilledAtRandomMomentsAlwaysLeavesAValidOldOrNewStore) {
  std::mt19937 rng(test::TestSeed());
  std::uniform_int_distribution<int> pause(0, 20);
  int32_t last = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int progress[2];
    ASSERT_EQ(::pipe2(progress, O_CLOEXEC), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::fcntl(progress[1], F_SETFL, O_NONBLOCK);
      // Does not return, so the child can never run on into the parent's checks.
      WriterLoop(progress[1]);
    }
    ::close(progress[1]);
    // However slow the machine, each round kills a writer that has stored at least one step.
    char said = 0;
    // The parent has closed its own write end, so a child that died before its first byte gives 0
    // here instead of blocking forever.
    ASSERT_EQ(::read(progress[0], &said, 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
    kill(pid, SIGKILL);
    ::close(progress[0]);
    int status = 0;
    // The child must be gone before the store is read, or it could still be changing it.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));

    LogCapture log;
    Preferences::Reload();
    int32_t n = Preferences::GetInt("n");
    ASSERT_FALSE(log.Contains("damaged")) << "round " << round;
    // A store that had lost its content would give the default 0 and fail here once a round has
    // stored something.
    ASSERT_GE(n, last);
    // "text" is written before "n", "half" after it.
    if (Preferences::HasKey("text")) {
      std::string text = Preferences::GetString("text");
      ASSERT_TRUE(text == Payload(n) || text == Payload(n + 1)) << n << " vs " << text.substr(0, 12);
    }
    if (Preferences::HasKey("half")) {
      float half = Preferences::GetFloat("half");
      // Exact comparison works because halving a small integer loses nothing in a float.
      ASSERT_TRUE(half == static_cast<float>(n) / 2.0f || half == static_cast<float>(n - 1) / 2.0f) << n << " " << half;
    }
    last = n;
  }
  EXPECT_GT(last, 0);
  // Temporaries of interrupted writes are cleared by the next load.
  for (auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename(), Preferences::kFileName) << e.path();
}

}  // namespace
}  // namespace ferry::platform
