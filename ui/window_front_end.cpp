/*
 * Turns queued or host-fed input into pointer state, dialog answers and a quit request. Tick
 * drains the source into Handle, which updates the canvas input or the launcher state and then
 * passes hover and press to the painter. Dialogs come in through OnDialog, either from a host or
 * from the watch that Tick polls last.
 */
#include "ferry/ui/window_front_end.h"

namespace Framework::Inner {

using namespace ferry::platform;
using Kind = InputEvent::Kind;

namespace {
// Enter and Escape: the open dialog's button, when it has that one.
void AnswerOpenDialog(size_t button) {
  LauncherState& state = LauncherState::Get();
  if (state.dialog()) state.Answer(state.dialogId(), button);
}
}  // namespace

WindowFrontEnd::WindowFrontEnd(DialogAnswer answer, InputSource* input, UiPainter* painter)
    : answer_(answer), source_(input), painter_(painter) {}

void WindowFrontEnd::Reset() {
  input_.Cancel();
  watch_.Reset();
}

void WindowFrontEnd::Handle(const InputEvent& event, int screenWidth, int screenHeight) {
  input_.SetScreen(screenWidth, screenHeight);
  switch (event.kind) {
    case Kind::PointerDown: input_.PointerDown(event.pointerId, event.x, event.y); break;
    case Kind::PointerMove: input_.PointerMove(event.pointerId, event.x, event.y); break;
    case Kind::PointerUp: input_.PointerUp(event.pointerId, event.x, event.y); break;
    case Kind::PointerLeave: input_.Cancel(); break;
    case Kind::Confirm: AnswerOpenDialog(0); break;
    case Kind::Cancel: AnswerOpenDialog(1); break;
    case Kind::Close:
      Engine::Get().NotifyApplicationQuit();
      Engine::Get().Quit(kClosedStatus);
      break;
  }
  if (painter_) painter_->SetPointerState(input_.hovered(), input_.pressed());
}

void WindowFrontEnd::OnDialog(const DialogEvent& dialog, const DialogReply& reply) {
  // Kept in Ask mode too, so it is stored before the early return.
  lastDialog_ = dialog.text;
  if (answer_ == DialogAnswer::Ask) return;
  // Index 1 needs a second button: with Cancel, two buttons give 1 and a lone button gives 0, so
  // the dialog still gets an answer.
  reply(answer_ == DialogAnswer::Cancel && dialog.buttons.size() > 1 ? 1 : 0);
}

void WindowFrontEnd::Tick(double) {
  if (source_)
    for (const auto& e : source_->PollEvents()) Handle(e, source_->width(), source_->height());
  if (!eventsFromHost_) watch_.Poll(*this);
}

}  // namespace Framework::Inner
