#pragma once
// Tweens: values of scene objects and UI elements animated over frame time.
//
// A tween moves one value (an object's scale, or a component's float such as the UI's alphas and
// fill amounts, platform/ui/tweens.h) from where it is when the tween begins to an end value over a duration, linearly. A
// Sequence plays tweens one after another; appending a tween to a value it already has is a hold.
//
// Timing. The engine's frame system ticks tweens in its frame phase 7. A tween plays by itself
// from the frame after the one that created it; its start value is read when it begins (for a
// sequence's members: when the sequence reaches them). Time is the sum of the frames' delta
// times; in a sequence, time left over when one member ends goes to the next, so a sequence lasts
// exactly the sum of its members. On the frame its time is up a tween sets exactly its end value,
// then completes; one very long frame finishes it (and every remaining member) at once.
//
// Ending. Each tween ends once: it completes (its OnComplete callback runs, once), or it is killed
// (no callback), or its target was destroyed (it stops silently; a sequence stops with it).
// Kill(true) jumps to the end and completes instead. Engine::Reset kills every tween. Callbacks may
// start, kill or append tweens; tweens started from a callback play from the next frame.
// Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "ferry/platform/game_object.h"

namespace ferry::platform {

class Tween : public std::enable_shared_from_this<Tween> {
 public:
  virtual ~Tween() = default;
  Tween(const Tween&) = delete;
  Tween& operator=(const Tween&) = delete;

  // Replaces the callback run when the tween completes.
  Tween& OnComplete(std::function<void()> callback);
  // Stops the tween where it is; complete = true moves it to its end and completes it instead.
  // Ignored for a tween that has ended, and for a member of a sequence (kill the sequence).
  void Kill(bool complete = false);

  bool IsActive() const { return state_ == State::Playing; }
  bool IsComplete() const { return state_ == State::Completed; }
  double Duration() const { return duration_; }
  double Elapsed() const { return elapsed_; }
  // True when this tween, or a member of this sequence, animates target.
  virtual bool Targets(const void* target) const { return target == target_; }

 protected:
  Tween(double duration, const void* target);

  // Reads the start values; false when the target is gone.
  virtual bool Begin() = 0;
  // Sets the values for time t (0 <= t <= Duration(); at Duration() exactly the end values).
  // False when the target is gone.
  virtual bool Seek(double t) = 0;

  double duration_;

 private:
  friend class Sequence;
  friend class TweenSystem;
  enum class State { Playing, Completed, Killed };

  // Plays dt seconds more; false once the tween has ended.
  bool Advance(double dt);
  bool BeginOnce();
  void Complete();
  void Stop();
  virtual void OnStopped() {}

  const void* target_;
  double elapsed_ = 0;
  uint64_t createdFrame_ = 0;
  State state_ = State::Playing;
  bool begun_ = false;
  bool nested_ = false;
  std::function<void()> onComplete_;
};

using TweenPtr = std::shared_ptr<Tween>;

class Sequence : public Tween {
 public:
  static std::shared_ptr<Sequence> Create();

  // Appends a tween that is playing, has not begun yet and is in no other sequence; it then plays
  // only as a member of this one. Ignored for anything else, and once this sequence has ended or
  // is itself a member of a sequence.
  Sequence& Append(const TweenPtr& tween);
  bool Targets(const void* target) const override;

 private:
  Sequence() : Tween(0, nullptr) {}
  bool Begin() override { return true; }
  bool Seek(double t) override;
  void OnStopped() override;

  std::vector<TweenPtr> members_;
  std::vector<double> starts_;
  size_t current_ = 0;  // first member not yet completed
};

// Scale of target (GameObject::localScale).
TweenPtr ScaleTo(GameObject* target, Vector3 end, double duration);
TweenPtr ScaleTo(GameObject* target, float end, double duration);
// A float of target, read through get when the tween begins and written through set; the tween
// stops silently once target is destroyed or its object is about to be.
TweenPtr TweenFloat(Component* target, float end, double duration, std::function<float()> get,
                    std::function<void(float)> set);

// Kills every playing tween that animates target (a sequence as a whole); returns how many.
int KillTweensOf(const void* target, bool complete = false);
// Tweens and sequences playing by themselves (members of sequences are not counted).
size_t PlayingTweenCount();

}  // namespace ferry::platform
