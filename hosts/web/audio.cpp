#include "hosts/web/audio.h"

#include <emscripten.h>

#include <algorithm>

#include "platform/runtime.h"

extern "C" {
// library_vx.js
int vx_sample_rate();
void vx_audio_begin();
void vx_audio_resume();
}

namespace vx {
namespace {

// A replay's sound waits for the device in a queue of its own: it starts
// playing once it holds this much beyond the device's block (jitter of the
// page's timers), and what lags further behind than the most is dropped (a
// device that is slow to start, or not running at all).
constexpr double kReplaySoundPrimeMs = 25;
constexpr double kReplaySoundMostMs = 150;

}  // namespace

int WebAudio::SampleRate() const {
  return vx_sample_rate();
}

void WebAudio::Begin() {
  vx_audio_begin();
}

void WebAudio::Wake(Runtime& rt) {
  if (asleep_ && rt.queue().Size() > 0) {
    asleep_ = false;
    vx_audio_resume();
  }
}

void WebAudio::Suspend() {
  EM_ASM({
    if (Module['vxAudio']) Module['vxAudio'].suspend().catch(function() {});
  });
  asleep_ = true;
}

int16_t* WebAudio::Render(Runtime* rt, int frames) {
  if (!rt) return nullptr;
  frames = std::clamp(frames, 0, static_cast<int>(samples_.size()));
  if (!paced_) {
    rt->queue().Advance(frames, samples_.data());
    return samples_.data();
  }
  const size_t want = static_cast<size_t>(frames);
  if (!primed_ && replaySound_.size() < want + MsToSamples(kReplaySoundPrimeMs)) return nullptr;
  const size_t n = std::min(replaySound_.size(), want);
  std::copy_n(replaySound_.begin(), n, samples_.begin());
  std::fill(samples_.begin() + static_cast<std::ptrdiff_t>(n), samples_.begin() + frames, 0);
  replaySound_.erase(replaySound_.begin(), replaySound_.begin() + static_cast<std::ptrdiff_t>(n));
  // Run dry: wait for the next samples to pile up again.
  primed_ = n == want;
  return samples_.data();
}

void WebAudio::Played(const int16_t* samples, int n) {
  replaySound_.insert(replaySound_.end(), samples, samples + n);
  const size_t most = MsToSamples(kReplaySoundMostMs);
  if (replaySound_.size() > most)
    replaySound_.erase(replaySound_.begin(),
                       replaySound_.end() - static_cast<std::ptrdiff_t>(most));
}

void WebAudio::Stand(bool standing) {
  standing_ = standing;
  if (!standing && asleep_) {
    asleep_ = false;
    vx_audio_resume();
  }
}

void WebAudio::GoLive() {
  paced_ = false;
  replaySound_.clear();
}

int WebAudio::Pending(const Runtime& rt) const {
  if (paced_) return standing_ ? static_cast<int>(replaySound_.size()) : 1;
  return rt.queue().Size();
}

size_t WebAudio::MsToSamples(double ms) const {
  return static_cast<size_t>(ms * SampleRate() / 1000);
}

}  // namespace vx
