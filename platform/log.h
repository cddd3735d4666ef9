#pragma once
// The engine log: debug, information, warning and error lines, one per message, no timestamps.
// Safe from any thread. Tests attach a LogCapture to read what was logged.
//
// Captures see every line at once. The console gets lines in the order they were logged, but a
// large line (a server's whole answer) is written by the log's own thread, and so is every line
// after it until that thread has caught up: the caller never waits for the console.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ferry::platform {

enum class LogLevel { Debug, Info, Warning, Error };

namespace Log {
void Debug(std::string_view message);
void Info(std::string_view message);
void Warning(std::string_view message);
void Error(std::string_view message);
void Write(LogLevel level, std::string_view message);
// Writes the pieces as one message, as Write does their concatenation, without joining them
// first: of a piece that runs to megabytes (a server's whole answer) only what the bound keeps
// is copied.
void WriteJoined(LogLevel level, std::initializer_list<std::string_view> pieces);
// Console output can be silenced (tests, benchmarks, a quiet host); captures and the log file
// still see every line.
void SetConsoleEnabled(bool enabled);
// The least level the console shows; Info unless changed. Captures see debug lines regardless.
void SetConsoleLevel(LogLevel level);
// Appends every line, debug ones too, to this file from now on; false, with the reason, when it
// cannot be opened. The file is flushed line by line.
bool OpenLogFile(const std::string& path, std::string* error = nullptr);
// What reaches every output (captures, console, file) is the message made printable: control
// characters (C0 except tab, DEL, C1) are written as "\x1B" or "\u009B", so a name that came
// from a server cannot end a line early or drive the terminal; and a message longer than the
// bound keeps its start up to the bound, followed by " [... N bytes left out]".
inline constexpr size_t kDefaultMaxLineBytes = 64 * 1024;
// 0 takes the default again.
void SetMaxLineBytes(size_t bytes);
size_t MaxLineBytes();
// The text a message becomes in the log under a bound (see above). Dialogs show texts made so
// too, without a bound and keeping their line breaks.
std::string Printable(std::string_view message, size_t maxBytes, bool keepLineBreaks = false);
// Lines at least this long go to the console through the log's thread.
inline constexpr size_t kLargeLineBytes = 16 * 1024;
// Waits until every line logged so far has reached the console. Runs by itself at exit; quit and
// crash paths call it too.
void Flush();
// Where console lines go instead of the standard error stream (a front end that shares the
// terminal with them); empty restores it. Calls never overlap; they may come from any thread.
using ConsoleSink = std::function<void(LogLevel level, std::string_view text)>;
void SetConsoleSink(ConsoleSink sink);
inline void SetConsoleSinkForTesting(ConsoleSink sink) { SetConsoleSink(std::move(sink)); }
// The one-letter level mark that console lines start with ("D", "I", "W", "E").
char LevelMark(LogLevel level);
}  // namespace Log

struct LogLine {
  LogLevel level;
  std::string text;
};

// Records every line logged while it lives. Several captures may be alive at once.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> Lines() const;
  std::vector<std::string> Texts() const;
  bool Contains(std::string_view fragment) const;
  bool Contains(LogLevel level, std::string_view fragment) const;
  size_t Count(std::string_view fragment) const;
  void Clear();
  // The lines so far, handed over without copying them; the capture starts empty again.
  std::vector<LogLine> Take();

  void Append(LogLevel level, std::string_view text);  // called by the log

 private:
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

}  // namespace ferry::platform
