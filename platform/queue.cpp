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

bool SoundQueue::WaitForAdvance(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(mutex_);
  uint64_t seen = advances_;
  return advanced_.wait_for(lock, timeout, [&] { return advances_ != seen; });
}

void SoundQueue::Advance(int frames, int16_t* out) {
  // The speaker belongs to whoever advances; the queue's lock is held only
  // to take the next stretch of one tone off the queue, never while it is
  // synthesised, so the game side is not held up by the synthesis.
  std::lock_guard clock(clockMutex_);
  while (frames > 0) {
    double frequency = 0;
    int64_t n = frames;  // an empty queue: silence for the rest of the time
    int volume;
    {
      std::lock_guard lock(mutex_);
      volume = volume_;
      if (!entries_.empty()) {
        const SoundEntry& head = entries_.front();
        const int64_t end = EndAt(subticksDone_ + head.subticks);
        frequency = head.frequency;
        n = std::clamp<int64_t>(end - now_, 0, frames);
        if (now_ + n >= end) {
          subticksDone_ += head.subticks;
          entries_.pop_front();
        }
      }
      now_ += n;
    }
    if (out && n > 0) {
      speaker_.SetVolume(volume);
      speaker_.Render(frequency, out, static_cast<int>(n));
      out += n;
    }
    frames -= static_cast<int>(n);
  }
  {
    std::lock_guard lock(mutex_);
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
  volume_ = volume;
}

}  // namespace vx
