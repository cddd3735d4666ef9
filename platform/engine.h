#pragma once
// The engine: the main loop, its clock, the scenes and the per-frame systems.
//
// A host drives it: Frame(dt) is one frame, with the delta time the host chooses; an engine with a
// loop of its own calls it once per its frame, and tests call it with chosen delta times, so
// waiting 4.5 s costs nothing. Run() is Ferry's own loop for the desktop host and the tools: it
// paces Frame by the target frame rate on the real clock (a post wakes it for a frame at once, so a
// result from another thread never waits out the rest of a frame's sleep).
//
// Frame order (fixed):
//   1. clock advances (time, deltaTime, frameCount)
//   2. main-thread posts run (results from network and worker threads, Java messages)
//   3. scene loads progress; an allowed load activates (old scene destroyed, template built)
//   4. Start for components that have not started yet
//   5. Update for active components
//   6. frame tasks whose wait is over resume
//   7. frame systems tick (tweens and the like)
//   8. render (only with a FrameRenderer installed): each active camera renders and runs its
//      post-render step, then the UI is painted over the screen
//   9. end-of-frame waiters resume (the finished screen, UI included, is readable)
//  10. pending screen captures are taken and the display presents (with a FrameRenderer)
//  11. pending destructions take effect (OnDisable, OnDestroy, owned tasks stop)

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "ferry/platform/component.h"
#include "ferry/platform/game_object.h"
#include "ferry/platform/scene.h"
#include "ferry/platform/task_scheduler.h"

namespace ferry::platform {

// A per-frame service (tweens, transports that hand results over). Registered once, ticked in
// phase 7; Reset() returns it to its start state when the engine is reset (tests).
class FrameSystem {
 public:
  virtual ~FrameSystem() = default;
  virtual void Tick(double deltaTime) = 0;
  virtual void Reset() {}
};

// The owner of phases 8 and 10 (platform/render/render_system.h). Main thread.
class FrameRenderer {
 public:
  virtual ~FrameRenderer() = default;
  virtual void Render() = 0;  // phase 8
  virtual void Finish() = 0;  // phase 10
};

class Engine {
 public:
  static Engine& Get();

  // Tests: destroys every object, task and pending post and rewinds the clock.
  void Reset();

  // ---- loop ----
  void Frame(double deltaTime);
  // Runs frames on the real clock until Quit; returns the exit status.
  int Run();
  // The same loop with step in place of Frame: step(dt) is called once per frame and must call
  // Frame(dt) itself (a host API that looks at the engine after each frame).
  int Run(const std::function<void(double deltaTime)>& step);
  void Quit(int status);
  bool QuitRequested() const { return quitRequested_; }
  int ExitStatus() const { return exitStatus_; }
  void SetTargetFrameRate(int fps);
  int TargetFrameRate() const { return targetFrameRate_; }

  double time() const { return time_; }
  double deltaTime() const { return deltaTime_; }
  uint64_t frameCount() const { return frameCount_; }
  // Real seconds since the engine started (not affected by Frame's delta times).
  double realtimeSinceStartup() const;
  // Duration of the last frame's work on the real clock, in seconds (Run only measures it).
  double lastFrameWorkSeconds() const { return lastFrameWork_; }

  // Any thread. Runs fn on the main thread in phase 2 of a coming frame.
  void Post(std::function<void()> fn);
  bool HasPendingPosts();
  // Any thread. Run's next frame starts at once, as after a post (work another thread finished
  // that a frame task polls for).
  void Wake();
  bool IsMainThread() const { return std::this_thread::get_id() == mainThread_; }
  void AdoptCurrentThreadAsMain() { mainThread_ = std::this_thread::get_id(); }

  TaskScheduler& Tasks() { return tasks_; }
  void AddSystem(FrameSystem* system);
  void RemoveSystem(FrameSystem* system);
  // Null: frames draw nothing. The renderer must outlive its installation.
  void SetRenderer(FrameRenderer* renderer) { renderer_ = renderer; }
  FrameRenderer* Renderer() const { return renderer_; }

  // ---- scenes ----
  void RegisterSceneTemplate(const std::string& name, SceneTemplate builder);
  bool HasSceneTemplate(const std::string& name) const;
  // Replaces the active scene at once. False when no template has that name.
  bool LoadScene(const std::string& name);
  std::shared_ptr<SceneLoadOperation> LoadSceneAsync(const std::string& name);
  Scene* ActiveScene() const { return active_.get(); }
  Scene* PersistentScene() const { return persistent_.get(); }
  std::vector<Scene*> LoadedScenes() const;

  template <class T>
  std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
    std::vector<T*> out;
    ForEachComponent(
        [&](Component* c) {
          if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
        },
        includeInactive);
    return out;
  }
  template <class T>
  T* FindObjectOfType(bool includeInactive = false) const {
    auto all = FindObjectsOfType<T>(includeInactive);
    return all.empty() ? nullptr : all.front();
  }
  // An active object by name (root names first, then depth first), or a path "A/B".
  GameObject* FindObject(std::string_view nameOrPath) const;

  // ---- component types by name ----
  using ComponentFactory = std::function<std::shared_ptr<Component>()>;
  void RegisterComponentType(const std::string& name, ComponentFactory factory);
  template <class T>
  void RegisterComponentType(const std::string& name) {
    RegisterComponentType(name, [] { return std::make_shared<T>(); });
  }
  std::shared_ptr<Component> CreateComponent(std::string_view name) const;

  // ---- application notifications ----
  void NotifyApplicationPause(bool paused);
  void NotifyApplicationQuit();

  // Internal, used by GameObject.
  void ScheduleDestroy(GameObject* object);
  void ScheduleDestroy(Component* component);
  void AddPendingStart(const std::shared_ptr<Component>& c) { pendingStart_.push_back(c); }

 private:
  Engine();
  void ForEachComponent(const std::function<void(Component*)>& fn, bool includeInactive) const;
  void DrainPosts();
  void ProgressSceneLoads();
  void ActivateScene(const std::string& name);
  void RunStarts();
  void RunUpdates();
  void ApplyDestroys();
  void DestroyTreeNow(const std::shared_ptr<GameObject>& object);
  void DestroyComponentNow(const std::shared_ptr<Component>& c);

  TaskScheduler tasks_;
  std::vector<FrameSystem*> systems_;
  FrameRenderer* renderer_ = nullptr;
  std::map<std::string, SceneTemplate> sceneTemplates_;
  std::map<std::string, ComponentFactory, std::less<>> componentTypes_;
  std::unique_ptr<Scene> active_;
  std::unique_ptr<Scene> persistent_;
  std::vector<std::shared_ptr<SceneLoadOperation>> loads_;
  std::vector<std::weak_ptr<Component>> pendingStart_;
  std::vector<std::weak_ptr<GameObject>> destroyObjects_;
  std::vector<std::weak_ptr<Component>> destroyComponents_;

  std::mutex postMutex_;
  std::condition_variable postArrived_;
  std::vector<std::function<void()>> posts_;
  bool woken_ = false;  // guarded by postMutex_

  std::thread::id mainThread_;
  double time_ = 0;
  double deltaTime_ = 0;
  uint64_t frameCount_ = 0;
  double lastFrameWork_ = 0;
  int targetFrameRate_ = 60;
  std::atomic<bool> quitRequested_{false};
  int exitStatus_ = 0;
};

}  // namespace ferry::platform
