/*
 * Keeps the tree of scene objects and turns changes in activity into component callbacks. One
 * vector of shared pointers in the tree holds each object, its parent's children_ or, for a root,
 * its scene's roots_, while parent_ and scene_ are raw back pointers that must change together
 * with it. Attach, SetActive and SetParent lead to Awake, OnEnable and OnDisable, and the flags
 * awoken_ and enableNotified_ record what a component has already been told. Starting components
 * and destroying things is handed to the Engine.
 */
#include "ferry/platform/game_object.h"

#include <algorithm>

#include "ferry/platform/engine.h"
#include "ferry/platform/log.h"
#include "ferry/platform/safe_call.h"
#include "ferry/platform/scene.h"

namespace ferry::platform {

GameObject* GameObject::Create(std::string name, GameObject* parent) {
  std::shared_ptr<GameObject> obj(new GameObject(std::move(name)));
  // Taken before the move below empties obj; from then on the tree holds the object.
  GameObject* raw = obj.get();
  if (parent) {
    raw->parent_ = parent;
    raw->scene_ = parent->scene_;
    parent->children_.push_back(std::move(obj));
  } else {
    Scene* scene = Engine::Get().ActiveScene();
    raw->scene_ = scene;
    scene->roots_.push_back(std::move(obj));
  }
  return raw;
}

GameObject::~GameObject() = default;

std::vector<GameObject*> GameObject::children() const {
  std::vector<GameObject*> out;
  for (const auto& c : children_)
    if (!c->destroyPending_) out.push_back(c.get());
  return out;
}

// An empty path gives this object itself. Among children of the same name the first one wins, and
// one waiting for destruction is passed over, so a replacement can be found in the same frame.
GameObject* GameObject::Find(std::string_view path) const {
  const GameObject* cur = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    // Doubled, leading and trailing slashes are ignored: "Bg//Bar" yields "Bg", an empty part,
    // then "Bar".
    if (part.empty()) continue;
    const GameObject* next = nullptr;
    for (const auto& c : cur->children_)
      if (c->name_ == part && !c->destroyPending_) {
        next = c.get();
        break;
      }
    if (!next) return nullptr;
    cur = next;
  }
  return const_cast<GameObject*>(cur);
}

bool GameObject::activeInHierarchy() const {
  for (const GameObject* o = this; o; o = o->parent_)
    if (!o->activeSelf_) return false;
  return true;
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  // Compared before and after, because under an inactive parent the flag changes but the effective
  // state stays false, and then no callback is due.
  bool was = activeInHierarchy();
  activeSelf_ = active;
  bool now = activeInHierarchy();
  if (was != now) NotifyActivation(now);
}

void GameObject::NotifyActivation(bool nowActive) {
  // Callbacks may add components, move children or drop this object, so the loops run over copies
  // and keep holds the object until the end.
  auto keep = shared_from_this();
  auto comps = components_;
  for (const auto& c : comps) {
    if (c->destroyed_) continue;
    if (nowActive) {
      if (!c->awoken_) {
        // Set before the call, so that a nested activation from within Awake does not run it a
        // second time.
        c->awoken_ = true;
        SafeCall("Awake", [&] { c->Awake(); });
      }
      if (c->enabled_ && !c->enableNotified_ && !c->destroyPending_) {
        c->enableNotified_ = true;
        SafeCall("OnEnable", [&] { c->OnEnable(); });
      }
    } else if (c->enableNotified_) {
      // Pairs OnDisable with an earlier OnEnable; a component that was never told of enabling is
      // not told of disabling.
      c->enableNotified_ = false;
      SafeCall("OnDisable", [&] { c->OnDisable(); });
    }
  }
  auto kids = children_;
  // A child switched off by itself is inactive before and after, so its whole subtree is skipped.
  for (const auto& k : kids)
    if (k->activeSelf_) k->NotifyActivation(nowActive);
}

void GameObject::SetParent(GameObject* parent) {
  if (parent == parent_) return;
  for (GameObject* p = parent; p; p = p->parent_)
    if (p == this) return;  // would make a cycle
  bool was = activeInHierarchy();
  // The erase below drops the tree's reference, so self must hold the object until it is pushed
  // into its new list. The old list is picked while parent_ still has its old value.
  auto self = shared_from_this();
  auto& from = parent_ ? parent_->children_ : scene_->roots_;
  std::erase(from, self);
  parent_ = parent;
  if (parent) {
    parent->children_.push_back(self);
    SetSceneRecursive(parent->scene_);
  } else {
    Engine::Get().ActiveScene()->roots_.push_back(self);
    SetSceneRecursive(Engine::Get().ActiveScene());
  }
  bool now = activeInHierarchy();
  if (was != now) NotifyActivation(now);
}

void GameObject::SetSceneRecursive(Scene* scene) {
  scene_ = scene;
  for (auto& c : children_) c->SetSceneRecursive(scene);
}

void GameObject::Attach(std::shared_ptr<Component> c) {
  auto keep = shared_from_this();
  c->object_ = this;
  c->self_ = c;
  components_.push_back(c);
  Engine::Get().AddPendingStart(c);
  // On an inactive object Awake and OnEnable wait until NotifyActivation runs.
  if (!activeInHierarchy()) return;
  c->awoken_ = true;
  SafeCall("Awake", [&] { c->Awake(); });
  if (c->enabled_ && !c->destroyPending_ && !c->destroyed_) {
    c->enableNotified_ = true;
    SafeCall("OnEnable", [&] { c->OnEnable(); });
  }
}

Component* GameObject::AddComponent(std::string_view typeName) {
  auto c = Engine::Get().CreateComponent(typeName);
  if (!c) return nullptr;
  Component* raw = c.get();
  Attach(std::move(c));
  return raw;
}

std::vector<Component*> GameObject::GetComponents() const {
  std::vector<Component*> out;
  for (const auto& c : components_)
    if (!c->destroyPending_) out.push_back(c.get());
  return out;
}

void GameObject::SendMessage(const std::string& handler, const std::string& payload) {
  auto keep = shared_from_this();
  auto comps = components_;
  bool any = false;
  // The call stands left of the "or", so later components still get the message after one has
  // handled it.
  for (const auto& c : comps)
    if (!c->destroyPending_) any = SafeCall("message " + handler, [&] { return c->HandleMessage(handler, payload); }) || any;
  if (!any) Log::Warning("SendMessage " + handler + " has no receiver on " + name_ + "!");
}

bool GameObject::HandlesMessage(const std::string& handler) const {
  for (const auto& c : components_)
    if (!c->destroyPending_ && !c->destroyed_ && c->messageHandlers_.count(handler)) return true;
  return false;
}

void Destroy(GameObject* object) {
  if (object) Engine::Get().ScheduleDestroy(object);
}

void Destroy(Component* component) {
  if (component) Engine::Get().ScheduleDestroy(component);
}

void DontDestroyOnLoad(GameObject* object) {
  if (!object) return;
  GameObject* root = object;
  while (root->parent()) root = root->parent();
  Scene* persistent = Engine::Get().PersistentScene();
  if (root->scene() == persistent) return;
  Scene* from = root->scene();
  // Holds the root while it is in neither scene's list.
  auto self = root->shared_from_this();
  std::erase(from->roots_, self);
  persistent->roots_.push_back(self);
  root->SetSceneRecursive(persistent);
}

}  // namespace ferry::platform
