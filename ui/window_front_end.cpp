/*
 * Carries window input to the launcher's buttons and answers dialogs by itself when a fixed answer
 * is set. Tick pumps events into Handle, which sends pointers to input_ and the confirm and cancel
 * keys to PressDialogButton. Dialogs arrive at OnDialog from a host or from watch_.
 */
#include "ferry/ui/window_front_end.h"

#include "ferry/platform/ui/button.h"
#include "ferry/ui/popout_hint_form.h"

namespace Framework::Inner {

using namespace ferry::platform;
using Kind = SdlWindow::Event::Kind;

namespace {
constexpr const char* kConfirmPath = "Bottom/BtnRoot/ConfirmBtn";
constexpr const char* kCancelPath = "Bottom/BtnRoot/CancelBtn";

// Null when there is no dialog or it is hidden, so keys then do nothing.
PopoutHintForm* OpenDialog() {
  auto* dialog = Engine::Get().FindObjectOfType<PopoutHintForm>(true);
  return dialog && dialog->gameObject()->activeInHierarchy() ? dialog : nullptr;
}
}  // namespace

WindowFrontEnd::WindowFrontEnd(DialogAnswer answer, SdlWindow* window, SdlUiPainter* painter)
    : answer_(answer), window_(window), painter_(painter) {}

void WindowFrontEnd::Reset() {
  input_.Cancel();
  watch_.Reset();
}

void WindowFrontEnd::PressDialogButton(const char* path) {
  PopoutHintForm* dialog = OpenDialog();
  GameObject* b = dialog ? dialog->gameObject()->Find(path) : nullptr;
  // A hidden cancel button is not pressed, so Escape has no effect on a dialog that offers only
  // confirm.
  if (!b || !b->activeInHierarchy()) return;
  if (auto* button = b->GetComponent<Button>()) button->Click();
}

void WindowFrontEnd::Handle(const SdlWindow::Event& event, int screenWidth, int screenHeight) {
  input_.SetScreen(screenWidth, screenHeight);
  switch (event.kind) {
    case Kind::PointerDown: input_.PointerDown(event.pointerId, event.x, event.y); break;
    case Kind::PointerMove: input_.PointerMove(event.pointerId, event.x, event.y); break;
    case Kind::PointerUp: input_.PointerUp(event.pointerId, event.x, event.y); break;
    case Kind::PointerLeave: input_.Cancel(); break;
    case Kind::Confirm: PressDialogButton(kConfirmPath); break;
    case Kind::Cancel: PressDialogButton(kCancelPath); break;
    case Kind::Close:
      // Listeners hear of the quit before it is requested.
      Engine::Get().NotifyApplicationQuit();
      Engine::Get().Quit(kClosedStatus);
      break;
  }
  if (painter_) painter_->SetPointerState(input_.hovered(), input_.pressed());
}

void WindowFrontEnd::OnDialog(const DialogEvent& dialog, const DialogReply& reply) {
  lastDialog_ = dialog.text;
  if (answer_ == DialogAnswer::Ask) return;
  // Cancel falls back to button 0 when the dialog has no second button.
  reply(answer_ == DialogAnswer::Cancel && dialog.buttons.size() > 1 ? 1 : 0);
}

void WindowFrontEnd::Tick(double) {
  if (window_)
    for (const auto& e : window_->PollEvents()) Handle(e, window_->width(), window_->height());
  // Polling while a host raises events would report the same dialog twice. Input comes first, so a
  // dialog closed by a click is already seen as closed here.
  if (!eventsFromHost_) watch_.Poll(*this);
}

}  // namespace Framework::Inner
