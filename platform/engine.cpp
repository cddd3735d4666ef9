/*
 * Runs the game frame by frame and owns the scenes, their objects' lifecycle and the scheduler for
 * frame tasks. Frame calls the phases in a fixed order, from posted work to deferred destruction.
 * ScheduleDestroy only marks and queues, and ApplyDestroys removes at the end of the frame,
 * whereas scene switches and Reset tear down at once. Callbacks may change the engine's lists, so
 * the loops around them work on copies or on lists moved out first. The post queue and the wake
 * flag are guarded by postMutex_, through which other threads hand work to the main loop.
 */
#include "ferry/platform/engine.h"

#include <algorithm>
#include <chrono>

#include "ferry/platform/log.h"
#include "ferry/platform/safe_call.h"

namespace ferry::platform {
namespace {
using SteadyClock = std::chrono::steady_clock;
// Set during static initialization, so real time counts from the loading of this code and not from
// the first Engine::Get.
const SteadyClock::time_point kStartup = SteadyClock::now();

double SecondsSince(SteadyClock::time_point t) {
  return std::chrono::duration<double>(SteadyClock::now() - t).count();
}
}  // namespace

Engine& Engine::Get() {
  static Engine* engine = new Engine();  // never destroyed: components may outlive static teardown
  return *engine;
}

Engine::Engine()
    : active_(std::make_unique<Scene>("Untitled")),
      persistent_(std::make_unique<Scene>("DontDestroyOnLoad")),
      mainThread_(std::this_thread::get_id()) {}

double Engine::realtimeSinceStartup() const { return SecondsSince(kStartup); }

// Tears down both scenes with their callbacks and returns counters and queues to their initial
// state. Scene templates, component types and the list of systems are kept; the systems are only
// told to reset.
void Engine::Reset() {
  tasks_.StopAll();
  for (Scene* s : {active_.get(), persistent_.get()}) {
    auto roots = s->roots_;
    for (auto& r : roots) DestroyTreeNow(r);
    s->roots_.clear();
  }
  // The OnDisable and OnDestroy callbacks just run may have started new tasks.
  tasks_.StopAll();
  active_ = std::make_unique<Scene>("Untitled");
  persistent_ = std::make_unique<Scene>("DontDestroyOnLoad");
  loads_.clear();
  pendingStart_.clear();
  destroyObjects_.clear();
  destroyComponents_.clear();
  {
    std::lock_guard lock(postMutex_);
    posts_.clear();
  }
  for (FrameSystem* s : systems_) s->Reset();
  time_ = 0;
  deltaTime_ = 0;
  frameCount_ = 0;
  targetFrameRate_ = 60;
  quitRequested_ = false;
  exitStatus_ = 0;
  mainThread_ = std::this_thread::get_id();
}

void Engine::Frame(double deltaTime) {
  auto t0 = SteadyClock::now();
  time_ += deltaTime;
  deltaTime_ = deltaTime;
  ++frameCount_;
  DrainPosts();
  ProgressSceneLoads();
  RunStarts();
  RunUpdates();
  tasks_.Tick(time_, frameCount_);
  // A system may add or remove systems in its Tick. One removed by an earlier system is still
  // ticked in this frame, so it must stay alive until the loop ends.
  auto systems = systems_;
  for (FrameSystem* s : systems) SafeCall("frame system", [&] { s->Tick(deltaTime); });
  if (renderer_) SafeCall("render", [&] { renderer_->Render(); });
  // End-of-frame tasks run between Render and Finish, after drawing but before the frame is
  // completed.
  tasks_.EndOfFrame(frameCount_);
  if (renderer_) SafeCall("present", [&] { renderer_->Finish(); });
  // Last, so that objects destroyed during this frame still exist for the tasks, systems and
  // drawing above.
  ApplyDestroys();
  lastFrameWork_ = SecondsSince(t0);
}

int Engine::Run() {
  return Run([this](double dt) { Frame(dt); });
}

int Engine::Run(const std::function<void(double)>& step) {
  mainThread_ = std::this_thread::get_id();
  auto last = SteadyClock::now();
  // The first step has no earlier frame to measure, so it gets the nominal length, for example
  // 1/60 s at a target of 60.
  double dt = targetFrameRate_ > 0 ? 1.0 / targetFrameRate_ : 1.0 / 60;
  while (!quitRequested_) {
    auto start = SteadyClock::now();
    step(dt);
    if (targetFrameRate_ > 0 && !quitRequested_) {
      auto budget = std::chrono::duration<double>(1.0 / targetFrameRate_);
      // The deadline counts from the start of the step, so work uses up the budget: at 60 frames a
      // second a 5 ms step leaves about 11.7 ms to wait.
      auto next = start + std::chrono::duration_cast<SteadyClock::duration>(budget);
      std::unique_lock lock(postMutex_);
      // A post or a Wake ends the wait early, so frames can come faster than the target rate. The
      // lock is released while waiting, which lets Post get in.
      postArrived_.wait_until(lock, next, [this] { return !posts_.empty() || woken_; });
      woken_ = false;
    }
    auto now = SteadyClock::now();
    // Measured from the end of one loop pass to the end of the next, so it includes the wait.
    dt = std::chrono::duration<double>(now - last).count();
    last = now;
  }
  return exitStatus_;
}

void Engine::Quit(int status) {
  exitStatus_ = status;
  quitRequested_ = true;
}

void Engine::SetTargetFrameRate(int fps) { targetFrameRate_ = fps; }

void Engine::Post(std::function<void()> fn) {
  {
    std::lock_guard lock(postMutex_);
    posts_.push_back(std::move(fn));
  }
  postArrived_.notify_one();
}

void Engine::Wake() {
  {
    std::lock_guard lock(postMutex_);
    // The flag stays set until Run's next wait, so a Wake that arrives during a step is not lost:
    // that wait ends at once.
    woken_ = true;
  }
  postArrived_.notify_one();
}

bool Engine::HasPendingPosts() {
  std::lock_guard lock(postMutex_);
  return !posts_.empty();
}

void Engine::DrainPosts() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(postMutex_);
    // Swapping lets the functions run without the lock, so they may call Post themselves. What
    // they post lands in the emptied queue and runs in the next frame.
    batch.swap(posts_);
  }
  for (auto& fn : batch) SafeCall("main-thread post", fn);
}

