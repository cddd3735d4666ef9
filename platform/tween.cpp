/*
 * Moves values from a start to an end over time. TweenSystem holds what is playing and calls
 * Advance each frame, which begins a tween on first use, seeks to the new time and completes it at
 * its duration. A Sequence is itself a tween whose Seek drives its members one after another
 * through the same steps, so the system skips tweens marked nested_. A tween ends either through
 * Complete, which runs its callback, or through Stop, which drops it.
 */
#include "ferry/platform/tween.h"

#include <algorithm>

#include "ferry/platform/engine.h"
#include "ferry/platform/safe_call.h"

namespace ferry::platform {
namespace {
// Sums of frame times miss round numbers by far less than this; a tween due "now" must not wait a
// frame for the last rounding error.
constexpr double kEpsilon = 1e-6;

float Lerp(float a, float b, double u) { return static_cast<float>(a + (b - a) * u); }
Vector3 Lerp(const Vector3& a, const Vector3& b, double u) {
  return {Lerp(a.x, b.x, u), Lerp(a.y, b.y, u), Lerp(a.z, b.z, u)};
}

template <class V>
class ValueTween final : public Tween {
 public:
  struct Access {
    std::function<bool()> alive;
    std::function<V()> get;
    std::function<void(V)> set;
  };
  ValueTween(const void* target, V end, double duration, Access access)
      : Tween(duration, target), to_(end), access_(std::move(access)) {}

 private:
  // The start value is read when the tween begins, not when it is created, so a later member of a
  // sequence starts from what the earlier ones left.
  bool Begin() override {
    if (!access_.alive()) return false;
    from_ = access_.get();
    return true;
  }
  bool Seek(double t) override {
    if (!access_.alive()) return false;
    // At the end to_ is set exactly, free of rounding, and a zero duration never reaches the
    // division. From 1 to 3 over 2 seconds, t = 0.5 gives 1 + 2 * 0.25 = 1.5.
    access_.set(t >= duration_ ? to_ : Lerp(from_, to_, t / duration_));
    return true;
  }

  V from_{};
  V to_;
  Access access_;
};

// Alive while the component exists and its object is not about to be destroyed.
template <class C>
std::function<bool()> AliveWhile(C* component) {
  Ref<C> ref(component);
  return [ref] {
    C* c = ref.get();
    return c && c->gameObject() && !c->gameObject()->IsDestroyPending();
  };
}
}  // namespace

// Plays the tweens that are not members of a sequence.
class TweenSystem final : public FrameSystem {
 public:
  static TweenSystem& Get() {
    static TweenSystem* system = new TweenSystem();  // the engine keeps a pointer for the whole run
    return *system;
  }

  template <class T>
  std::shared_ptr<T> Play(std::shared_ptr<T> tween) {
    Engine& engine = Engine::Get();
    engine.AddSystem(this);
    // Tick skips a tween in the frame stamped here, so it is not charged with frame time from
    // before it existed.
    tween->createdFrame_ = engine.frameCount();
    playing_.push_back(tween);
    return tween;
  }

  void Tick(double deltaTime) override {
    uint64_t frame = Engine::Get().frameCount();
    auto snapshot = playing_;  // callbacks may add tweens; those start next frame
    for (const auto& t : snapshot)
      if (t->IsActive() && !t->nested_ && t->createdFrame_ != frame) t->Advance(deltaTime);
    // Appended members leave the list here as well; their sequence keeps them alive through
    // members_.
    std::erase_if(playing_, [](const TweenPtr& t) { return !t->IsActive() || t->nested_; });
  }

  // Ends everything without running completion callbacks, as Stop drops them.
  void Reset() override {
    auto all = std::move(playing_);
    playing_.clear();
    for (const auto& t : all)
      if (t->IsActive()) t->Stop();
  }

  // Members are not killed or counted singly: a sequence matches when one of its members has the
  // target, and then ends as a whole.
  int KillOf(const void* target, bool complete) {
    int killed = 0;
    auto snapshot = playing_;
    for (const auto& t : snapshot)
      if (t->IsActive() && !t->nested_ && t->Targets(target)) {
        t->Kill(complete);
        ++killed;
      }
    return killed;
  }

  size_t Count() const {
    return static_cast<size_t>(
        std::count_if(playing_.begin(), playing_.end(), [](const TweenPtr& t) { return t->IsActive() && !t->nested_; }));
  }

