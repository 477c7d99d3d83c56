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

SoundQueue::SoundQueue(int sampleRate) : rate_(sampleRate), d_(sampleRate) {}

int64_t SoundQueue::EndAt(uint64_t subticks) const {
  return d_.origin + static_cast<int64_t>(subticks) * rate_ * kSubtickNum / kSubtickDen;
}

bool SoundQueue::TryPush(const SoundEntry& entry, int64_t* seenNow) {
  std::lock_guard lock(mutex_);
  if (seenNow) *seenNow = d_.now;
  if (d_.count >= kCapacity) return false;
  if (d_.count == 0 && EndAt(d_.subticksDone) < d_.now) {
    // The queue ran dry a while ago: the new entry starts now, not in the past.
    d_.origin = d_.now;
    d_.subticksDone = 0;
  }
  SoundEntry& e = d_.ring[(d_.head + d_.count) % kCapacity];
  e = entry;
  if (e.subticks < 1) e.subticks = 1;
  ++d_.count;
  return true;
}

int SoundQueue::Size(int64_t* seenNow) const {
  std::lock_guard lock(mutex_);
  if (seenNow) *seenNow = d_.now;
  return d_.count;
}

int64_t SoundQueue::SamplesUntilAtMost(int n) const {
  std::lock_guard lock(mutex_);
  const int keep = std::max(n, 0);
  if (d_.count <= keep) return 0;
  // Every entry up to and including this one has to finish.
  const int last = d_.count - keep - 1;
  uint64_t total = d_.subticksDone;
  for (int i = 0; i <= last; ++i) total += d_.At(i).subticks;
  return std::max<int64_t>(EndAt(total) - d_.now, 0);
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
      if (d_.count > 0) {
        const SoundEntry& head = d_.At(0);
        const int64_t end = EndAt(d_.subticksDone + head.subticks);
        frequency = head.frequency;
        n = std::clamp<int64_t>(end - d_.now, 0, frames);
        if (d_.now + n >= end) {
          d_.subticksDone += head.subticks;
          d_.head = (d_.head + 1) % kCapacity;
          --d_.count;
        }
      }
      d_.now += n;
    }
    if (out && n > 0) {
      d_.speaker.SetVolume(volume);
      d_.speaker.Render(frequency, out, static_cast<int>(n));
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
  return d_.now;
}

void SoundQueue::Save(Data& out) const {
  // The clock side renders outside the queue's lock: the speaker is steady
  // only while no Advance() runs.
  std::scoped_lock lock(clockMutex_, mutex_);
  out = d_;
}

void SoundQueue::Restore(const Data& in) {
  std::scoped_lock lock(clockMutex_, mutex_);
  d_ = in;
}

void SoundQueue::SetVolume(int volume) {
  std::lock_guard lock(mutex_);
  volume_ = volume;
}

}  // namespace vx
