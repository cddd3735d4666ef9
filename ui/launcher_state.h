#pragma once
// What the launcher shows the player, as values: the player's id, the step hint, the download line
// and the bar's fill, the open dialog with what its buttons do, and the flash hint. The three forms
// write it as they change their screens and draw their labels from it; the host and the
// front-ends read it here instead of reading the scene back. One per process, like the forms.
//
// Each part counts its changes, and a write that changes nothing is not counted, so a reader that
// remembers the counts it saw (StateWatch) hears of each change once, however often it looks.
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ferry/ui/launcher_events.h"

namespace Framework::Inner {

struct LauncherDialog {
  std::string key;                    // see the dialog keys in launcher_events.h
  std::string text;                   // the message as shown
  std::vector<std::string> buttons;   // captions: [0] confirm, [1] cancel when the dialog has one
  // What pressing each button does: its caller's action, after which the dialog is closed.
  std::vector<std::function<void()>> actions;
};

class LauncherState {
 public:
  struct Versions {
    uint64_t player = 0, step = 0, loading = 0, dialog = 0, flash = 0;
  };

  static LauncherState& Get();

  // The progress screen is new: its parts start over, and the loading line counts as changed
  // (a front-end draws the empty bar).
  void StartProgressScreen(float fill);
  void SetPlayer(const std::string& puid);
  void SetStep(const std::string& key, const std::string& text);
  void SetLoadingLine(const std::string& line);
  void SetFill(float fill);
  // A dialog opened while another is open replaces it: a new dialog to its readers.
  void OpenDialog(LauncherDialog dialog);
  void CloseDialog();
  void SetFlashHint(const std::string& text);  // empty: none shown

  // Presses a button of the dialog with this id: false when that dialog is no longer open or has
  // no such button.
  bool Answer(uint64_t dialogId, size_t button);

  const std::string& player() const { return player_; }
  const StepEvent& step() const { return step_; }
  const LoadingEvent& loading() const { return loading_; }
  // Null when no dialog is open.
  const LauncherDialog* dialog() const { return dialog_ ? &*dialog_ : nullptr; }
  // The open dialog's id, or the last one's; each OpenDialog takes the next.
  uint64_t dialogId() const { return dialogId_; }
  const std::string& flashHint() const { return flash_; }
  const Versions& versions() const { return versions_; }

 private:
  std::string player_, flash_;
  StepEvent step_;
  LoadingEvent loading_;
  std::optional<LauncherDialog> dialog_;
  uint64_t dialogId_ = 0;
  Versions versions_;
};

// Tells a listener what changed in the launcher's state since its last Poll: nothing when
// nothing did. A dialog's reply answers through the state's actions.
class StateWatch {
 public:
  void Poll(LauncherListener& listener);
  void Reset() { *this = StateWatch(); }

 private:
  LauncherState::Versions seen_;
  uint64_t dialogShown_ = 0;  // the id of the dialog the listener was told of, while open
};

}  // namespace Framework::Inner
