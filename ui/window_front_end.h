#pragma once
// Draws the launcher's screens in a window (or offscreen) and takes the player's input there.
//
// Each frame (a frame system, phase 7) it takes the input source's events: pointers press, release
// and hover the buttons under them (CanvasInput), Enter answers the open dialog with its confirm
// button, Escape with its cancel button when the dialog shows one (both through the launcher
// state's actions), and the window's close button ends the app the way the system ends it (quit
// notification, exit status 143 as for SIGTERM). With an unattended answer it answers every
// dialog as it opens, like the terminal front-end. It learns of dialogs as a listener of the host
// API, or, unless told that a host raises its events, from the launcher's state each Tick. The
// pictures themselves are painted by the painter, which the host installs as the render system's
// UI painter; the front-end tells it which buttons the pointer is over. The SDL window and painter
// are one such pair (app/window_host.cpp).

#include <optional>
#include <string>

#include "ferry/platform/engine.h"
#include "ferry/platform/render/ui_painter.h"
#include "ferry/platform/ui/canvas_input.h"
#include "ferry/platform/ui/input_source.h"
#include "ferry/ui/launcher_events.h"
#include "ferry/ui/launcher_state.h"

namespace Framework::Inner {

class WindowFrontEnd : public ferry::platform::FrameSystem, public LauncherListener {
 public:
  enum class DialogAnswer { Ask, Confirm, Cancel };
  static constexpr int kClosedStatus = 143;

  // input: null for offscreen runs (events then come only through Handle). painter: its
  // pressed and hovered buttons follow the pointer; may be null.
  WindowFrontEnd(DialogAnswer answer, ferry::platform::InputSource* input, ferry::platform::UiPainter* painter);
  void Tick(double deltaTime) override;
  void Reset() override;
  void OnDialog(const DialogEvent& dialog, const DialogReply& reply) override;
  // A host raises the events: Tick then only takes the input.
  void SetEventsFromHost(bool fromHost) { eventsFromHost_ = fromHost; }

  // One input event, in pixels of a screen of the given size (origin bottom-left).
  void Handle(const ferry::platform::InputEvent& event, int screenWidth, int screenHeight);

  // The last dialog's message, for the host's exit message.
  const std::string& lastDialog() const { return lastDialog_; }
  ferry::platform::CanvasInput& input() { return input_; }

 private:
  DialogAnswer answer_;
  ferry::platform::InputSource* source_;
  ferry::platform::UiPainter* painter_;
  ferry::platform::CanvasInput input_;
  StateWatch watch_;
  bool eventsFromHost_ = false;
  std::string lastDialog_;
};

}  // namespace Framework::Inner
