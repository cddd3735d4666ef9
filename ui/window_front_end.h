#pragma once
// Draws the launcher's screens in a window (or offscreen) and takes the player's input there.
//
// Each frame (a frame system, phase 7) it pumps the window's events: pointers press, release and
// hover the buttons under them (CanvasInput), Enter presses the open dialog's confirm button,
// Escape its cancel button when the dialog shows one, and the window's close button ends the app
// the way the system ends it (quit notification, exit status 143 as for SIGTERM). With an
// unattended answer it answers every dialog as it opens, like the terminal front-end. It learns
// of dialogs as a listener of the host API, or, unless told that a host raises its events, by
// reading the screens itself each Tick. The
// pictures themselves are painted by the painter, which the host installs as the render system's
// UI painter.

#include <optional>
#include <string>

#include "ferry/platform/engine.h"
#include "ferry/platform/render/sdl/sdl_ui_painter.h"
#include "ferry/platform/render/sdl/sdl_window.h"
#include "ferry/platform/ui/canvas_input.h"
#include "ferry/ui/launcher_events.h"

namespace Framework::Inner {

class WindowFrontEnd : public ferry::platform::FrameSystem, public LauncherListener {
 public:
  enum class DialogAnswer { Ask, Confirm, Cancel };
  static constexpr int kClosedStatus = 143;

  // window: null for offscreen runs (events then come only through Handle). painter: its
  // pressed and hovered buttons follow the pointer; may be null.
  WindowFrontEnd(DialogAnswer answer, ferry::platform::SdlWindow* window, ferry::platform::SdlUiPainter* painter);
  void Tick(double deltaTime) override;
  void Reset() override;
  void OnDialog(const DialogEvent& dialog, const DialogReply& reply) override;
  // A host raises the events: Tick then only pumps the window.
  void SetEventsFromHost(bool fromHost) { eventsFromHost_ = fromHost; }

  // One input event, in pixels of a screen of the given size (origin bottom-left).
  void Handle(const ferry::platform::SdlWindow::Event& event, int screenWidth, int screenHeight);

  // The last dialog's message, for the host's exit message.
  const std::string& lastDialog() const { return lastDialog_; }
  ferry::platform::CanvasInput& input() { return input_; }

 private:
  void PressDialogButton(const char* path);

  DialogAnswer answer_;
  ferry::platform::SdlWindow* window_;
  ferry::platform::SdlUiPainter* painter_;
  ferry::platform::CanvasInput input_;
  ScreenWatch watch_;
  bool eventsFromHost_ = false;
  std::string lastDialog_;
};

}  // namespace Framework::Inner
