#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ferry/platform/log.h"

namespace ferry::platform {
namespace {

TEST(LogTest, LinesFromSeveralThreadsArriveWholeAndOnce) {
  Log::SetConsoleEnabled(false);
  LogCapture capture;
  constexpr int kThreads = 8;
  constexpr int kLines = 400;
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
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  std::set<std::string> seen;
  std::vector<int> nextPerThread(kThreads, 0);
  for (const auto& l : lines) {
    ASSERT_TRUE(seen.insert(l.text).second) << "duplicate: " << l.text;
    int t = -1, n = -1;
    ASSERT_EQ(std::sscanf(l.text.c_str(), "t%d n%d ", &t, &n), 2) << l.text;
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(l.text, 't' + std::to_string(t) + " n" + std::to_string(n) + " " + payload);
    EXPECT_EQ(n, nextPerThread[t]++) << "one thread's lines keep their order";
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
  Log::SetConsoleSinkForTesting([&](LogLevel level, std::string_view text) {
    std::lock_guard lock(mutex);
    seen.push_back({std::this_thread::get_id(), level, std::string(text)});
  });
  const std::string large = "answer " + std::string(Log::kLargeLineBytes, 'x');
  const std::vector<std::pair<LogLevel, std::string>> logged{
      {LogLevel::Info, "before"}, {LogLevel::Info, large},   {LogLevel::Warning, "right after"},
      {LogLevel::Error, large + "2"}, {LogLevel::Info, "last"}};
  for (const auto& [level, text] : logged) Log::Write(level, text);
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
  EXPECT_NE(seen[1].thread, std::this_thread::get_id()) << "the caller never writes a large line itself";
}

}  // namespace
}  // namespace ferry::platform
