/*
 * Lists and searches a scene's root objects, passing over those already marked for destruction.
 */
#include "ferry/platform/scene.h"

namespace ferry::platform {

std::vector<GameObject*> Scene::roots() const {
  std::vector<GameObject*> out;
  for (const auto& r : roots_)
    if (!r->IsDestroyPending()) out.push_back(r.get());
  return out;
}

GameObject* Scene::Find(std::string_view path) const {
  size_t slash = path.find('/');
  std::string_view first = path.substr(0, slash);
  for (const auto& r : roots_) {
    if (r->name() != first || r->IsDestroyPending()) continue;
    if (slash == std::string_view::npos) return r.get();
    // A miss below one root does not end the search, since a later root may share its name.
    if (GameObject* g = r->Find(path.substr(slash + 1))) return g;
  }
  return nullptr;
}

}  // namespace ferry::platform
