// The terminal front-end: screens drawn as lines when not on a terminal, dialogs answered unattended
// or by a key.

#include "ferry/ui/terminal_front_end.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "ferry/platform/log.h"

#include "ferry/launch/launcher_scenes.h"
#include "ferry/platform/application.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "ferry/ui/hot_update_form.h"
#include "ferry/ui/popout_hint_form.h"

namespace ferry::test {
namespace {

using namespace Framework::Inner;

class TerminalFrontEndTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    platform::ApplicationConfig app;
    app.dataPath = dir.str();
    platform::Application::Configure(app);
    out = std::tmpfile();
    BuildLauncherScreens();
  }
  void TearDown() override {
    std::fclose(out);
    EngineTest::TearDown();
  }
  std::string Output() {
    std::fflush(out);
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    return text;
  }

  TempDir dir;
  std::FILE* out = nullptr;
};

TEST_F(TerminalFrontEndTest, UnattendedAnswersPressTheChosenButton) {
  struct Case {
    TerminalFrontEnd::DialogAnswer answer;
    bool withCancel;
    const char* pressed;
  };
  using A = TerminalFrontEnd::DialogAnswer;
  for (const Case& c : std::vector<Case>{{A::Confirm, true, "confirm"}, {A::Cancel, true, "cancel"},
                                         {A::Cancel, false, "confirm"}}) {
    TerminalFrontEnd front(c.answer, out, -1);
    std::string pressed;
    PopoutHintForm::Instance()->Show("Network down", "Retry", "Quit", [&] { pressed = "confirm"; },
                                     [&] { pressed = "cancel"; }, c.withCancel);
    front.Tick(0);
    EXPECT_EQ(pressed, c.pressed);
    EXPECT_EQ(front.lastDialog(), "Network down");
  }
  EXPECT_NE(Output().find("== Network down ==  [1] Retry  [2] Quit"), std::string::npos);
}

// A pseudo-terminal of a known width; writes to master arrive as typed keys on slave.
struct Pty {
  int master = -1, slave = -1;
  explicit Pty(unsigned short columns = 80) {
    winsize ws{};
    ws.ws_col = columns;
    ws.ws_row = 24;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) master = slave = -1;
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  // What the slave side has written so far.
  std::string Drain() const {
    std::string text;
    char buffer[4096];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return text;
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return text;
      text.append(buffer, static_cast<size_t>(n));
    }
  }
};

TEST_F(TerminalFrontEndTest, AKeyAnswersWhenAsked) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  TerminalFrontEnd front(TerminalFrontEnd::DialogAnswer::Ask, out, pty.slave);
  bool confirmed = false;
  PopoutHintForm::Instance()->Show("Go on?", "Yes", "", [&] { confirmed = true; }, nullptr, false);
  front.Tick(0);
  EXPECT_FALSE(confirmed);  // no key yet: the frame goes on
  EXPECT_FALSE(engine().QuitRequested());
  ASSERT_EQ(write(pty.master, "1\n", 2), 2);  // a terminal in line mode hands the key over with Enter
  ASSERT_TRUE(RunUntil([&] {
    front.Tick(0);
    return confirmed;
  }));
  EXPECT_TRUE(front.failure().empty());
}

// Tests that a dialog waiting for a key that cannot come (input closed, a pipe, a file) ends the
// run at once with the remedy, instead of waiting for ever.
TEST_F(TerminalFrontEndTest, AskingWithoutATerminalStopsAtTheFirstDialog) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "1", 1), 1);  // a key in the pipe does not make it a terminal
  for (int input : {-1, fds[0]}) {
    SCOPED_TRACE(input);
    engine().Reset();
    BuildLauncherScreens();
    TerminalFrontEnd front(TerminalFrontEnd::DialogAnswer::Ask, out, input);
    bool pressed = false;
    PopoutHintForm::Instance()->Show("Go on?", "Yes", "", [&] { pressed = true; }, nullptr, false);
    front.Tick(0);
    front.Tick(0);
    EXPECT_FALSE(pressed);
    EXPECT_TRUE(engine().QuitRequested());
    EXPECT_EQ(engine().ExitStatus(), TerminalFrontEnd::kExitNoAnswer);
    EXPECT_EQ(front.failure(),
              "this dialog needs an answer, but standard input is not a terminal: run with --dialog confirm or "
              "--dialog cancel");
  }
  close(fds[0]);
  close(fds[1]);
}

// Tests that the host learns which dialog and which button ended the run, and only when the
// button's action quit.
TEST_F(TerminalFrontEndTest, AQuittingAnswerNamesTheDialogAndTheButton) {
  struct Case {
    TerminalFrontEnd::DialogAnswer answer;
    bool quits;
    std::optional<std::string> button;
  };
  using A = TerminalFrontEnd::DialogAnswer;
  for (const Case& c : std::vector<Case>{{A::Cancel, true, "Quit"}, {A::Confirm, true, "Retry"}, {A::Confirm, false, {}}}) {
    engine().Reset();
    BuildLauncherScreens();
    TerminalFrontEnd front(c.answer, out, -1);
    auto press = [&] {
      if (c.quits) platform::Application::Quit(3);
    };
    PopoutHintForm::Instance()->Show("Network down", "Retry", "Quit", press, press, true);
    front.Tick(0);
    ASSERT_EQ(front.quitChoice().has_value(), c.button.has_value());
    if (c.button) {
      EXPECT_EQ(front.quitChoice()->button, *c.button);
      EXPECT_EQ(front.quitChoice()->dialog, "Network down");
    }
  }
}