 private:
  std::vector<TweenPtr> playing_;
};

// ---- Tween ----

Tween::Tween(double duration, const void* target) : duration_(std::max(0.0, duration)), target_(target) {}

Tween& Tween::OnComplete(std::function<void()> callback) {
  onComplete_ = std::move(callback);
  return *this;
}

// A nested tween ignores this, since only its sequence may end it. With complete set, the tween
// jumps to its end value and runs its callback, even if it had not begun; a sequence thereby
// completes its remaining members in order.
void Tween::Kill(bool complete) {
  if (state_ != State::Playing || nested_) return;
  if (!complete) {
    Stop();
    return;
  }
  if (!BeginOnce()) return;
  elapsed_ = duration_;
  if (!Seek(duration_)) {
    Stop();
    return;
  }
  if (state_ == State::Playing) Complete();
}

bool Tween::Advance(double dt) {
  if (state_ != State::Playing || !BeginOnce()) return false;
  double t = elapsed_ + std::max(0.0, dt);
  // Ten steps of 0.1 add up to 0.9999999999999999; snapping that to a duration of 1 completes the
  // tween in the tenth frame instead of the eleventh.
  if (t >= duration_ - kEpsilon) t = duration_;
  elapsed_ = t;
  if (!Seek(t)) {
    Stop();
    return false;
  }
  if (state_ != State::Playing) return false;  // a member's callback ended it
  if (t < duration_) return true;
  Complete();
  return false;
}

bool Tween::BeginOnce() {
  if (begun_) return true;
  if (!Begin()) {
    Stop();
    return false;
  }
  begun_ = true;
  return true;
}

// The state changes before the callback runs, so a Kill from inside it does nothing.
void Tween::Complete() {
  state_ = State::Completed;
  auto callback = std::move(onComplete_);
  onComplete_ = nullptr;
  auto keep = shared_from_this();  // the callback may drop the last handle
  if (callback) SafeCall("tween completion callback", callback);
}

void Tween::Stop() {
  state_ = State::Killed;
  onComplete_ = nullptr;
  OnStopped();
}

// ---- Sequence ----

std::shared_ptr<Sequence> Sequence::Create() {
  return TweenSystem::Get().Play(std::shared_ptr<Sequence>(new Sequence()));
}

Sequence& Sequence::Append(const TweenPtr& tween) {
  if (!tween || tween.get() == this || !IsActive() || nested_) return *this;
  if (!tween->IsActive() || tween->nested_ || tween->begun_) return *this;
  tween->nested_ = true;
  starts_.push_back(duration_);
  members_.push_back(tween);
  duration_ += tween->duration_;
  return *this;
}

// Finished members stay in members_ and still match, so killing the tweens of an early target also
// ends the later steps.
bool Sequence::Targets(const void* target) const {
  return std::any_of(members_.begin(), members_.end(), [&](const TweenPtr& m) { return m->Targets(target); });
}

bool Sequence::Seek(double t) {
  auto keep = shared_from_this();  // a member's callback may drop the last handle
  while (current_ < members_.size()) {
    Tween& m = *members_[current_];
    // Time left over by one member carries into the next. With members of 1.0 and 0.5 seconds,
    // Seek(1.2) clamps the first to 1.0 and completes it, then seeks the second to 0.2.
    double local = t - starts_[current_];
    if (local < -kEpsilon) break;
    local = std::clamp(local, 0.0, m.duration_);
    if (local >= m.duration_ - kEpsilon) local = m.duration_;
    // A member whose target is gone fails here or in its Seek, and the false result makes the
    // caller stop the whole sequence.
    if (!m.BeginOnce()) return false;
    m.elapsed_ = local;
    if (!m.Seek(local)) {
      m.Stop();
      return false;
    }
    if (local < m.duration_) break;
    // Advanced before the callback runs: if that callback kills this sequence with complete set,
    // the inner Seek goes on with the next member instead of repeating this one.
    ++current_;
    m.Complete();
    if (state_ != State::Playing) break;
  }
  return true;
}

void Sequence::OnStopped() {
  for (const auto& m : members_)
    if (m->IsActive()) m->Stop();
}

// ---- factories ----

TweenPtr ScaleTo(GameObject* target, Vector3 end, double duration) {
  // The accessors below use the raw pointer, which is valid only because Begin and Seek ask this
  // weak one first. A null target leaves it empty, so the tween stops at its first step.
  std::weak_ptr<GameObject> weak = target ? target->Weak() : std::weak_ptr<GameObject>{};
  ValueTween<Vector3>::Access access{
      [weak] {
        auto o = weak.lock();
        return o && !o->IsDestroyPending();
      },
      [target] { return target->localScale; },
      [target](Vector3 v) { target->localScale = v; },
  };
  return TweenSystem::Get().Play(std::make_shared<ValueTween<Vector3>>(target, end, duration, std::move(access)));
}

TweenPtr ScaleTo(GameObject* target, float end, double duration) {
  return ScaleTo(target, Vector3{end, end, end}, duration);
}

TweenPtr TweenFloat(Component* target, float end, double duration, std::function<float()> get,
                    std::function<void(float)> set) {
  ValueTween<float>::Access access{AliveWhile(target), std::move(get), std::move(set)};
  return TweenSystem::Get().Play(std::make_shared<ValueTween<float>>(target, end, duration, std::move(access)));
}

int KillTweensOf(const void* target, bool complete) { return TweenSystem::Get().KillOf(target, complete); }

size_t PlayingTweenCount() { return TweenSystem::Get().Count(); }

}  // namespace ferry::platform
