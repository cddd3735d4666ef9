#pragma once
// What the launcher tells its host while it works, as events rather than screens to read: the
// step hint, the download line and its bar, download progress, the player's id, flash hints,
// dialogs with their buttons, and how the launch ended.
//
// The host API (launch/host.h) raises them on the main thread, from its per-frame call, only when
// something changed. They are declared here, below launch/, so that a front end of this folder can
// be a listener; ScreenWatch reads the screens, and launch/ adds what only it knows (download
// counts, the game's start, the failure).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Framework::Inner {

// The step hint under the bar.
struct StepEvent {
  std::string key;   // its localisation key ("SYSTEM_574"); empty for a text given as it is
  std::string text;  // as shown, in the player's language
};

// The download line and the bar's fill, 0 to 1.
struct LoadingEvent {
  std::string line;
  float fill = 0;
};

// The current download run; the bytes done include the parts of archives still arriving.
struct DownloadProgress {
  uint64_t bytesDone = 0;
  uint64_t bytesTotal = 0;
  size_t foldersDone = 0;
  size_t foldersTotal = 0;
  bool operator==(const DownloadProgress&) const = default;
};

struct DialogEvent {
  std::string text;
  std::vector<std::string> buttons;  // [0] confirm, [1] cancel when the dialog has one
};

// Presses a button of the dialog it came with, which runs the button's action as a click does.
// False when that dialog is no longer open or has no such button. Main thread; may be kept and
// called in a later frame, while the host (or watch) that made it lives.
using DialogReply = std::function<bool(size_t button)>;

class LauncherListener {
 public:
  virtual ~LauncherListener() = default;
  virtual void OnPlayer(const std::string& /*puid*/) {}
  virtual void OnStep(const StepEvent&) {}
  virtual void OnLoading(const LoadingEvent&) {}
  virtual void OnDownloadProgress(const DownloadProgress&) {}
  virtual void OnFlashHint(const std::string& /*text*/) {}
  virtual void OnDialog(const DialogEvent&, const DialogReply& /*reply*/) {}
  virtual void OnDialogClosed() {}
  // The game's first object ("GameStart") exists and its components have started.
  virtual void OnGameStarted() {}
  // The launch stopped before the game started; exitStatus is what the process should end with
  // (0 when the player quit through the SDK).
  virtual void OnFailed(const std::string& /*reason*/, int /*exitStatus*/) {}
  // Once per frame, after that frame's events: for work that waits, such as a key to answer with.
  virtual void OnFrame() {}
};

// Reads the launcher's screens once per Poll and tells a listener what changed since the last.
class ScreenWatch {
 public:
  void Poll(LauncherListener& listener);
  // Presses a button of the dialog open now (see DialogReply).
  bool AnswerDialog(size_t button);
  void Reset();

 private:
  bool Answer(uint64_t serial, size_t button);

  std::string puid_, hint_, flash_;
  LoadingEvent loading_;
  bool loadingSeen_ = false;
  bool dialogOpen_ = false;
  bool answered_ = false;
  uint64_t dialogSerial_ = 0;
};

}  // namespace Framework::Inner
