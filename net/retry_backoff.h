#pragma once
// RetryBackoff: spaces the attempts of one request that keeps failing, so that a front-end that
// answers every retry dialog at once sends no more than a player pressing Retry by hand would,
// and a fleet of devices behind one broken release does not hammer the servers.
//
// Each failure in a row opens the next window of a series that starts at the series' first
// failure: the first window lasts retryBaseSeconds, each next one twice as long as the one
// before, up to retryMaxSeconds. The next attempt goes out at a moment drawn uniformly inside
// the window of the failure that preceded it (full jitter, so devices that failed together drift
// apart), or at once when that moment has passed (a slow answer to a dialog is wait enough). A
// success ends the series. Since the n-th retry cannot start before the n-th window does, a
// series holds a bounded number of attempts in any span (MaxAttemptsWithin).
//
// Times are the engine clock's; Wait is a frame task on that clock, so it ends with its owner.
// Main thread only.

#include <cstdint>
#include <functional>

#include "ferry/platform/frame_task.h"

namespace Framework::Inner {

struct BackoffPolicy {
  double baseSeconds = 1;
  double maxSeconds = 60;

  // retryBaseSeconds and retryMaxSeconds of the deployment settings; absent ones keep these.
  static BackoffPolicy FromSettings();
  // The n-th window's length (n from 1).
  double Window(int32_t n) const;
  // Most attempts of one series, the failed first one included, that start within `seconds`
  // of the first failure.
  int32_t MaxAttemptsWithin(double seconds) const;
};

class RetryBackoff {
 public:
  // The policy of the settings, read when a series starts.
  RetryBackoff() = default;
  explicit RetryBackoff(BackoffPolicy policy) : policy_(policy), fixed_(true) {}

  // The attempt that just ended failed: draws the moment of the next one.
  void Failed();
  // It succeeded: the next failure starts a new series.
  void Succeeded();

  int32_t failures() const { return failures_; }
  // Engine seconds until the next attempt may go; 0 when it may go now.
  double SecondsLeft() const;
  // Resumes once the next attempt may go (at the next frame at the earliest, so that no path
  // loops within a frame). shown, when given, gets the whole seconds left whenever that number
  // changes, and 0 once the wait is over.
  ferry::platform::FrameTask Wait(std::function<void(int64_t secondsLeft)> shown = nullptr);

  const BackoffPolicy& policy() const { return policy_; }

  // The jitter's source, for every backoff of the process; seeded from the system at first use.
  static void SeedJitter(uint64_t seed);

 private:
  BackoffPolicy policy_;
  bool fixed_ = false;
  int32_t failures_ = 0;
  double seriesStart_ = 0;  // engine time of the series' first failure
  double windowsEnd_ = 0;   // seconds from seriesStart_ to the end of the last window opened
  double nextAt_ = 0;       // engine time of the next attempt
};

}  // namespace Framework::Inner
