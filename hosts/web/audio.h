// The page's sound: the audio device of the page (library_vx.js) consumes
// the sound queue a block at a time, and that is the game's clock; without
// the device (not unlocked yet, asleep, stalled) the same time passes in
// silence, counted when the game wakes. After two seconds of an empty queue
// the page suspends the device (a running AudioContext keeps Chromium busy
// even when silent); the first sound after it wakes the device again.
#pragma once

#include <array>
#include <cstdint>

namespace vx {

class Runtime;

class WebAudio {
 public:
  // The device's rate, the clock's.
  int SampleRate() const;
  // Starts the clock over the queue.
  void Begin();
  // The first sound after a silence wakes the device the page put to sleep.
  void Wake(Runtime& rt);
  // The page put the device to sleep (a silence) ...
  void Asleep() { asleep_ = true; }
  // ... or the host does (a pause); the next sound wakes it.
  void Suspend();
  // The queue's sound for the device's next `frames` samples: the samples,
  // or nullptr without a runtime to play (the run has ended).
  int16_t* Render(Runtime* rt, int frames);

 private:
  bool asleep_ = false;
  std::array<int16_t, 16384> samples_{};
};

}  // namespace vx
