// A hidden tab pauses the machine, as the PC's Pause key does in the
// window: the clock stands still (the audio device renders nothing, the
// silent clock counts nothing) and the device sleeps until the next key,
// which is not typed. The title says "Paused" meanwhile. A page that is
// typing a script or a replay never pauses.
#pragma once

namespace vx {

class WebAudio;

class WebPause {
 public:
  // The tab was hidden.
  void Hide(WebAudio& audio);
  // A key came: true when it ended a pause (and is not typed).
  bool EndByKey();
  bool Paused() const { return paused_; }

 private:
  bool paused_ = false;
};

}  // namespace vx
