#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"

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
        std::string line = "t" + std::to_string(t) + " n" + std::to_string(i) + " " + payload;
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
    EXPECT_EQ(l.text, "t" + std::to_string(t) + " n" + std::to_string(n) + " " + payload);
    EXPECT_EQ(n, nextPerThread[t]++) << "one thread's lines keep their order";
    EXPECT_EQ(l.level, n % 3 == 0 ? LogLevel::Info : n % 3 == 1 ? LogLevel::Warning : LogLevel::Error);
  }
}

}  // namespace
}  // namespace ferry::platform