void Engine::AddSystem(FrameSystem* system) {
  // A second entry would tick the system twice a frame. The list holds plain pointers, so a system
  // has to be removed before it is destroyed.
  if (std::find(systems_.begin(), systems_.end(), system) == systems_.end()) systems_.push_back(system);
}

void Engine::RemoveSystem(FrameSystem* system) { std::erase(systems_, system); }

// ---- scenes ----

void Engine::RegisterSceneTemplate(const std::string& name, SceneTemplate builder) {
  sceneTemplates_[name] = std::move(builder);
}

bool Engine::HasSceneTemplate(const std::string& name) const { return sceneTemplates_.count(name) > 0; }

bool Engine::LoadScene(const std::string& name) {
  if (!HasSceneTemplate(name)) {
    Log::Error("Scene '" + name + "' couldn't be loaded because it has no template");
    return false;
  }
  ActivateScene(name);
  return true;
}

std::shared_ptr<SceneLoadOperation> Engine::LoadSceneAsync(const std::string& name) {
  if (!HasSceneTemplate(name)) {
    Log::Error("Scene '" + name + "' couldn't be loaded because it has no template");
    return nullptr;
  }
  auto op = std::make_shared<SceneLoadOperation>(name);
  op->startFrame_ = frameCount_;
  loads_.push_back(op);
  return op;
}

void Engine::ProgressSceneLoads() {
  auto loads = loads_;
  for (auto& op : loads) {
    // Matters for a load requested by a post, which runs earlier in this same frame: asked for in
    // frame 10, it activates in frame 11 at the soonest.
    if (op->done_ || frameCount_ <= op->startFrame_) continue;  // loading takes a frame
    // Progress rests at 0.9 until allowSceneActivation is true; the operation stays in loads_ and
    // is looked at again each frame.
    op->progress_ = 0.9f;
    if (!op->allowSceneActivation) continue;
    ActivateScene(op->name_);
    op->progress_ = 1.0f;
    op->done_ = true;
  }
  std::erase_if(loads_, [](const auto& op) { return op->done_; });
}

