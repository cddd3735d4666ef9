/*
 * Prints launcher events to a terminal and sends key presses or a fixed answer back to the open
 * dialog. Events come either from a host calling the listener methods or from Tick, which polls
 * the launcher's state through watch_. Ordinary lines go through Print, which wipes the progress
 * bar first; DrawProgress composes the bar and DrawBarLocked puts it on screen. The terminal_
 * mutex keeps log lines from other threads from mixing with either, and it is not recursive, so
 * code holding it must not call Print or write to the log.
 */
#include "ferry/ui/terminal_front_end.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "ferry/platform/log.h"

namespace Framework::Inner {

using namespace ferry::platform;

namespace {

// Columns a code point takes on a terminal: two for the wide East Asian blocks the launcher's
// texts use, one otherwise.
int CodePointColumns(char32_t c) {
  // Both ends of a range count. The one ending at 0xFF60 stops before the halfwidth katakana,
  // which take one column.
  auto in = [c](char32_t low, char32_t high) { return c >= low && c <= high; };
  return in(0x1100, 0x115F) || in(0x2E80, 0xA4CF) || in(0xAC00, 0xD7A3) || in(0xF900, 0xFAFF) ||
                 in(0xFE30, 0xFE4F) || in(0xFF00, 0xFF60) || in(0xFFE0, 0xFFE6) || in(0x20000, 0x3FFFD)
             ? 2
             : 1;
}

}  // namespace

TerminalFrontEnd::TerminalFrontEnd(DialogAnswer answer, std::FILE* out, int inputFd)
    : answer_(answer), out_(out), inputFd_(inputFd), tty_(isatty(fileno(out)) != 0) {}

// The sink captured this, so it has to be removed before the object is gone.
TerminalFrontEnd::~TerminalFrontEnd() {
  if (sharesLog_) Log::SetConsoleSink({});
}

void TerminalFrontEnd::ShareTerminalWithLog(std::FILE* logOut) {
  if (!tty_ || !isatty(fileno(logOut)) || sharesLog_) return;
  sharesLog_ = true;
  Log::SetConsoleSink([this, logOut](LogLevel level, std::string_view text) {
    std::lock_guard lock(terminal_);
    if (progressDrawn_) {
      // Flushed before the log line is written: the two streams have separate buffers, and the
      // erase could otherwise arrive after the text it should precede.
      std::fputs("\r\033[K", out_);
      std::fflush(out_);
    }
    std::fprintf(logOut, "%c %.*s\n", Log::LevelMark(level), static_cast<int>(text.size()), text.data());
    std::fflush(logOut);
    if (progressDrawn_) DrawBarLocked();
  });
}

int TerminalFrontEnd::Columns(std::FILE* out) {
  winsize ws{};
  if (ioctl(fileno(out), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  // The whole value must be a number from 1 to 9999; "80x" is passed over and 80 columns are
  // assumed.
  if (const char* columns = std::getenv("COLUMNS")) {
    char* end = nullptr;
    long n = std::strtol(columns, &end, 10);
    if (end != columns && *end == '\0' && n > 0 && n < 10000) return static_cast<int>(n);
  }
  return 80;
}

// Cuts between code points, never inside one. "ab确认" in 5 columns gives "ab确": 1 + 1 + 2 = 4, and
// the next character would make 6. A byte that starts no sequence, or a sequence cut off by the
// end of the text, is taken as single bytes of one column each.
std::string TerminalFrontEnd::FitToColumns(const std::string& text, int columns) {
  int used = 0;
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (i + length > text.size()) length = 1;
    // The mask keeps the lead byte's payload: for three bytes 0x7F >> 3 is 0x0F, so E7 A1 AE
    // becomes 0x786E.
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    int w = CodePointColumns(c);
    if (used + w > columns) break;
    used += w;
    i += length;
  }
  return text.substr(0, i);
}

// Keeps lastDialog_ and the log sink. A percent_ of -1 matches no real percentage, so the next
// loading event always counts as a change.
void TerminalFrontEnd::Reset() {
  {
    std::lock_guard lock(terminal_);
    progressDrawn_ = false;
    bar_.clear();
  }
  watch_.Reset();
  reply_ = nullptr;
  buttons_.clear();
  failure_.clear();
  quitChoice_.reset();
  loading_.clear();
  percent_ = -1;
}

// The bar stays off the screen until DrawProgress sees a new percentage or line.
void TerminalFrontEnd::Print(const std::string& line) {
  std::lock_guard lock(terminal_);
  if (progressDrawn_ && tty_) std::fputs("\r\033[K", out_);
  progressDrawn_ = false;
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

// The caller holds terminal_. The line must fit in one row, because the carriage return and erase
// reach only the row the cursor is on.
void TerminalFrontEnd::DrawBarLocked() {
  // One column is left free: a line that fills the last one wraps on some terminals.
  std::string line = "\r\033[K" + FitToColumns(bar_, std::max(1, Columns(out_) - 1));
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
  progressDrawn_ = true;
}

void TerminalFrontEnd::DrawProgress(float fill, const std::string& loading) {
  int percent = static_cast<int>(fill * 100 + 0.5f);
  bool textChanged = loading != loading_;
  if (percent == percent_ && !textChanged) return;
  percent_ = percent;
  loading_ = loading;
  if (!tty_) {
    // Off a terminal, a growing percentage alone prints nothing; a line appears only when the text
    // changes.
    if (textChanged && !loading.empty()) Print('[' + std::to_string(percent) + "%] " + loading);
    return;
  }
  std::lock_guard lock(terminal_);
  // On 80 columns the width is 26, so 50 percent draws 13 '#' and 13 '.'. The fill has to stay
  // within 0 to 1, or the count of dots would fall below zero.
  int width = std::clamp(Columns(out_) / 3, 5, 30);
  int filled = percent * width / 100;
  bar_.assign(1, '[').append(filled, '#').append(width - filled, '.').append("] ");
  bar_.append(std::to_string(percent)).append("% ").append(loading);
  DrawBarLocked();
}

std::optional<char> TerminalFrontEnd::PollKey() {
  if (inputFd_ < 0) return std::nullopt;
  pollfd p{inputFd_, POLLIN, 0};
  // A timeout of 0 makes poll return at once, so the frame loop does not wait for a key.
  if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return std::nullopt;
  char c = 0;
  if (read(inputFd_, &c, 1) != 1) {
    inputFd_ = -1;  // input closed: nobody will answer
    return std::nullopt;
  }
  return c;
}

void TerminalFrontEnd::OnPlayer(const std::string& puid) { Print("player: " + puid); }

void TerminalFrontEnd::OnStep(const StepEvent& step) { Print(step.text); }

void TerminalFrontEnd::OnLoading(const LoadingEvent& loading) { DrawProgress(loading.fill, loading.line); }

void TerminalFrontEnd::OnFlashHint(const std::string& text) { Print("(" + text + ")"); }

// Text, buttons and reply are stored before anything else because Answer works from them, and with
// a fixed answer it runs before this method returns.
void TerminalFrontEnd::OnDialog(const DialogEvent& dialog, const DialogReply& reply) {
  lastDialog_ = dialog.text;
  buttons_ = dialog.buttons;
  reply_ = reply;
  std::string prompt = "== " + lastDialog_ + " ==  [1] " + buttons_[0];
  if (buttons_.size() > 1) prompt += "  [2] " + buttons_[1];
  Print(prompt);
  // Waiting for a key that cannot come would hang the launcher for ever.
  if (answer_ == DialogAnswer::Ask && (inputFd_ < 0 || isatty(inputFd_) == 0)) {
    failure_ = "this dialog needs an answer, but standard input is not a terminal: "
               "run with --dialog confirm or --dialog cancel";
    reply_ = nullptr;
    Engine::Get().Quit(kExitNoAnswer);
    return;
  }
  if (answer_ == DialogAnswer::Confirm) Answer('1');
  else if (answer_ == DialogAnswer::Cancel) Answer(buttons_.size() > 1 ? '2' : '1');
}

void TerminalFrontEnd::OnDialogClosed() { reply_ = nullptr; }

void TerminalFrontEnd::OnFrame() {
  if (!reply_ || answer_ != DialogAnswer::Ask) return;
  if (std::optional<char> key = PollKey()) Answer(*key);
}

// Other keys, such as the newline after a typed 1, are ignored and leave the dialog waiting.
void TerminalFrontEnd::Answer(char key) {
  size_t button;
  if (key == '1' || key == 'y') button = 0;
  else if ((key == '2' || key == 'n') && buttons_.size() > 1) button = 1;
  else return;
  Print(std::string("-> ") + (button == 0 ? "confirm" : "cancel"));
  // Reply and texts are taken into locals because the button's action may lead to another dialog
  // or a Reset, which overwrite the members. The quit test follows the reply, as the action is
  // what asks to quit.
  DialogReply reply = std::move(reply_);
  reply_ = nullptr;
  std::string dialogText = lastDialog_;
  std::string buttonText = buttons_[button];
  reply(button);
  if (Engine::Get().QuitRequested()) quitChoice_ = QuitChoice{dialogText, buttonText};
}

// Polling first lets a dialog opened since the last frame take a key in this one.
void TerminalFrontEnd::Tick(double) {
  watch_.Poll(*this);
  OnFrame();
}

}  // namespace Framework::Inner
