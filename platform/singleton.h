#pragma once
// Singleton<T>: a component type with exactly one live instance per T. Instance() finds it in the
// loaded scenes or creates "(singleton) T" on first use; the instance survives scene changes and
// any later duplicate destroys its own object from its creation hook.
//
// Derived classes override Awake, call Singleton<T>::Awake() first, and initialise themselves
// only when IsTheInstance() holds.

#include <string>

#include "ferry/platform/engine.h"
#include "ferry/platform/log.h"

namespace Framework::Inner {

template <class T>
class Singleton : public ferry::platform::Component {
 public:
  static T* Instance() {
    using namespace ferry::platform;
    if (T* live = m_instance.get()) return live;
    auto found = Engine::Get().FindObjectsOfType<T>();
    m_instance = found.empty() ? nullptr : found.front();
    if (found.size() > 1) {
      Log::Error(
          "[Singleton] Something went really wrong  - there should never be more than 1 singleton! "
          "Reopening the scene might fix it.");
    } else if (!m_instance) {
      GameObject* object = GameObject::Create("");
      T* created = object->AddComponent<T>();  // its creation hook finds it through Instance()
      m_instance = created;
      std::string type = DemangledTypeName(typeid(T));
      object->SetName("(singleton) " + type);
      DontDestroyOnLoad(object);
      Log::Info("[Singleton] An instance of " + type + " is needed in the scene, so '" + object->name() +
                "' was created with DontDestroyOnLoad.");
    }
    return m_instance.get();
  }

  // The live instance, without looking in the scenes or creating one: null before one woke.
  static T* Existing() { return m_instance.get(); }

  bool IsTheInstance() const { return m_instance.get() == static_cast<const T*>(this); }

 protected:
  void Awake() override {
    T* self = static_cast<T*>(this);
    if (T* current = m_instance.get(); current && current != self) {
      ferry::platform::Destroy(gameObject());
      return;
    }
    m_instance = Instance();
    ferry::platform::DontDestroyOnLoad(gameObject());
  }

 private:
  inline static ferry::platform::Ref<T> m_instance;
};

}  // namespace Framework::Inner
