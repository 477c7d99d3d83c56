#include "hosts/net/time_sync.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

int Cut(int64_t hundredths) {
  return static_cast<int>(
      std::clamp<int64_t>(hundredths, -100 * TimeSync::kMaxLooks, 100 * TimeSync::kMaxLooks));
}

}  // namespace

void TimeSync::Heard(double mine, uint32_t theirs, int theirMeasure) {
  if (theirMeasure == kHolding) {
    // The other changes its pace: what this side measured says nothing now.
    mine_.clear();
    theirs_ = kNone;
    return;
  }
  theirs_ = theirMeasure == kNone ? kNone : Cut(theirMeasure);
  if (owed_ > 0) return;  // this side's pace is changing
  mine_.push_back(Cut(std::llround(100 * (mine - theirs))));
  if (mine_.size() > kSamples) mine_.pop_front();
}

int TimeSync::Measure() const {
  if (owed_ > 0) return kHolding;
  if (mine_.size() < kSamples) return kNone;
  // The least: a message late by jitter or sent again after a loss makes
  // a measure larger, never smaller, on both sides alike.
  return *std::min_element(mine_.begin(), mine_.end());
}

double TimeSync::Ahead() const {
  const int mine = Measure();
  if (mine < -100 * kMaxLooks || theirs_ == kNone) return 0;
  return (mine - theirs_) / 200.0;
}

double TimeSync::HoldMs() {
  if (owed_ <= 0) {
    const double ahead = Ahead();
    if (ahead < kAheadLooks) return 0;
    owed_ = ahead;
    ++decisions_;
    mine_.clear();
  }
  const double now = std::min(owed_, kShare);
  owed_ -= now;
  heldLooks_ += now;
  return now * lookMs_;
}

}  // namespace vx
