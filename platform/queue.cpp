// The sound queue: the game's clock. Entries are timed in whole samples of the
// output rate, each entry's end computed from the running total of 1/32 ticks
// since the queue last ran dry, so a long tune keeps exact time.

#include <algorithm>

#include "platform/sound.h"

namespace vx {

namespace {

// One subtick is 1 / (32 x 18.2) s = 10 / 5824 s.
constexpr int64_t kSubtickNum = 10;
constexpr int64_t kSubtickDen = 5824;
static_assert(kSubtickDen == kSubticksPerTick * 182);

}  // namespace

SoundQueue::SoundQueue(int sampleRate) : rate_(sampleRate), speaker_(sampleRate) {}

int64_t SoundQueue::EndAt(uint64_t subticks) const {
  return origin_ + static_cast<int64_t>(subticks) * rate_ * kSubtickNum / kSubtickDen;
}

bool SoundQueue::TryPush(const SoundEntry& entry, int64_t* seenNow) {
  std::lock_guard lock(mutex_);
  if (seenNow) *seenNow = now_;
  if (entries_.size() >= kCapacity) return false;
  if (entries_.empty() && EndAt(subticksDone_) < now_) {
    // The queue ran dry a while ago: the new entry starts now, not in the past.
    origin_ = now_;
    subticksDone_ = 0;
  }
  SoundEntry e = entry;
  if (e.subticks < 1) e.subticks = 1;
  entries_.push_back(e);
  return true;
}

int SoundQueue::Size(int64_t* seenNow) const {
  std::lock_guard lock(mutex_);
  if (seenNow) *seenNow = now_;
  return static_cast<int>(entries_.size());
}

int64_t SoundQueue::SamplesUntilAtMost(int n) const {
  std::lock_guard lock(mutex_);
  size_t keep = static_cast<size_t>(std::max(n, 0));
  if (entries_.size() <= keep) return 0;
  // Every entry up to and including this one has to finish.
  size_t last = entries_.size() - keep - 1;
  uint64_t total = subticksDone_;
  for (size_t i = 0; i <= last; ++i) total += entries_[i].subticks;
  return std::max<int64_t>(EndAt(total) - now_, 0);
}

void SoundQueue::WaitForAdvance(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(mutex_);
  uint64_t seen = advances_;
  advanced_.wait_for(lock, timeout, [&] { return advances_ != seen; });
}

void SoundQueue::Advance(int frames, int16_t* out) {
  {
    std::lock_guard lock(mutex_);
    while (frames > 0) {
      if (entries_.empty()) {
        if (out) speaker_.Render(0, out, frames);
        now_ += frames;
        break;
      }
      const SoundEntry& head = entries_.front();
      int64_t end = EndAt(subticksDone_ + head.subticks);
      int64_t n = std::min<int64_t>(frames, end - now_);
      if (n > 0) {
        if (out) {
          speaker_.Render(head.frequency, out, static_cast<int>(n));
          out += n;
        }
        now_ += n;
        frames -= static_cast<int>(n);
      }
      if (now_ >= end) {
        subticksDone_ += head.subticks;
        entries_.pop_front();
      }
    }
    ++advances_;
  }
  advanced_.notify_all();
}

int64_t SoundQueue::Now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void SoundQueue::SetVolume(int volume) {
  std::lock_guard lock(mutex_);
  speaker_.SetVolume(volume);
}

}  // namespace vx
