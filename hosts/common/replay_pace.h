// A replay shown live (the page): the recording's clock moves on at its own
// pace on the wall clock, times the replay's speed. The host moves the sound
// queue on itself, a slice at a time, each slice not before its moment, and
// hands the samples to its sound device to play; the device's own clock
// plays no part, so the game finds the recorded clock at every step whatever
// the device does meanwhile. After a jump (CatchUpTo) the queue moves on as
// fast as it goes, unheard, up to the moment jumped to.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/runtime.h"

namespace vx {

class ReplayPace {
 public:
  // A slice of the queue at a time: a hundredth of a second.
  static constexpr int kSlicesPerSecond = 100;
  // A replay that falls this far behind its pace (a background tab, a
  // stall) takes up its pace again from there rather than rushing to catch
  // up.
  static constexpr double kBehindMs = 250;

  // `nowMs`: the wall clock, in milliseconds.
  explicit ReplayPace(double (*nowMs)()) : nowMs_(nowMs) {}

  // The pace starts (again) now, with the queue at `clock` samples of
  // `rate` a second.
  void Start(int64_t clock, int rate) {
    startMs_ = nowMs_();
    startClock_ = clock;
    rate_ = rate;
    scratch_.resize(static_cast<size_t>(rate / kSlicesPerSecond));
  }
  // Game time goes at `speed` times the wall clock's; a new speed starts
  // the pace again at `clock`.
  void SetSpeed(double speed, int64_t clock) {
    if (speed == speed_) return;
    speed_ = speed;
    Start(clock, rate_);
  }
  // Up to `clock` the queue moves on unheard, as fast as it goes; the pace
  // starts again where it gets there.
  void CatchUpTo(int64_t clock) { catchUpTo_ = clock; }
  bool CatchingUp(int64_t clock) const { return clock < catchUpTo_; }

  // When the queue's sample `clock` is due on the wall clock.
  double DueMs(int64_t clock) const {
    return startMs_ + static_cast<double>(clock - startClock_) * 1000.0 / (rate_ * speed_);
  }

  // Moves the queue on by `samples`, each slice once the wall clock is at
  // its start: `waitUntil(ms)` lets the time up to then pass (presenting,
  // taking in events) and says whether to go on (false: it stops there),
  // `played(samples, n)` gets each slice's sound.
  template <class WaitUntil, class Played>
  void Advance(Runtime& rt, int64_t samples, WaitUntil&& waitUntil, Played&& played) {
    while (samples > 0) {
      int n = static_cast<int>(std::min<int64_t>(samples, scratch_.size()));
      const int64_t now = rt.queue().Now();
      if (CatchingUp(now)) {
        n = static_cast<int>(std::min<int64_t>(n, catchUpTo_ - now));
        rt.queue().Advance(n, nullptr);
        samples -= n;
        if (!CatchingUp(rt.queue().Now())) Start(rt.queue().Now(), rate_);
        continue;
      }
      if (nowMs_() - DueMs(now) > kBehindMs) Start(now, rate_);
      if (!waitUntil(DueMs(now))) return;
      rt.queue().Advance(n, scratch_.data());
      played(scratch_.data(), n);
      samples -= n;
    }
  }

 private:
  double (*nowMs_)();
  double startMs_ = 0;
  int64_t startClock_ = 0;
  int rate_ = 48000;
  double speed_ = 1;
  int64_t catchUpTo_ = 0;
  std::vector<int16_t> scratch_;
};

}  // namespace vx
