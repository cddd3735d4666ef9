#pragma once
// The desktop host's window front-end: opens an SDL window, installs the render system with the
// UI painter on it (sprites from the package's "UI/<name>.png"), and runs the launcher there.
// With FERRY_SCREENSHOT_DIR set it also keeps two captures of the run in that folder, made by the
// render system: "progress.png" with the bar between 40 and 80 % and the download line's numbers
// agreeing with it, and "dialog.png" of the first dialog (examples/screenshots.sh makes the README's pictures so).

#include <optional>
#include <string>

#include "ferry/launch/boot.h"
#include "ferry/ui/terminal_front_end.h"

namespace ferry::app {

// "--front-end" absent: the window when a display server is named (DISPLAY or WAYLAND_DISPLAY).
bool DisplayPresent();
// "WxH" with both sides whole numbers from 64 to 16384, nothing else around them.
bool ParseWindowSize(const std::string& text, int* width, int* height);

struct WindowRun {
  Framework::Inner::BootResult result;
  std::string lastDialog;
};

// Empty, with the reason, when no window can be opened.
std::optional<WindowRun> RunInWindow(const Framework::Inner::BootOptions& options,
                                     Framework::Inner::TerminalFrontEnd::DialogAnswer answer, int width, int height,
                                     std::string* error);

}  // namespace ferry::app
