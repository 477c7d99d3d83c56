// The page's sound: the audio device of the page (library_vx.js) consumes
// the sound queue a block at a time, and that is the game's clock; without
// the device (not unlocked yet, asleep, stalled) the same time passes in
// silence, counted when the game wakes. After two seconds of an empty queue
// the page suspends the device (a running AudioContext keeps Chromium busy
// even when silent); the first sound after it wakes the device again.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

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

  // A replay's clock is its own pace (hosts/common/replay_pace.h): the host
  // moves the queue on and hands its sound here, and the device plays it
  // as it comes, never moving the queue itself; until GoLive.
  void StartPaced() { paced_ = true; }
  bool Paced() const { return paced_; }
  void Played(const int16_t* samples, int n);
  // A jump: the replay's sound not played yet is not heard.
  void DropReplaySound() { replaySound_.clear(); }
  // The replay stands paused: the device may sleep; it wakes again when
  // the replay goes on.
  void Stand(bool standing);
  void GoLive();
  // Whether the device has something to play (it sleeps after a while
  // without): the queue's entries, or a replay's sound that comes and goes
  // with its pace, through which the device stays awake unless the replay
  // stands.
  int Pending(const Runtime& rt) const;

 private:
  bool asleep_ = false;
  bool paced_ = false;
  bool standing_ = false;
  std::vector<int16_t> replaySound_;  // a replay's, for the device
  size_t MsToSamples(double ms) const;
  bool primed_ = false;
  std::array<int16_t, 16384> samples_{};
};

}  // namespace vx
