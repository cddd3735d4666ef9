/*
 * Finds the UI object or button under a screen point and turns pointer presses, moves and releases
 * into clicks and handler calls. ObjectAt walks the canvases from front to back and each tree in
 * drawing order; ButtonAt climbs from that hit to a button. The pointer methods remember objects
 * per pointer id as weak pointers, so one destroyed between two events reads as null. Hits are
 * computed afresh on each call from the size given to SetScreen.
 */
#include "ferry/platform/ui/canvas_input.h"

#include <algorithm>
#include <vector>

#include "ferry/platform/engine.h"
#include "ferry/platform/ui/button.h"
#include "ferry/platform/ui/canvas.h"
#include "ferry/platform/ui/canvas_group.h"
#include "ferry/platform/ui/image.h"
#include "ferry/platform/ui/rect_transform.h"
#include "ferry/platform/ui/text.h"

namespace ferry::platform {

namespace {

// The last target found so far, with the combined interactable flag of the groups above it.
struct Hit {
  GameObject* object = nullptr;
  bool interactable = true;
};

// Colour is not looked at, so a fully transparent image still catches the pointer.
bool IsTarget(const GameObject* o) {
  auto* image = o->GetComponent<Image>();
  auto* text = o->GetComponent<Text>();
  return (image && image->enabled()) || (text && text->enabled() && !text->text.empty());
}

// Depth first in drawing order; a later hit is on top of an earlier one.
void Walk(GameObject* o, const ScreenRect& parent, float scale, float x, float y, bool interactable, Hit& hit) {
  if (!o->activeSelf() || o->IsDestroyPending()) return;
  if (auto* group = o->GetComponent<CanvasGroup>(); group && group->enabled()) {
    if (!group->blocksRaycasts) return;
    // Flags combine with and, so an inner group cannot turn input back on below a disabled one.
    interactable = interactable && group->interactable;
  }
  ScreenRect r = ChildRect(o, parent, scale);
  if (IsTarget(o) && Contains(r, x, y)) hit = {o, interactable};
  for (GameObject* child : o->children()) Walk(child, r, scale, x, y, interactable, hit);
}

}  // namespace

GameObject* CanvasInput::ObjectAt(float x, float y) const {
  std::vector<std::pair<const Canvas*, GameObject*>> canvases;
  for (Scene* scene : Engine::Get().LoadedScenes())
    for (GameObject* root : scene->roots())
      if (auto* canvas = root->GetComponent<Canvas>(); canvas && canvas->enabled() && root->activeSelf())
        canvases.emplace_back(canvas, root);
  // The stable sort keeps scene order among equal sortingOrder values; the reverse loop below then
  // tries the later one first.
  std::stable_sort(canvases.begin(), canvases.end(),
                   [](const auto& a, const auto& b) { return a.first->sortingOrder < b.first->sortingOrder; });
  ScreenRect screen{0, 0, static_cast<float>(width_), static_cast<float>(height_)};
  for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
    Hit hit;
    float scale = it->first->ScaleFactor(width_, height_);
    GameObject* root = it->second;
    bool interactable = true;
    if (auto* group = root->GetComponent<CanvasGroup>(); group && group->enabled()) {
      if (!group->blocksRaycasts) continue;
      interactable = group->interactable;
    }
    // The root covers the whole screen, so it needs no rectangle test; a child hit replaces it.
    if (IsTarget(root)) hit = {root, interactable};
    for (GameObject* child : root->children()) Walk(child, screen, scale, x, y, interactable, hit);
    // A hit that is not interactable still ends the search, so canvases behind it stay shielded.
    if (hit.object) return hit.interactable ? hit.object : nullptr;
  }
  return nullptr;
}

// The nearest button decides: if it is disabled the result is null, and ancestors further up are
// not tried.
Button* CanvasInput::ButtonAt(float x, float y) const {
  for (GameObject* o = ObjectAt(x, y); o; o = o->parent())
    if (auto* b = o->GetComponent<Button>()) return b->interactable && b->isActiveAndEnabled() ? b : nullptr;
  return nullptr;
}

GameObject* CanvasInput::pressed() const {
  auto it = pressed_.find(0);
  return it == pressed_.end() ? nullptr : it->second.lock().get();
}

void CanvasInput::PointerDown(int pointerId, float x, float y) {
  Button* b = ButtonAt(x, y);
  // An empty entry records a press that began on no button, so releasing over one later does not
  // click it.
  pressed_[pointerId] = b ? b->gameObject()->Weak() : std::weak_ptr<GameObject>{};
  PointerMove(pointerId, x, y);
}

void CanvasInput::PointerMove(int pointerId, float x, float y) {
  GameObject* now = ObjectAt(x, y);
  // The lock keeps the object alive while its exit handlers run.
  auto before = over_[pointerId].lock();
  if (before && before.get() != now) {
    PointerEventData e{pointerId, x, y};
    for (Component* c : before->GetComponents())
      if (auto* h = dynamic_cast<PointerExitHandler*>(c)) h->OnPointerExit(e);
  }
  over_[pointerId] = now ? now->Weak() : std::weak_ptr<GameObject>{};
  if (pointerId == 0) {
    Button* b = ButtonAt(x, y);
    hovered_ = b ? b->gameObject()->Weak() : std::weak_ptr<GameObject>{};
  }
}

void CanvasInput::PointerUp(int pointerId, float x, float y) {
  auto pressed = pressed_[pointerId].lock();
  pressed_.erase(pointerId);
  GameObject* now = ObjectAt(x, y);
  if (now) {
    PointerEventData e{pointerId, x, y};
    auto keep = now->Weak().lock();
    for (Component* c : now->GetComponents())
      if (auto* h = dynamic_cast<PointerClickHandler*>(c)) h->OnPointerClick(e);
  }
  // Looks again, because a click handler above may have hidden or covered the button.
  Button* b = ButtonAt(x, y);
  if (pressed && b && b->gameObject() == pressed.get()) b->Click();
  // A touch that ends leaves nothing hovered behind.
  if (pointerId != 0) over_.erase(pointerId);
}

// Sends no exit events; a release that follows finds no pressed button and clicks none.
void CanvasInput::Cancel() {
  pressed_.clear();
  over_.clear();
  hovered_.reset();
}

}  // namespace ferry::platform
