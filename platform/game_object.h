#pragma once
// Scene objects: named nodes of a tree, each in one scene, carrying components and a transform.
// Main thread only. Raw pointers returned here stay valid until the end of the frame in which
// the object is destroyed; hold a Ref or a weak handle across frames.

#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "ferry/platform/component.h"

namespace ferry::platform {

class Scene;
class GameObject;
void DontDestroyOnLoad(GameObject* object);

struct Vector3 {
  float x = 1, y = 1, z = 1;
  bool operator==(const Vector3&) const = default;
};

class GameObject : public std::enable_shared_from_this<GameObject> {
 public:
  // Created in the active scene (or below parent, in the parent's scene).
  static GameObject* Create(std::string name, GameObject* parent = nullptr);
  ~GameObject();
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  GameObject* parent() const { return parent_; }
  Scene* scene() const { return scene_; }
  std::vector<GameObject*> children() const;
  // Path of child names below this object, "Bg/ProgressBar"; null when any step is missing.
  GameObject* Find(std::string_view path) const;
  void SetParent(GameObject* parent);

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const;
  void SetActive(bool active);

  Vector3 localScale;

  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    auto c = std::make_shared<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    Attach(std::move(c));
    return raw;
  }
  // By registered type name; null when no such type is registered.
  Component* AddComponent(std::string_view typeName);

  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyPending_) return t;
    return nullptr;
  }
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (includeInactive || activeInHierarchy())
      if (T* t = GetComponent<T>()) return t;
    for (const auto& child : children_)
      if (T* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  std::vector<Component*> GetComponents() const;

  // Delivers to every component that registered the handler; logs when none did.
  void SendMessage(const std::string& handler, const std::string& payload);
  // Whether a live component registered the handler.
  bool HandlesMessage(const std::string& handler) const;

  bool IsDestroyPending() const { return destroyPending_; }
  std::weak_ptr<GameObject> Weak() { return weak_from_this(); }

 private:
  friend class Engine;
  friend class Scene;
  friend void DontDestroyOnLoad(GameObject*);
  explicit GameObject(std::string name) : name_(std::move(name)) {}
  void Attach(std::shared_ptr<Component> c);
  void NotifyActivation(bool nowActive);
  void SetSceneRecursive(Scene* scene);

  std::string name_;
  GameObject* parent_ = nullptr;
  Scene* scene_ = nullptr;
  std::vector<std::shared_ptr<GameObject>> children_;
  std::vector<std::shared_ptr<Component>> components_;
  bool activeSelf_ = true;
  bool destroyPending_ = false;
};

// Destruction takes effect at the end of the current frame.
void Destroy(GameObject* object);
void Destroy(Component* component);
// Moves the object's root to the scene that survives scene changes.
void DontDestroyOnLoad(GameObject* object);

}  // namespace ferry::platform
