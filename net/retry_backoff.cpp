/*
 * Works out when a failing request may go out again. Failed opens a window and draws a moment in
 * it, SecondsLeft measures the time to that moment, Wait checks it frame by frame, and Succeeded
 * clears the series. All instances draw from one generator.
 */
#include "ferry/net/retry_backoff.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/engine.h"

namespace Framework::Inner {

using namespace ferry::platform;

namespace {

std::mt19937_64& Jitter() {
  static std::mt19937_64 source{std::random_device{}()};
  return source;
}

}  // namespace

BackoffPolicy BackoffPolicy::FromSettings() {
  BackoffPolicy p;
  p.baseSeconds = Settings().retryBaseSeconds.value_or(p.baseSeconds);
  p.maxSeconds = Settings().retryMaxSeconds.value_or(p.maxSeconds);
  // A base above the cap lifts the cap: base 90 with cap 60 gives 90 for both.
  p.maxSeconds = std::max(p.maxSeconds, p.baseSeconds);
  return p;
}

double BackoffPolicy::Window(int32_t n) const {
  // Past 2^62 any base is beyond every cap.
  const int32_t doublings = std::clamp(n - 1, 0, 62);
  return std::min(maxSeconds, std::ldexp(baseSeconds, doublings));
}

// Counts as if each retry started the instant its window opens. With base 1 and cap 60 windows
// open at 0, 1, 3 and 7, so 3 seconds allow 4 attempts.
int32_t BackoffPolicy::MaxAttemptsWithin(double seconds) const {
  int32_t attempts = 1;
  double windowStart = 0;
  for (int32_t n = 1; windowStart <= seconds && attempts < INT32_MAX; ++n) {
    ++attempts;
    windowStart += Window(n);
  }
  return attempts;
}

void RetryBackoff::SeedJitter(uint64_t seed) { Jitter().seed(seed); }

void RetryBackoff::Failed() {
  const double now = Engine::Get().time();
  if (failures_ == 0) {
    if (!fixed_) policy_ = BackoffPolicy::FromSettings();
    seriesStart_ = now;
    windowsEnd_ = 0;
  }
  if (failures_ < INT32_MAX) ++failures_;
  const double window = policy_.Window(failures_);
  const double windowStart = windowsEnd_;
  windowsEnd_ += window;
  std::uniform_real_distribution<double> draw(0.0, window);
  // Counted from the series' start, not from now: with the first failure at 100, a second window
  // from 1 to 3 puts the next attempt between 101 and 103.
  nextAt_ = seriesStart_ + windowStart + draw(Jitter());
}

void RetryBackoff::Succeeded() {
  failures_ = 0;
  windowsEnd_ = 0;
  nextAt_ = 0;
}

double RetryBackoff::SecondsLeft() const {
  if (failures_ == 0) return 0;
  return std::max(0.0, nextAt_ - Engine::Get().time());
}

FrameTask RetryBackoff::Wait(std::function<void(int64_t secondsLeft)> shown) {
  // Looked at once per frame: the wait spans many frames, and a frame that ends it early by a
  // fraction of its length changes nothing.
  int64_t said = -1;
  do {
    const int64_t left = static_cast<int64_t>(std::ceil(SecondsLeft()));
    if (shown && left != said && left > 0) shown(left);
    said = left;
    co_await NextFrame();
  } while (SecondsLeft() > 0);
  // said is 0 when there was nothing to wait for, and then no closing 0 is reported.
  if (shown && said > 0) shown(0);
}

}  // namespace Framework::Inner
