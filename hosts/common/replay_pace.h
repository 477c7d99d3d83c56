// A replay shown live (the window, the page): the recording's clock moves on
// at its own pace on the wall clock. The host moves the sound queue on
// itself, a slice at a time, each slice not before its moment, and hands the
// samples to its sound device to play; the device's own clock plays no part,
// so the game finds the recorded clock at every step whatever the device
// does meanwhile.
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

  // The pace starts (again) at the wall clock's `nowMs`, with the queue at
  // `clock` samples of `rate` a second.
  void Start(double nowMs, int64_t clock, int rate) {
    startMs_ = nowMs;
    startClock_ = clock;
    rate_ = rate;
    scratch_.resize(static_cast<size_t>(rate / kSlicesPerSecond));
  }

  // When the queue's sample `clock` is due on the wall clock.
  double DueMs(int64_t clock) const {
    return startMs_ + static_cast<double>(clock - startClock_) * 1000.0 / rate_;
  }

  // Moves the queue on by `samples`, each slice once the wall clock is at
  // its start: `waitUntil(ms)` lets the time up to then pass (presenting,
  // taking in events), `played(samples, n)` gets each slice's sound.
  template <class WaitUntil, class Played>
  void Advance(Runtime& rt, int64_t samples, WaitUntil&& waitUntil, Played&& played) {
    while (samples > 0) {
      const int n = static_cast<int>(std::min<int64_t>(samples, scratch_.size()));
      waitUntil(DueMs(rt.queue().Now()));
      rt.queue().Advance(n, scratch_.data());
      played(scratch_.data(), n);
      samples -= n;
    }
  }

 private:
  double startMs_ = 0;
  int64_t startClock_ = 0;
  int rate_ = 48000;
  std::vector<int16_t> scratch_;
};

}  // namespace vx
