#pragma once
// Where a UI object sits: a rectangle placed relative to its parent's rectangle.
//
// The anchors pick two points of the parent's rectangle (0..1 on each axis, y upwards); the
// object's rectangle spans between them, grown by sizeDelta, and is then moved by
// anchoredPosition, measured from the anchors' reference point to the object's pivot. Equal
// anchors give a fixed-size box; anchors 0 and 1 stretch with the parent. Units are the canvas's
// reference units (see Canvas), not pixels. An object without a RectTransform covers its parent's
// rectangle.

#include <optional>

#include "ferry/platform/application.h"
#include "ferry/platform/component.h"

namespace ferry::platform {

struct Vector2 {
  float x = 0, y = 0;
  bool operator==(const Vector2&) const = default;
};

class RectTransform : public Component {
 public:
  Vector2 anchorMin{0.5f, 0.5f};
  Vector2 anchorMax{0.5f, 0.5f};
  Vector2 pivot{0.5f, 0.5f};
  Vector2 anchoredPosition;
  Vector2 sizeDelta{100, 100};

  // Stretched between the anchors, inset from them by the given margins (left, bottom, right,
  // top; positive margins shrink the rectangle).
  void SetStretched(Vector2 anchorMin, Vector2 anchorMax, float left, float bottom, float right, float top);
  // A fixed-size box whose pivot sits at anchor + position.
  void SetBox(Vector2 anchor, Vector2 pivot, Vector2 position, Vector2 size);

  // The rectangle inside parent (same units, origin bottom-left), before the object's scale.
  ScreenRect RectIn(const ScreenRect& parent) const;
};

// Lays the active children of its object side by side: the rectangle is cut into equal slots,
// spacing apart (reference units), in child order, and each child lays itself out inside its slot
// as if the slot were its parent's rectangle. A hidden child leaves no gap.
class HorizontalLayoutGroup : public Component {
 public:
  float spacing = 0;
};

// Whether (x, y) lies inside r (left and bottom edges included, right and top excluded).
inline bool Contains(const ScreenRect& r, float x, float y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

class GameObject;

// Screen layout of a UI object: its rectangle in pixels of a screen width x height (origin
// bottom-left), with the canvas's scaling and every ancestor's RectTransform and scale applied.
// Empty when the object is not below a Canvas.
std::optional<ScreenRect> ScreenRectOf(const GameObject* object, int width, int height);
// Whether a screen point (pixels, origin bottom-left) hits the object's rectangle.
bool HitTest(const GameObject* object, int width, int height, float x, float y);

// One step of the layout walk, shared with painters that walk the tree top-down: the child's
// pixel rectangle from its parent's, given the canvas scale (pixels per reference unit).
ScreenRect ChildRect(const GameObject* child, const ScreenRect& parentPixels, float scale);

}  // namespace ferry::platform
