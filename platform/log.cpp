#include "ferry/platform/log.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>
#include <utility>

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
  std::atomic<int> consoleLevel{static_cast<int>(LogLevel::Info)};
  std::atomic<bool> hasFile{false};
  std::atomic<size_t> maxLineBytes{Log::kDefaultMaxLineBytes};
  std::shared_ptr<spdlog::logger> logger;

  // The console's order: a line goes straight out only while nothing waits for the log's thread.
  std::mutex consoleMutex;
  std::condition_variable wake, drained;
  std::deque<LogLine> queue;
  size_t pending = 0;  // queued or being written
  bool writerStarted = false;
  Log::ConsoleSink sink;
  std::shared_ptr<std::FILE> file;

  LogState() {
#ifdef __ANDROID__
    // logcat: __android_log_write under the tag "ferry"; the level is the line's priority there,
    // so the text goes as it was logged.
    auto sink = std::make_shared<spdlog::sinks::android_sink_mt>("ferry", /*use_raw_msg=*/true);
#else
    auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
#endif
    logger = std::make_shared<spdlog::logger>("ferry", sink);
    logger->set_pattern("%^%L%$ %v");
    logger->set_level(spdlog::level::trace);  // the log filters by itself
    logger->flush_on(spdlog::level::info);
  }
};

LogState& State() {
  static LogState* state = new LogState();  // outlives static destructors of other modules
  return *state;
}

spdlog::level::level_enum ToSpd(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return spdlog::level::debug;
    case LogLevel::Info: return spdlog::level::info;
    case LogLevel::Warning: return spdlog::level::warn;
    case LogLevel::Error: return spdlog::level::err;
  }
  // Reached only by a value outside the enumeration, which is then treated as information.
  return spdlog::level::info;
}

bool ToConsole(const LogState& s, LogLevel level) {
  return s.console.load(std::memory_order_relaxed) &&
         static_cast<int>(level) >= s.consoleLevel.load(std::memory_order_relaxed);
}

// Where one line goes, copied under the console lock so that the log's thread writes without it.
struct Outputs {
  Log::ConsoleSink sink;
  std::shared_ptr<std::FILE> file;
};

// Writes one line to the file, whatever its level, and then to the console if the settings allow
// it. The settings are read here, so for a queued line those in force at writing time count, not
// those at logging time.
void Emit(LogState& s, const Outputs& to, LogLevel level, std::string_view text) {
  if (to.file) {
    // The explicit length is needed because a string_view need not end in a zero byte.
    std::fprintf(to.file.get(), "%c %.*s\n", Log::LevelMark(level), static_cast<int>(text.size()), text.data());
    std::fflush(to.file.get());
  }
  if (!ToConsole(s, level)) return;
  if (to.sink) {
    to.sink(level, text);
  } else {
    s.logger->log(ToSpd(level), text);
  }
}

void RunWriter(LogState& s) {
  std::unique_lock lock(s.consoleMutex);
  for (;;) {
    s.wake.wait(lock, [&] { return !s.queue.empty(); });
    // Taking the line off the queue leaves pending unchanged, so Write still sees work outstanding
    // and cannot overtake the line being written.
    LogLine line = std::move(s.queue.front());
    s.queue.pop_front();
    // The copied shared_ptr keeps the file open during the write even if OpenLogFile replaces it
    // meanwhile.
    Outputs to{s.sink, s.file};
    lock.unlock();
    try {
      Emit(s, to, line.level, line.text);
    } catch (...) {
      // a console that cannot take a line loses that line, not the ones after it
    }
    lock.lock();
    // Counted down only after the write, failed or not; otherwise Flush could return early, or
    // wait forever after an exception.
    if (--s.pending == 0) s.drained.notify_all();
  }
}

// Bytes of the UTF-8 sequence that starts at text[i], or 0 when none starts there; C1 controls
// are reported through *c1.
size_t SequenceLength(std::string_view text, size_t i, bool* c1) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (n == 0 || lead > 0xF4 || i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  *c1 = n == 2 && lead == 0xC2 && byte(i + 1) < 0xA0;
  return n;
}

bool NeedsWork(std::string_view message, size_t maxBytes) {
  if (message.size() > maxBytes) return true;
  for (size_t i = 0; i < message.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(message[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F || c == 0xC2) return true;
  }
  return false;
}


// Printable, for a message of which only the start is at hand: leftOver more bytes follow it.
std::string PrintableStart(std::string_view message, size_t maxBytes, bool keepLineBreaks, size_t leftOver) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(std::min(message.size(), maxBytes) + 32);
  size_t i = 0;
  while (i < message.size()) {
    unsigned char c = static_cast<unsigned char>(message[i]);
    char piece[8];
    size_t pieceSize = 0, used = 1;
    bool c1 = false;
    if (((c < 0x20 && c != '\t') || c == 0x7F) && !(keepLineBreaks && c == '\n')) {
      piece[0] = '\\', piece[1] = 'x', piece[2] = kHex[c >> 4], piece[3] = kHex[c & 15];
      pieceSize = 4;
    } else if (c < 0x80) {
      piece[0] = static_cast<char>(c);
      pieceSize = 1;
    } else if (size_t n = SequenceLength(message, i, &c1); n > 0) {
      used = n;
      if (c1) {
        unsigned char v = static_cast<unsigned char>(message[i + 1]);
        std::memcpy(piece, "\\u00", 4);
        piece[4] = kHex[v >> 4], piece[5] = kHex[v & 15];
        pieceSize = 6;
      } else {
        std::memcpy(piece, message.data() + i, n);
        pieceSize = n;
      }
    } else {
      piece[0] = static_cast<char>(c);  // not UTF-8: passed on as it came, a byte at a time
      pieceSize = 1;
    }
    if (out.size() + pieceSize > maxBytes) break;
    out.append(piece, pieceSize);
    i += used;
  }
  if (i < message.size() || leftOver > 0) out += " [... " + std::to_string(message.size() - i + leftOver) + " bytes left out]";
  return out;
}