TEST_F(TerminalFrontEndTest, TextsAreCutToTheColumnsTheyTake) {
  struct Case {
    std::string text;
    int columns;
    std::string fits;
  } cases[] = {
      {"Downloading", 4, "Down"},
      {"abc", 10, "abc"},
      {"下载中abc", 5, "下载"},   // two columns a character
      {"下载中abc", 4, "下载"},
      {"x下", 2, "x"},           // half a wide character does not fit
      {"é!", 1, "é"},           // a two-byte letter takes one column
      {"ab", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TerminalFrontEnd::FitToColumns(c.text, c.columns), c.fits);
  }
}

TEST_F(TerminalFrontEndTest, TheWidthComesFromTheTerminalElseColumns) {
  Pty pty(47);
  std::FILE* tty = fdopen(dup(pty.slave), "w");
  ASSERT_NE(tty, nullptr);
  struct Case {
    const char* columns;  // nullptr: unset
    int file, terminal;
  } cases[] = {{nullptr, 80, 47}, {"50", 50, 47}, {"abc", 80, 47}, {"0", 80, 47}, {"12x", 80, 47}};
  const char* saved = std::getenv("COLUMNS");
  std::string keep = saved ? saved : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns ? c.columns : "(unset)");
    if (c.columns) setenv("COLUMNS", c.columns, 1);
    else unsetenv("COLUMNS");
    EXPECT_EQ(TerminalFrontEnd::Columns(out), c.file);
    EXPECT_EQ(TerminalFrontEnd::Columns(tty), c.terminal);
  }
  if (saved) setenv("COLUMNS", keep.c_str(), 1);
  else unsetenv("COLUMNS");
  std::fclose(tty);
}

// Tests that on a terminal a log line never lands on the bar: the bar is cleared before the line
// and drawn again after it, and never wider than the terminal.
TEST_F(TerminalFrontEndTest, LogLinesOnATerminalClearTheBarAndItComesBack) {
  constexpr int kColumns = 40;
  Pty pty(kColumns);
  ASSERT_GE(pty.master, 0);
  std::FILE* tty = fdopen(dup(pty.slave), "w");
  ASSERT_NE(tty, nullptr);
  {
    TerminalFrontEnd front(TerminalFrontEnd::DialogAnswer::Confirm, tty, -1);
    front.ShareTerminalWithLog(tty);
    platform::Log::SetConsoleEnabled(true);
    HotUpdateForm* form = HotUpdateForm::Instance();
    form->SetLoadingHint("Downloading Maps...  1.00M/4.00M...2.00M/s and a long tail of text");
    form->SetProgress(0.5f);
    front.Tick(0);
    platform::Log::Info("a log line");
    platform::Log::Flush();
    platform::Log::SetConsoleEnabled(false);
  }
  std::fclose(tty);
  std::string text = pty.Drain();
  const std::string clear = "\r\033[K";
  size_t line = text.find("I a log line\r\n");  // the terminal turns "\n" into "\r\n"
  ASSERT_NE(line, std::string::npos) << text;
  ASSERT_GE(line, clear.size());
  EXPECT_EQ(text.substr(line - clear.size(), clear.size()), clear) << text;
  std::string after = text.substr(line + std::string("I a log line\r\n").size());
  ASSERT_EQ(after.rfind(clear + "[", 0), 0u) << text;
  std::string bar = after.substr(clear.size());
  EXPECT_EQ(bar.rfind("[######.......] 50% Downloading", 0), 0u) << bar;  // a third of 40 columns
  EXPECT_EQ(bar.size(), static_cast<size_t>(kColumns - 1)) << bar;
  // Every drawing of the bar stays within the width.
  for (size_t at = text.find(clear); at != std::string::npos; at = text.find(clear, at + 1)) {
    size_t end = text.find_first_of("\r", at + clear.size());
    EXPECT_LE((end == std::string::npos ? text.size() : end) - at - clear.size(), static_cast<size_t>(kColumns - 1));
  }
}

TEST_F(TerminalFrontEndTest, HintsAndDownloadLinesBecomeLines) {
  TerminalFrontEnd front(TerminalFrontEnd::DialogAnswer::Confirm, out, -1);
  HotUpdateForm* form = HotUpdateForm::Instance();
  form->SetHint("Checking for updates", false);
  front.Tick(0);
  form->SetLoadingHint("Downloading Maps...  1.00M/4.00M...2.00M/s");
  form->SetProgress(0.25f);
  front.Tick(0);
  front.Tick(0);  // nothing new: nothing printed
  std::string text = Output();
  EXPECT_NE(text.find("Checking for updates\n"), std::string::npos);
  EXPECT_NE(text.find("[25%] Downloading Maps...  1.00M/4.00M...2.00M/s\n"), std::string::npos);
  EXPECT_EQ(text.find("Downloading Maps", text.find("Downloading Maps") + 1), std::string::npos);
}

}  // namespace
}  // namespace ferry::test
