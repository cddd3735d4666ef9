#pragma once
// Where a front-end's input comes from: the pointers' presses, the keys that answer a dialog and
// the window's close button, as events in pixels of the frame (origin bottom-left). The SDL
// window is one (render/sdl/sdl_window.h); a test or an engine of its own can be another.

#include <vector>

namespace ferry::platform {

struct InputEvent {
  // Confirm and Cancel: the keys (Enter, Escape) that answer a dialog.
  enum class Kind { PointerDown, PointerMove, PointerUp, PointerLeave, Confirm, Cancel, Close };
  Kind kind;
  int pointerId = 0;
  float x = 0, y = 0;
};

class InputSource {
 public:
  virtual ~InputSource() = default;
  // The events since the last call, oldest first. Main thread; never blocks.
  virtual std::vector<InputEvent> PollEvents() = 0;
  // The size in pixels of the frame the events are placed in.
  virtual int width() const = 0;
  virtual int height() const = 0;
};

}  // namespace ferry::platform