// The new scene is already in active_ when the old components get their OnDestroy. The persistent
// scene is not touched. The name must have a template, since at() throws otherwise; both callers
// have checked it.
void Engine::ActivateScene(const std::string& name) {
  std::unique_ptr<Scene> old = std::move(active_);
  active_ = std::make_unique<Scene>(name);
  if (old) {
    auto roots = old->roots_;
    for (auto& r : roots) DestroyTreeNow(r);
  }
  // A copy, so the running builder survives if its name is registered again meanwhile.
  auto builder = sceneTemplates_.at(name);
  SafeCall("scene " + name, [&] { builder(*active_); });
}

std::vector<Scene*> Engine::LoadedScenes() const { return {active_.get(), persistent_.get()}; }

// An inactive object hides its whole subtree unless includeInactive is set; a component's own
// enabled flag is not considered. The walk goes over the live lists, so fn must not add or remove
// objects or components. The callers here that run callbacks collect first.
void Engine::ForEachComponent(const std::function<void(Component*)>& fn, bool includeInactive) const {
  std::function<void(const std::shared_ptr<GameObject>&)> walk = [&](const std::shared_ptr<GameObject>& o) {
    if (o->destroyPending_) return;
    if (!includeInactive && !o->activeSelf_) return;
    for (const auto& c : o->components_)
      if (!c->destroyPending_ && !c->destroyed_) fn(c.get());
    for (const auto& k : o->children_) walk(k);
  };
  for (Scene* s : LoadedScenes())
    for (const auto& r : s->roots_) walk(r);
}

GameObject* Engine::FindObject(std::string_view nameOrPath) const {
  if (nameOrPath.find('/') != std::string_view::npos) {
    for (Scene* s : LoadedScenes())
      if (GameObject* g = s->Find(nameOrPath); g && g->activeInHierarchy()) return g;
    return nullptr;
  }
  // A plain name is searched depth first, parents before children and the active scene before the
  // persistent one; the first match wins.
  std::function<GameObject*(const std::shared_ptr<GameObject>&)> walk =
      [&](const std::shared_ptr<GameObject>& o) -> GameObject* {
    if (o->destroyPending_ || !o->activeSelf_) return nullptr;
    if (o->name_ == nameOrPath) return o.get();
    for (const auto& k : o->children_)
      if (GameObject* g = walk(k)) return g;
    return nullptr;
  };
  for (Scene* s : LoadedScenes())
    for (const auto& r : s->roots_)
      if (GameObject* g = walk(r)) return g;
  return nullptr;
}

// ---- component types ----

void Engine::RegisterComponentType(const std::string& name, ComponentFactory factory) {
  componentTypes_[name] = std::move(factory);
}

std::shared_ptr<Component> Engine::CreateComponent(std::string_view name) const {
  auto it = componentTypes_.find(name);
  if (it == componentTypes_.end()) {
    Log::Error("no component type named '" + std::string(name) + "' is registered");
    return nullptr;
  }
  return it->second();
}

// ---- lifecycle ----

void Engine::RunStarts() {
  // Components queued while a Start runs go into the emptied list and get their turn in the next
  // frame.
  auto pending = std::move(pendingStart_);
  pendingStart_.clear();
  for (auto& w : pending) {
    auto c = w.lock();
    if (!c || c->destroyed_ || c->destroyPending_ || c->started_) continue;
    if (!c->awoken_ || !c->isActiveAndEnabled()) {
      pendingStart_.push_back(w);  // starts once it is first active and enabled
      continue;
    }
    // Set before the call, so a component that is queued twice still starts once.
    c->started_ = true;
    SafeCall(c->TypeName() + ".Start", [&] { c->Start(); });
  }
}

