// The log as an Android build has it (platform/log.cpp compiled with __ANDROID__): every line goes
// to logcat through __android_log_write, recorded here in place of the system's liblog.

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ferry/platform/log.h"
#include "tests/android/ndk/android/log.h"

namespace {

struct LogcatLine {
  int priority;
  std::string tag;
  std::string text;
  bool operator==(const LogcatLine&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const LogcatLine& l) {
    return os << l.priority << " " << l.tag << ": " << l.text.substr(0, 80);
  }
};

std::mutex logcatMutex;
std::vector<LogcatLine> logcat;

std::vector<LogcatLine> TakeLogcat() {
  ferry::platform::Log::Flush();
  std::lock_guard lock(logcatMutex);
  return std::exchange(logcat, {});
}

}  // namespace

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
  std::lock_guard lock(logcatMutex);
  logcat.push_back({prio, tag, text});
  return 1;
}

namespace ferry::platform {
namespace {

// Tests that each level becomes its logcat priority under the tag "ferry", and that the text
// reaches logcat as it was logged: logcat shows the level itself, so no level letter goes before it.
TEST(AndroidLog, LinesReachLogcatWithTheirPriorityAndTextAsLogged) {
  struct Case {
    LogLevel level;
    std::string text;
    int priority;
  };
  const std::string large(Log::kLargeLineBytes + 10, 'x');  // through the log's own thread
  const Case cases[] = {
      {LogLevel::Info, "[GameEntry]:开始", ANDROID_LOG_INFO},
      {LogLevel::Warning, "[HotUpdate] no answer", ANDROID_LOG_WARN},
      {LogLevel::Error, "[下载] failed: 404", ANDROID_LOG_ERROR},
      {LogLevel::Info, large, ANDROID_LOG_INFO},
      {LogLevel::Info, "after the large line", ANDROID_LOG_INFO},
  };
  TakeLogcat();
  std::vector<LogcatLine> expected;
  for (const auto& c : cases) {
    Log::Write(c.level, c.text);
    expected.push_back({c.priority, "ferry", c.text});
  }
  EXPECT_EQ(TakeLogcat(), expected);
}

}  // namespace
}  // namespace ferry::platform
