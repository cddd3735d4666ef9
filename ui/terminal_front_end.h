#pragma once
// Draws the launcher on a terminal: hint changes, the download line with a progress bar (redrawn
// in place on a TTY, fitted to its width, plain lines otherwise), flash hints, and dialogs as
// prompts answered by a key, or unattended with a fixed answer. It draws what the launcher's
// events say (a listener of the host API); as a frame system of its own it reads the launcher's
// state each Tick instead. It never blocks the frame loop: keys are polled.

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ferry/platform/engine.h"
#include "ferry/ui/launcher_events.h"
#include "ferry/ui/launcher_state.h"

namespace Framework::Inner {

class TerminalFrontEnd : public ferry::platform::FrameSystem, public LauncherListener {
 public:
  enum class DialogAnswer { Ask, Confirm, Cancel };
  // A dialog answered by a button whose action quit the app.
  struct QuitChoice {
    std::string dialog;
    std::string button;
  };
  // Exit status when a dialog needs a key and nobody can type one.
  static constexpr int kExitNoAnswer = 2;

  TerminalFrontEnd(DialogAnswer answer, std::FILE* out, int inputFd);
  ~TerminalFrontEnd() override;
  TerminalFrontEnd(const TerminalFrontEnd&) = delete;
  TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;
  void Tick(double deltaTime) override;
  void Reset() override;

  void OnPlayer(const std::string& puid) override;
  void OnStep(const StepEvent& step) override;
  void OnLoading(const LoadingEvent& loading) override;
  void OnFlashHint(const std::string& text) override;
  void OnDialog(const DialogEvent& dialog, const DialogReply& reply) override;
  void OnDialogClosed() override;
  void OnFrame() override;

  // Log lines, written to logOut, go through here: the bar is cleared before each and redrawn
  // after it. Does nothing unless both the bar and logOut are terminals.
  void ShareTerminalWithLog(std::FILE* logOut = stderr);

  // The last dialog's message, for the host's exit message.
  const std::string& lastDialog() const { return lastDialog_; }
  // Set when the button pressed on a dialog quit the app.
  const std::optional<QuitChoice>& quitChoice() const { return quitChoice_; }
  // Why the front end itself stopped the app; empty when it did not.
  const std::string& failure() const { return failure_; }

  // Display columns the bar may use on out: the terminal's width, else $COLUMNS, else 80.
  static int Columns(std::FILE* out);
  // text cut to at most columns display columns (wide characters count two).
  static std::string FitToColumns(const std::string& text, int columns);

 private:
  void Print(const std::string& line);
  void DrawProgress(float fill, const std::string& loading);
  void DrawBarLocked();
  void Answer(char key);
  std::optional<char> PollKey();

  DialogAnswer answer_;
  std::FILE* out_;
  int inputFd_;
  bool tty_;
  bool sharesLog_ = false;
  std::mutex terminal_;  // out_, bar_ and progressDrawn_: log lines may come from any thread
  bool progressDrawn_ = false;
  std::string bar_;
  StateWatch watch_;  // when ticked as a frame system
  DialogReply reply_;  // the open dialog's, until it is answered
  std::vector<std::string> buttons_;
  std::string loading_, lastDialog_, failure_;
  std::optional<QuitChoice> quitChoice_;
  int percent_ = -1;
};

}  // namespace Framework::Inner
