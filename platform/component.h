#pragma once
// Behaviour components: attached to one GameObject, notified of their lifecycle by the engine.
//
// Lifecycle, in order: Awake (when attached to an object active in the hierarchy, or on its first
// activation), OnEnable (whenever it becomes enabled and active), Start (once, before its first
// Update, at the next frame), Update (every frame while enabled and active), OnDisable, OnDestroy
// (at the end of the frame in which it or its object was destroyed). Frame tasks it started stop
// when it is destroyed.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ferry/platform/frame_task.h"

namespace ferry::platform {

class GameObject;

class Component {
 public:
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  GameObject* gameObject() const { return object_; }
  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool isActiveAndEnabled() const;
  // True once OnDestroy ran; a destroyed component is no longer found by any lookup.
  bool IsDestroyed() const { return destroyed_; }
  // The class name without namespaces, e.g. "GameEntry".
  std::string TypeName() const;

  TaskHandle StartCoroutine(FrameTask task);
  void StopCoroutine(const TaskHandle& handle);
  void StopAllCoroutines();

  // Engine messages by handler name (the Java side's path to a named object).
  using MessageHandler = std::function<void(const std::string& payload)>;
  void RegisterMessageHandler(std::string name, MessageHandler handler);
  bool HandleMessage(const std::string& name, const std::string& payload);

  std::weak_ptr<Component> WeakSelf() const { return self_; }

  // Engine notifications.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnApplicationQuit() {}

 protected:
  Component() = default;

 private:
  friend class GameObject;
  friend class Engine;
  GameObject* object_ = nullptr;
  std::weak_ptr<Component> self_;
  std::unordered_map<std::string, MessageHandler> messageHandlers_;
  bool enabled_ = true;
  bool awoken_ = false;
  bool enableNotified_ = false;
  bool started_ = false;
  bool destroyPending_ = false;
  bool destroyed_ = false;
};

// Weak reference to a component that also reads as empty once the component is destroyed.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(T* c) : ptr_(c), weak_(c ? c->WeakSelf() : std::weak_ptr<Component>{}) {}  // NOLINT
  T* get() const {
    auto s = weak_.lock();
    return (s && !s->IsDestroyed()) ? ptr_ : nullptr;
  }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const T* other) const { return get() == other; }

 private:
  T* ptr_ = nullptr;
  std::weak_ptr<Component> weak_;
};

std::string DemangledTypeName(const std::type_info& type);

}  // namespace ferry::platform
