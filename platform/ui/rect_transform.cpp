/*
 * Turns anchors, offsets and canvas scaling into pixel rectangles. ScreenRectOf climbs from an
 * object to its canvas, then applies ChildRect downwards, one ancestor at a time. ChildRect picks
 * the child's slot in a layout group, lays it out with RectIn in reference units, converts back to
 * pixels and applies the object's scale.
 */
#include "ferry/platform/ui/rect_transform.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ferry/platform/game_object.h"
#include "ferry/platform/ui/canvas.h"

namespace ferry::platform {

void RectTransform::SetStretched(Vector2 min, Vector2 max, float left, float bottom, float right, float top) {
  anchorMin = min;
  anchorMax = max;
  pivot = {0.5f, 0.5f};
  // With margins 10 left and 30 right in a parent 200 wide, anchors 0 and 1, this gives size -40
  // and position -10; RectIn then yields 10 to 170. The halved difference relies on the centred
  // pivot.
  sizeDelta = {-(left + right), -(bottom + top)};
  anchoredPosition = {(left - right) / 2, (bottom - top) / 2};
}

void RectTransform::SetBox(Vector2 anchor, Vector2 boxPivot, Vector2 position, Vector2 size) {
  anchorMin = anchorMax = anchor;
  pivot = boxPivot;
  anchoredPosition = position;
  sizeDelta = size;
}

// Margins wider than the parent give a negative width, and Contains then matches no point.
ScreenRect RectTransform::RectIn(const ScreenRect& parent) const {
  float minX = parent.x + parent.width * anchorMin.x, maxX = parent.x + parent.width * anchorMax.x;
  float minY = parent.y + parent.height * anchorMin.y, maxY = parent.y + parent.height * anchorMax.y;
  float w = maxX - minX + sizeDelta.x, h = maxY - minY + sizeDelta.y;
  float pivotX = minX + (maxX - minX) * pivot.x + anchoredPosition.x;
  float pivotY = minY + (maxY - minY) * pivot.y + anchoredPosition.y;
  return {pivotX - w * pivot.x, pivotY - h * pivot.y, w, h};
}

float Canvas::ScaleFactor(int screenWidth, int screenHeight) const {
  // Besides guarding the logarithms, the fallback of 1 keeps ChildRect from dividing by a zero
  // scale.
  if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screenWidth <= 0 || screenHeight <= 0) return 1;
  float logW = std::log2(screenWidth / referenceResolution.x);
  float logH = std::log2(screenHeight / referenceResolution.y);
  float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
  // For a 1920x1080 reference on a 3840x1080 screen the logs are 1 and 0; a match of 0.5 gives 2
  // to the power 0.5, about 1.41.
  return std::exp2(logW + (logH - logW) * m);
}

namespace {

// Three visible children in 320 pixels with a spacing of 10 at scale 1 get (320 - 20) / 3 = 100
// each, and the second starts at 110.
ScreenRect Slot(const GameObject* child, const ScreenRect& parent, float scale) {
  const GameObject* p = child->parent();
  auto* group = p ? p->GetComponent<HorizontalLayoutGroup>() : nullptr;
  if (!group || !group->enabled()) return parent;
  int n = 0, index = 0;
  for (const GameObject* sibling : p->children()) {
    if (!sibling->activeSelf() || sibling->IsDestroyPending()) continue;
    if (sibling == child) index = n;
    ++n;
  }
  if (n == 0) return parent;
  float spacing = group->spacing * scale;
  float w = (parent.width - spacing * (n - 1)) / n;
  return {parent.x + index * (w + spacing), parent.y, w, parent.height};
}

}  // namespace

ScreenRect ChildRect(const GameObject* child, const ScreenRect& parentRect, float scale) {
  ScreenRect parentPixels = Slot(child, parentRect, scale);
  ScreenRect r = parentPixels;
  if (auto* rt = child->GetComponent<RectTransform>()) {
    // Offsets are in reference units: lay out in those, then back to pixels.
    ScreenRect parentUnits{parentPixels.x / scale, parentPixels.y / scale, parentPixels.width / scale,
                           parentPixels.height / scale};
    ScreenRect u = rt->RectIn(parentUnits);
    r = {u.x * scale, u.y * scale, u.width * scale, u.height * scale};
    const Vector3& s = child->localScale;
    if (s.x != 1 || s.y != 1) {
      // Scales about the pivot: x 100, width 200, pivot 0.5 and scale 0.5 put the pivot at 200 and
      // give x 150, width 100.
      float px = r.x + r.width * rt->pivot.x, py = r.y + r.height * rt->pivot.y;
      r = {px - (px - r.x) * s.x, py - (py - r.y) * s.y, r.width * s.x, r.height * s.y};
    }
  }
  return r;
}

std::optional<ScreenRect> ScreenRectOf(const GameObject* object, int width, int height) {
  std::vector<const GameObject*> chain;
  const Canvas* canvas = nullptr;
  for (const GameObject* o = object; o; o = o->parent()) {
    // The canvas object stays out of the chain because its rectangle is the screen; canvas ends up
    // null when no ancestor has one.
    if ((canvas = o->GetComponent<Canvas>())) break;
    chain.push_back(o);
  }
  if (!canvas) return std::nullopt;
  float scale = canvas->ScaleFactor(width, height);
  ScreenRect r{0, 0, static_cast<float>(width), static_cast<float>(height)};
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) r = ChildRect(*it, r, scale);
  return r;
}

// Tests this rectangle alone, without regard to objects drawn over it or to whether it is active.
bool HitTest(const GameObject* object, int width, int height, float x, float y) {
  auto r = ScreenRectOf(object, width, height);
  return r && Contains(*r, x, y);
}

}  // namespace ferry::platform
