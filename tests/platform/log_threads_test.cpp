/*
 * Checks the log's promises by writing lines and comparing what reaches a LogCapture and a console
 * sink installed for the test. The first two tests cover threading: whole, unduplicated lines from
 * many callers, and large lines handed to the log's own thread. The rest go through LogOnce, which
 * sends one message and returns both outputs, to check cutting and escaping. Console switch, sink
 * and line bound belong to the log as a whole, so each test that installs a sink or changes the
 * bound has to put it back.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/log.h"

namespace ferry::platform {
namespace {

// The settings, or nothing with the error's text in *error.
std::optional<ferry::platform::DeploymentSettings> ParseOr(std::string_view text, std::string* error) {
  auto s = ferry::platform::DeploymentSettings::Parse(text);
  if (!s) {
    *error = s.error().text;
    return std::nullopt;
  }
  return std::move(*s);
}

TEST(LogTest, LinesFromSeveralThreadsArriveWholeAndOnce) {
  Log::SetConsoleEnabled(false);
  LogCapture capture;
  constexpr int kThreads = 8;
  constexpr int kLines = 400;
  // Multi-byte characters plus a long run of '#' make a torn or interleaved line fail the full
  // comparison below.
  const std::string payload = "[下载] 解压完成 " + std::string(100, '#');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &payload] {
      for (int i = 0; i < kLines; ++i) {
        std::string line = 't' + std::to_string(t) + " n" + std::to_string(i) + " " + payload;
        if (i % 3 == 0) Log::Info(line);
        else if (i % 3 == 1) Log::Warning(line);
        else Log::Error(line);
      }
    });
  }
  for (auto& th : threads) th.join();

  auto lines = capture.Lines();
  // 8 threads of 400 lines give 3200. With the count, the uniqueness check and the per-thread
  // sequence together, a lost, repeated or reordered line shows up.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  std::set<std::string> seen;
  std::vector<int> nextPerThread(kThreads, 0);
  for (const auto& l : lines) {
    ASSERT_TRUE(seen.insert(l.text).second) << "duplicate: " << l.text;
    int t = -1, n = -1;
    ASSERT_EQ(std::sscanf(l.text.c_str(), "t%d n%d ", &t, &n), 2) << l.text;
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(l.text, 't' + std::to_string(t) + " n" + std::to_string(n) + " " + payload);
    // Each thread's next expected number starts at 0 and advances per line seen; lines of
    // different threads may mix freely.
    EXPECT_EQ(n, nextPerThread[t]++) << "one thread's lines keep their order";
    // The level is worked out again from the number in the line, as the writer chose it: n 0 is
    // Info, 1 Warning, 2 Error, 3 Info again.
    EXPECT_EQ(l.level, n % 3 == 0 ? LogLevel::Info : n % 3 == 1 ? LogLevel::Warning : LogLevel::Error);
  }
}

TEST(LogTest, LargeLinesReachTheConsoleFromTheLogsThreadInOrder) {
  struct Seen {
    std::thread::id thread;
    LogLevel level;
    std::string text;
  };
  std::mutex mutex;
  std::vector<Seen> seen;
  Log::SetConsoleEnabled(true);
  // The sink runs on the calling thread for some lines and on the log's thread for others, so the
  // list it fills needs the mutex.
  Log::SetConsoleSinkForTesting([&](LogLevel level, std::string_view text) {
    std::lock_guard lock(mutex);
    seen.push_back({std::this_thread::get_id(), level, std::string(text)});
  });
  const std::string large = "answer " + std::string(Log::kLargeLineBytes, 'x');
  const std::vector<std::pair<LogLevel, std::string>> logged{
      {LogLevel::Info, "before"}, {LogLevel::Info, large},   {LogLevel::Warning, "right after"},
      {LogLevel::Error, large + "2"}, {LogLevel::Info, "last"}};
  for (const auto& [level, text] : logged) Log::Write(level, text);
  // Large lines are written by another thread, so the queue has to drain before the sink goes; the
  // sink refers to locals of this test and must not outlive them.
  Log::Flush();
  Log::SetConsoleSinkForTesting(nullptr);
  Log::SetConsoleEnabled(false);

  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), logged.size());
  for (size_t i = 0; i < logged.size(); ++i) {
    EXPECT_EQ(seen[i].level, logged[i].first) << i;
    EXPECT_EQ(seen[i].text, logged[i].second) << i;
  }
  EXPECT_EQ(seen[0].thread, std::this_thread::get_id()) << "a short line with nothing queued goes out at once";
  // The thread of "right after" is left unchecked, since it depends on whether the large line
  // before it is still queued; only its place in the order is fixed.
  EXPECT_NE(seen[1].thread, std::this_thread::get_id()) << "the caller never writes a large line itself";
}

// What one line became for the captures and for the console.
struct Outputs {
  std::string captured, console;
};

// joined: the message goes through WriteJoined in three pieces.
Outputs LogOnce(LogLevel level, const std::string& message, bool joined = false) {
  std::mutex mutex;
  // Stays in place if the sink is never called, which tells a missing line from an empty one.
  std::string console = "(none)";
  Log::SetConsoleEnabled(true);
  Log::SetConsoleSinkForTesting([&](LogLevel, std::string_view text) {
    std::lock_guard lock(mutex);
    console = std::string(text);
  });
  LogCapture capture;
  if (joined) {
    const std::string_view m = message;
    // The last piece takes the remainder: 16 bytes split as 5, 5 and 6.
    Log::WriteJoined(level, {m.substr(0, m.size() / 3), m.substr(m.size() / 3, m.size() / 3), m.substr(m.size() / 3 * 2)});
  } else {
    Log::Write(level, message);
  }
  Log::Flush();
  Log::SetConsoleSinkForTesting(nullptr);
  Log::SetConsoleEnabled(false);
  auto lines = capture.Lines();
  std::lock_guard lock(mutex);
  return {lines.empty() ? "(none)" : lines.back().text, console};
}

class LogOutputTest : public ::testing::Test {
 protected:
  // Zero restores the default bound, even when an assertion ended the test early, so later tests
  // don't inherit a tiny one.
  void TearDown() override { Log::SetMaxLineBytes(0); }
};

// Tests that a line longer than the bound keeps its start up to the bound, never cutting a
// character or an escape in two, and ends with how many bytes were left out, on every output;
// and that a line written in pieces comes out as their concatenation would.
TEST_F(LogOutputTest, LongLinesAreCutAtTheBoundWithANoteOfWhatWasLeftOut) {
  const std::string big(Log::kDefaultMaxLineBytes, 'x');
  struct Case {
    size_t bound;  // 0: the default
    std::string message, shown;
  };
  // The bound applies to the escaped text, the note counts original bytes, and the note itself
  // comes on top of the bound. With bound 10, "abcdefgh\x01z" has only 10 bytes, but the
  // four-character escape would reach 12, so 8 are kept and 2 reported.
  for (const Case& c : std::vector<Case>{
           {0, big, big},
           {0, big + "yz", big + " [... 2 bytes left out]"},
           {0, "[HotUpdate] " + std::string(3 * 1024 * 1024, 'a'),
            "[HotUpdate] " + std::string(Log::kDefaultMaxLineBytes - 12, 'a') + " [... " +
                std::to_string(3 * 1024 * 1024 - (Log::kDefaultMaxLineBytes - 12)) + " bytes left out]"},
           {10, "0123456789", "0123456789"},
           {10, "0123456789abcdef", "0123456789 [... 6 bytes left out]"},
           {10, "12345678中文", "12345678 [... 6 bytes left out]"},
           {10, "abcdefgh\x01z", "abcdefgh [... 2 bytes left out]"},
           {10, "0123456789abcdefghij\x01", "0123456789 [... 11 bytes left out]"},
           {10, "ab\x01", "ab\\x01"},
       }) {
    for (bool joined : {false, true}) {
      SCOPED_TRACE(std::to_string(c.bound) + (joined ? " joined " : " ") + c.message.substr(0, 40));
      Log::SetMaxLineBytes(c.bound);
      Outputs out = LogOnce(LogLevel::Info, c.message, joined);
      EXPECT_EQ(out.captured, c.shown);
      EXPECT_EQ(out.console, c.shown);
    }
  }
  // The deployment settings set the bound.
  auto settings = DeploymentSettings::Parse(R"({"maxLogLineBytes": 12})");
  ASSERT_TRUE(settings);
  InstallDeploymentSettings(*settings);
  // The tag takes 6 of the 12 bytes, leaving room for "012345" and dropping 4.
  EXPECT_EQ(LogOnce(LogLevel::Warning, "[Zip] 0123456789").captured, "[Zip] 012345 [... 4 bytes left out]");
  InstallDeploymentSettings(DeploymentSettings{});
  EXPECT_EQ(Log::MaxLineBytes(), Log::kDefaultMaxLineBytes);
  std::string error;
  // Zero is refused as a setting, though SetMaxLineBytes takes it to mean the default, and the
  // error must name the key.
  EXPECT_FALSE(ParseOr(R"({"maxLogLineBytes": 0})", &error));
  EXPECT_NE(error.find("maxLogLineBytes"), std::string::npos) << error;
}

// Tests that control characters, such as a NUL or a terminal escape in an asset name from a
// server, are written as escapes on every output, and that other text passes unchanged.
TEST_F(LogOutputTest, ControlCharactersAreWrittenAsEscapes) {
  using namespace std::string_literals;
  struct Case {
    std::string message, shown;
  };
  // The s suffix keeps the text after the embedded NUL. The C1 literal is split because "31" would
  // otherwise be read as more hex digits of \x9b.
  for (const Case& c : std::vector<Case>{
           {"[下载] Tex\0ture"s, "[下载] Tex\\x00ture"},
           {"\x1b[2J\x1b]0;title\x07 end", "\\x1B[2J\\x1B]0;title\\x07 end"},
           {"one\ntwo\r\n", "one\\x0Atwo\\x0D\\x0A"},
           {"del\x7f and C1 \xc2\x9b" "31m", "del\\x7F and C1 \\u009B31m"},
           {"tab\tstays, 中文 é ü stay", "tab\tstays, 中文 é ü stay"},
           {"not UTF-8 \xff\xfe passes", "not UTF-8 \xff\xfe passes"},
       }) {
    SCOPED_TRACE(c.shown);
    Outputs out = LogOnce(LogLevel::Error, c.message);
    EXPECT_EQ(out.captured, c.shown);
    EXPECT_EQ(out.console, c.shown);
  }
}

}  // namespace
}  // namespace ferry::platform
