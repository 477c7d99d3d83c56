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
  rt->queue().Advance(frames, samples_.data());
  return samples_.data();
}

}  // namespace vx