void Engine::RunUpdates() {
  // Strong references keep each component alive through the pass, even if another's Update drops
  // it. The state is tested again before each call because an earlier Update may have disabled it.
  std::vector<std::shared_ptr<Component>> live;
  ForEachComponent(
      [&](Component* c) {
        if (c->started_ && c->isActiveAndEnabled()) live.push_back(c->self_.lock());
      },
      false);
  for (auto& c : live)
    if (c && !c->destroyed_ && c->isActiveAndEnabled()) SafeCall("Update", [&] { c->Update(); });
}

void Engine::ScheduleDestroy(GameObject* object) {
  if (object->destroyPending_) return;
  std::function<void(GameObject*)> mark = [&](GameObject* o) {
    o->destroyPending_ = true;
    for (auto& k : o->children_) mark(k.get());
  };
  // The whole subtree is marked so that lookups skip it from now on, but only its top is queued;
  // DestroyTreeNow reaches the children.
  mark(object);
  destroyObjects_.push_back(object->weak_from_this());
}

void Engine::ScheduleDestroy(Component* component) {
  if (component->destroyPending_) return;
  component->destroyPending_ = true;
  destroyComponents_.push_back(component->self_);
}

void Engine::DestroyComponentNow(const std::shared_ptr<Component>& c) {
  if (c->destroyed_) return;
  c->destroyPending_ = true;
  // Callbacks mirror what was delivered: OnDisable only after an OnEnable, OnDestroy only after
  // Awake. destroyed_ is set after them, so inside OnDestroy the component does not yet read as
  // destroyed.
  if (c->enableNotified_) {
    c->enableNotified_ = false;
    SafeCall("OnDisable", [&] { c->OnDisable(); });
  }
  if (c->awoken_) SafeCall("OnDestroy", [&] { c->OnDestroy(); });
  c->destroyed_ = true;
  // After the callbacks, so that tasks started in them are stopped too.
  tasks_.StopAllOf(c.get());
}

void Engine::DestroyTreeNow(const std::shared_ptr<GameObject>& object) {
  auto comps = object->components_;
  for (auto& c : comps) DestroyComponentNow(c);
  auto kids = object->children_;
  for (auto& k : kids) DestroyTreeNow(k);
  object->components_.clear();
  object->children_.clear();
}

void Engine::ApplyDestroys() {
  // OnDestroy may schedule further destruction, so this repeats until both queues are empty: if
  // A's OnDestroy destroys B, both are gone in this frame.
  while (!destroyComponents_.empty() || !destroyObjects_.empty()) {
    auto comps = std::move(destroyComponents_);
    destroyComponents_.clear();
    for (auto& w : comps) {
      auto c = w.lock();
      if (!c) continue;
      DestroyComponentNow(c);
      if (GameObject* o = c->object_) std::erase(o->components_, c);
    }
    auto objs = std::move(destroyObjects_);
    destroyObjects_.clear();
    for (auto& w : objs) {
      auto o = w.lock();
      if (!o) continue;
      DestroyTreeNow(o);
      // DestroyTreeNow empties the object but leaves it in its owner's list, so it is unlinked
      // here from its parent or, for a root, from its scene.
      if (o->parent_) {
        std::erase(o->parent_->children_, o);
      } else if (o->scene_) {
        std::erase(o->scene_->roots_, o);
      }
      o->parent_ = nullptr;
    }
  }
}

// ---- application notifications ----

void Engine::NotifyApplicationPause(bool paused) {
  std::vector<std::shared_ptr<Component>> all;
  // Only components on active objects hear of a pause, disabled ones among them; the quit notice
  // below goes to inactive objects as well.
  ForEachComponent([&](Component* c) { all.push_back(c->self_.lock()); }, false);
  for (auto& c : all)
    if (c) SafeCall("OnApplicationPause", [&] { c->OnApplicationPause(paused); });
}

void Engine::NotifyApplicationQuit() {
  std::vector<std::shared_ptr<Component>> all;
  ForEachComponent([&](Component* c) { all.push_back(c->self_.lock()); }, true);
  for (auto& c : all)
    if (c) SafeCall("OnApplicationQuit", [&] { c->OnApplicationQuit(); });
}

}  // namespace ferry::platform
