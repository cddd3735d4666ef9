#pragma once
// Draws the launcher's screens on a terminal: hint changes, the download line with a progress
// bar (redrawn in place on a TTY, plain lines otherwise), flash hints, and dialogs as prompts
// answered by a key, or unattended with a fixed answer. It reads the screens' state once a frame
// and never blocks the frame loop: keys are polled.

#include <cstdio>
#include <optional>
#include <string>

#include "platform/engine.h"

namespace Framework::Inner {

class TerminalFrontEnd : public ferry::platform::FrameSystem {
 public:
  enum class DialogAnswer { Ask, Confirm, Cancel };

  TerminalFrontEnd(DialogAnswer answer, std::FILE* out, int inputFd);
  void Tick(double deltaTime) override;
  void Reset() override;

  // The last dialog's message, for the host's exit message.
  const std::string& lastDialog() const { return lastDialog_; }

 private:
  void Print(const std::string& line);
  void DrawProgress(float fill, const std::string& loading);
  void HandleDialog();
  std::optional<char> PollKey();

  DialogAnswer answer_;
  std::FILE* out_;
  int inputFd_;
  bool tty_;
  bool progressDrawn_ = false;
  bool dialogOpen_ = false;
  std::string hint_, loading_, puid_, flash_, lastDialog_, splash_;
  int percent_ = -1;
};

}  // namespace Framework::Inner
