#pragma once
// A button: a list of click listeners and a flag that disables it. The front-end (or a test)
// presses it with Click().

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ferry/platform/component.h"

namespace ferry::platform {

class Button : public Component {
 public:
  using Listener = std::function<void()>;
  using ListenerId = uint64_t;

  bool interactable = true;

  ListenerId AddListener(Listener listener);
  void RemoveListener(ListenerId id);
  void RemoveAllListeners();
  size_t ListenerCount() const { return listeners_.size(); }

  // Runs the listeners in the order they were added, only while the button is interactable and
  // active and enabled. A listener may add or remove listeners (removed ones are skipped at once,
  // added ones wait for the next click) or destroy the button; an exception from a listener is
  // logged and the next listener still runs.
  void Click();

 private:
  struct Entry {
    ListenerId id;
    Listener fn;
    bool removed = false;
  };
  std::vector<std::shared_ptr<Entry>> listeners_;
  ListenerId nextId_ = 1;
};

}  // namespace ferry::platform
