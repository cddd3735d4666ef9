/*
 * Holds the launcher's visible state in one process-wide object and turns its changes into
 * listener events. The plain setters store a value and raise that part's count when it differs;
 * StateWatch::Poll compares the counts with those it saw last and reports the current value, so
 * several writes between two polls arrive as one event. A dialog also has an id, which ties each
 * reply to the dialog it was made for.
 */
#include "ferry/ui/launcher_state.h"

#include <utility>

namespace Framework::Inner {

LauncherState& LauncherState::Get() {
  static LauncherState state;
  return state;
}

// Raises the counts without comparing. The emptied player id and step are counted too, but Poll
// passes over empty ones.
void LauncherState::StartProgressScreen(float fill) {
  player_.clear();
  step_ = {};
  loading_ = {"", fill};
  ++versions_.player;
  ++versions_.step;
  ++versions_.loading;
}

void LauncherState::SetPlayer(const std::string& puid) {
  if (puid == player_) return;
  player_ = puid;
  ++versions_.player;
}

void LauncherState::SetStep(const std::string& key, const std::string& text) {
  if (key == step_.key && text == step_.text) return;
  step_ = {key, text};
  ++versions_.step;
}

void LauncherState::SetLoadingLine(const std::string& line) {
  if (line == loading_.line) return;
  loading_.line = line;
  ++versions_.loading;
}

void LauncherState::SetFill(float fill) {
  if (fill == loading_.fill) return;
  loading_.fill = fill;
  ++versions_.loading;
}

// Ids start at 1, which leaves 0 free for StateWatch to mean that no dialog is shown.
void LauncherState::OpenDialog(LauncherDialog dialog) {
  dialog_ = std::move(dialog);
  ++dialogId_;
  ++versions_.dialog;
}

void LauncherState::CloseDialog() {
  if (!dialog_) return;
  dialog_.reset();
  ++versions_.dialog;
}

void LauncherState::SetFlashHint(const std::string& text) {
  if (text == flash_) return;
  flash_ = text;
  ++versions_.flash;
}

bool LauncherState::Answer(uint64_t dialogId, size_t button) {
  if (!dialog_ || dialogId != dialogId_ || button >= dialog_->actions.size()) return false;
  // Moved out first: the action may open another dialog, which replaces dialog_ while the action
  // is still running.
  std::function<void()> action = std::move(dialog_->actions[button]);
  dialog_->actions.clear();  // answered: a second answer, even from the action itself, presses nothing
  if (action) action();
  // The action may have opened the next dialog: that one stays.
  if (dialogId_ == dialogId) CloseDialog();
  return true;
}

void StateWatch::Poll(LauncherListener& listener) {
  const LauncherState& state = LauncherState::Get();
  const LauncherState::Versions& now = state.versions();
  if (std::exchange(seen_.player, now.player) != now.player && !state.player().empty())
    listener.OnPlayer(state.player());
  if (std::exchange(seen_.step, now.step) != now.step && !state.step().text.empty()) listener.OnStep(state.step());
  if (std::exchange(seen_.loading, now.loading) != now.loading) listener.OnLoading(state.loading());
  if (std::exchange(seen_.flash, now.flash) != now.flash && !state.flashHint().empty())
    listener.OnFlashHint(state.flashHint());
  if (std::exchange(seen_.dialog, now.dialog) == now.dialog) return;
  const LauncherDialog* open = state.dialog();
  // If dialog 3 replaced dialog 2 since the last Poll, the listener hears OnDialogClosed first,
  // then OnDialog for 3.
  if (dialogShown_ != 0 && (!open || state.dialogId() != dialogShown_)) {
    dialogShown_ = 0;
    listener.OnDialogClosed();
    open = state.dialog();  // the listener may have answered or opened one
  }
  if (!open || dialogShown_ != 0) return;
  const uint64_t id = dialogShown_ = state.dialogId();
  listener.OnDialog({open->text, open->buttons, open->key},
                    [id](size_t button) { return LauncherState::Get().Answer(id, button); });
}

}  // namespace Framework::Inner
