#pragma once
// Pointer events the front-end delivers to components that implement the handler interfaces
// (found on the touched object with dynamic_cast).

namespace ferry::platform {

struct PointerEventData {
  int pointerId = 0;  // touch index, or 0 for the mouse
  float x = 0, y = 0;  // screen position in pixels
};

class PointerClickHandler {
 public:
  virtual ~PointerClickHandler() = default;
  virtual void OnPointerClick(const PointerEventData& eventData) = 0;
};

class PointerExitHandler {
 public:
  virtual ~PointerExitHandler() = default;
  virtual void OnPointerExit(const PointerEventData& eventData) = 0;
};

}  // namespace ferry::platform
