#pragma once
// Routes pointer presses from a front-end to the UI: a press and a release over the same button
// click it (mouse and touch alike, each pointer on its own), and the objects that handle pointer
// events (pointer_event.h) hear of clicks and of the pointer leaving them.
//
// A point hits the top-most drawn object with an Image or a Text whose rectangle contains it
// (later canvases and later siblings are on top); the button is that object or its nearest
// ancestor with one. What lies below a hit is never reached, so a dialog's panel shields the
// screen under it. CanvasGroups with blocksRaycasts off let points through their subtree;
// interactable off keeps its buttons from being clicked. Main thread.

#include <map>
#include <memory>

#include "ferry/platform/ui/pointer_event.h"

namespace ferry::platform {

class GameObject;
class Button;

class CanvasInput {
 public:
  // Screen size in pixels; points are pixels with origin bottom-left.
  void SetScreen(int width, int height) {
    width_ = width;
    height_ = height;
  }

  void PointerDown(int pointerId, float x, float y);
  void PointerMove(int pointerId, float x, float y);
  void PointerUp(int pointerId, float x, float y);
  // Forgets the pressed and hovered objects (a window that lost the pointer).
  void Cancel();

  // The object hit at the point, and the button it belongs to (null when none or not clickable).
  GameObject* ObjectAt(float x, float y) const;
  Button* ButtonAt(float x, float y) const;

  // For drawing: the mouse's hovered button object and the pressed one (null when none).
  GameObject* hovered() const { return hovered_.lock().get(); }
  GameObject* pressed() const;

 private:
  int width_ = 0, height_ = 0;
  std::weak_ptr<GameObject> hovered_;
  std::map<int, std::weak_ptr<GameObject>> pressed_;  // by pointer id: the button pressed
  std::map<int, std::weak_ptr<GameObject>> over_;     // by pointer id: the object last hit
};

}  // namespace ferry::platform
