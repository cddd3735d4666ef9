#include "ferry/platform/ui/button.h"

#include <algorithm>

#include "ferry/platform/safe_call.h"

namespace ferry::platform {

Button::ListenerId Button::AddListener(Listener listener) {
  ListenerId id = nextId_++;
  listeners_.push_back(std::make_shared<Entry>(Entry{id, std::move(listener)}));
  return id;
}

void Button::RemoveListener(ListenerId id) {
  std::erase_if(listeners_, [&](const std::shared_ptr<Entry>& e) {
    if (e->id != id) return false;
    e->removed = true;
    return true;
  });
}

void Button::RemoveAllListeners() {
  for (auto& e : listeners_) e->removed = true;
  listeners_.clear();
}

void Button::Click() {
  if (!interactable || !isActiveAndEnabled()) return;
  // A listener may switch scenes, which destroys this button at once; keep it and each entry alive
  // until the loop is done.
  auto keep = WeakSelf().lock();
  auto snapshot = listeners_;
  for (const auto& e : snapshot) {
    if (IsDestroyed()) break;
    if (e->removed || !e->fn) continue;
    SafeCall("Button click listener", e->fn);
  }
}

}  // namespace ferry::platform