void WriteMessage(LogLevel level, std::string_view original, size_t leftOver);

}  // namespace

namespace Log {
std::string Printable(std::string_view message, size_t maxBytes, bool keepLineBreaks) {
  return PrintableStart(message, maxBytes, keepLineBreaks, 0);
}
void SetMaxLineBytes(size_t bytes) { State().maxLineBytes = bytes == 0 ? kDefaultMaxLineBytes : bytes; }
size_t MaxLineBytes() { return State().maxLineBytes.load(std::memory_order_relaxed); }
void Write(LogLevel level, std::string_view original) { WriteMessage(level, original, 0); }
void WriteJoined(LogLevel level, std::initializer_list<std::string_view> pieces) {
  size_t total = 0;
  for (std::string_view p : pieces) total += p.size();
  // The cut never takes more than the bound of the message, and looks at most one character
  // (4 bytes) past where it stops: what lies beyond is only counted.
  const size_t keep = std::min(total, MaxLineBytes() + 8);
  std::string start;
  start.reserve(keep);
  for (std::string_view p : pieces) start.append(p.substr(0, keep - start.size()));
  WriteMessage(level, start, total - keep);
}
}  // namespace Log

namespace {
void WriteMessage(LogLevel level, std::string_view original, size_t leftOver) {
  LogState& s = State();
  std::string made;
  std::string_view message = original;
  if (size_t bound = s.maxLineBytes.load(std::memory_order_relaxed); leftOver > 0 || NeedsWork(original, bound)) {
    made = PrintableStart(original, bound, false, leftOver);
    message = made;
  }
  {
    std::lock_guard lock(s.mutex);
    for (LogCapture* c : s.captures) c->Append(level, message);
  }
  if (!ToConsole(s, level) && !s.hasFile.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(s.consoleMutex);
  if (s.pending == 0 && message.size() < Log::kLargeLineBytes) {
    Emit(s, Outputs{s.sink, s.file}, level, message);
    return;
  }
  if (!s.writerStarted) {
    s.writerStarted = true;
    // Detached: the state outlives every other static, and Flush at exit empties the queue.
    std::thread([&s] { RunWriter(s); }).detach();
    std::atexit([] { Log::Flush(); });
  }
  s.queue.push_back({level, made.empty() ? std::string(message) : std::move(made)});
  ++s.pending;
  s.wake.notify_one();
}
}  // namespace

namespace Log {
void Flush() {
  LogState& s = State();
  std::unique_lock lock(s.consoleMutex);
  s.drained.wait(lock, [&] { return s.pending == 0; });
}
void SetConsoleSink(ConsoleSink sink) {
  Flush();
  LogState& s = State();
  std::lock_guard lock(s.consoleMutex);
  s.sink = std::move(sink);
}
bool OpenLogFile(const std::string& path, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "a");
  if (!f) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  Flush();
  LogState& s = State();
  std::lock_guard lock(s.consoleMutex);
  s.file.reset(f, [](std::FILE* file) { std::fclose(file); });
  s.hasFile = true;
  return true;
}
char LevelMark(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return 'D';
    case LogLevel::Info: return 'I';
    case LogLevel::Warning: return 'W';
    case LogLevel::Error: return 'E';
  }
  return 'I';
}
void Debug(std::string_view message) { Write(LogLevel::Debug, message); }
void Info(std::string_view message) { Write(LogLevel::Info, message); }
void Warning(std::string_view message) { Write(LogLevel::Warning, message); }
void Error(std::string_view message) { Write(LogLevel::Error, message); }
void SetConsoleEnabled(bool enabled) { State().console = enabled; }
void SetConsoleLevel(LogLevel level) { State().consoleLevel = static_cast<int>(level); }
}  // namespace Log

LogCapture::LogCapture() {
  std::lock_guard lock(State().mutex);
  State().captures.push_back(this);
}

LogCapture::~LogCapture() {
  // Waits for a Write that is still handing out a line; afterwards no thread can reach this
  // capture through the list.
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

// Takes no lock itself because Count does, and the mutex is not recursive. An empty fragment
// matches every line, so it tells whether anything was captured.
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

std::vector<LogLine> LogCapture::Take() {
  std::lock_guard lock(mutex_);
  // Swapping under the lock means a line logged meanwhile lands either in the returned list or in
  // the fresh one, never in both.
  return std::exchange(lines_, {});
}

}  // namespace ferry::platform
