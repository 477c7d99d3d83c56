#include "hosts/net/time_sync.h"

#include <algorithm>
#include <numeric>

namespace vx {

namespace {

int Cut(int64_t hundredths) {
  return static_cast<int>(
      std::clamp<int64_t>(hundredths, -100 * TimeSync::kMaxLooks, 100 * TimeSync::kMaxLooks));
}

}  // namespace

void TimeSync::Heard(uint32_t mine, uint32_t theirs, int theirMeasure) {
  if (theirMeasure == kHolding) {
    // The other changes its pace: what this side measured says nothing now.
    mine_.clear();
    theirs_ = kNone;
    return;
  }
  theirs_ = theirMeasure == kNone ? kNone : Cut(theirMeasure);
  if (owed_ > 0) return;  // this side's pace is changing
  mine_.push_back(Cut(100 * (static_cast<int64_t>(mine) - static_cast<int64_t>(theirs))));
  if (mine_.size() > kSamples) mine_.pop_front();
}

int TimeSync::Measure() const {
  if (owed_ > 0) return kHolding;
  if (mine_.size() < kSamples) return kNone;
  return static_cast<int>(std::accumulate(mine_.begin(), mine_.end(), int64_t{0}) /
                          static_cast<int64_t>(mine_.size()));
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
