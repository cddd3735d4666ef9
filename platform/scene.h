#pragma once
// Scenes: the roots of object trees. A scene is built from a template registered by name; one
// scene is active, and one more ("DontDestroyOnLoad") holds the objects that survive scene changes.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ferry/platform/async_operation.h"
#include "ferry/platform/game_object.h"

namespace ferry::platform {

class Scene {
 public:
  explicit Scene(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  std::vector<GameObject*> roots() const;
  // First active root with this name, or the path below it ("Canvas/Bg").
  GameObject* Find(std::string_view path) const;

 private:
  friend class Engine;
  friend class GameObject;
  friend void DontDestroyOnLoad(GameObject*);
  std::string name_;
  std::vector<std::shared_ptr<GameObject>> roots_;
};

using SceneTemplate = std::function<void(Scene&)>;

// A background scene load. progress rises to 0.9 when loaded and stays there while activation is
// held back; once allowed, the scene activates on the next frame and IsDone() turns true.
class SceneLoadOperation : public AsyncOperation {
 public:
  explicit SceneLoadOperation(std::string name) : name_(std::move(name)) {}
  bool IsDone() const override { return done_; }
  float progress() const { return progress_; }
  bool allowSceneActivation = true;
  const std::string& sceneName() const { return name_; }

 private:
  friend class Engine;
  std::string name_;
  float progress_ = 0;
  bool done_ = false;
  uint64_t startFrame_ = 0;
};

}  // namespace ferry::platform
