#include "platform/log.h"

#include <algorithm>
#include <atomic>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#ifdef __ANDROID__
#include <spdlog/sinks/android_sink.h>
#endif

namespace ferry::platform {
namespace {

struct LogState {
  std::mutex mutex;
  std::vector<LogCapture*> captures;
  std::atomic<bool> console{true};
  std::shared_ptr<spdlog::logger> logger;

  LogState() {
#ifdef __ANDROID__
    auto sink = std::make_shared<spdlog::sinks::android_sink_mt>("ferry");
#else
    auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
#endif
    logger = std::make_shared<spdlog::logger>("ferry", sink);
    logger->set_pattern("%^%L%$ %v");
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::info);
  }
};

LogState& State() {
  static LogState* state = new LogState();  // outlives static destructors of other modules
  return *state;
}

spdlog::level::level_enum ToSpd(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return spdlog::level::info;
    case LogLevel::Warning: return spdlog::level::warn;
    case LogLevel::Error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

}  // namespace

namespace Log {
void Write(LogLevel level, std::string_view message) {
  LogState& s = State();
  {
    std::lock_guard lock(s.mutex);
    for (LogCapture* c : s.captures) c->Append(level, message);
  }
  if (s.console.load(std::memory_order_relaxed)) s.logger->log(ToSpd(level), message);
}
void Info(std::string_view message) { Write(LogLevel::Info, message); }
void Warning(std::string_view message) { Write(LogLevel::Warning, message); }
void Error(std::string_view message) { Write(LogLevel::Error, message); }
void SetConsoleEnabled(bool enabled) { State().console = enabled; }
}  // namespace Log

LogCapture::LogCapture() {
  std::lock_guard lock(State().mutex);
  State().captures.push_back(this);
}

LogCapture::~LogCapture() {
  std::lock_guard lock(State().mutex);
  auto& v = State().captures;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void LogCapture::Append(LogLevel level, std::string_view text) {
  std::lock_guard lock(mutex_);
  lines_.push_back({level, std::string(text)});
}

std::vector<LogLine> LogCapture::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> LogCapture::Texts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(lines_.size());
  for (const auto& l : lines_) out.push_back(l.text);
  return out;
}

bool LogCapture::Contains(std::string_view fragment) const { return Count(fragment) > 0; }

bool LogCapture::Contains(LogLevel level, std::string_view fragment) const {
  std::lock_guard lock(mutex_);
  return std::any_of(lines_.begin(), lines_.end(), [&](const LogLine& l) {
    return l.level == level && l.text.find(fragment) != std::string::npos;
  });
}

size_t LogCapture::Count(std::string_view fragment) const {
  std::lock_guard lock(mutex_);
  return std::count_if(lines_.begin(), lines_.end(),
                       [&](const LogLine& l) { return l.text.find(fragment) != std::string::npos; });
}

void LogCapture::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace ferry::platform
