// The page's input: its key events translated into PC keys (the names of
// hosts/common/web_keys.h) and typed through a KeyInput, which repeats them
// as the PC's typematic does, and the controllers (web_gamepads.h). While
// the host rests in a still loop, or catches up its passes, the events are
// kept and taken in afterwards, in their order (hosts/common/still_loop.h).
// Visibility belongs here too: a hidden tab pauses (pause.h), the next key
// ends the pause.
#pragma once

#include <emscripten/html5.h>

#include <deque>
#include <optional>
#include <vector>

#include "hosts/common/key_input.h"
#include "hosts/common/replay_controls.h"
#include "hosts/common/web_keys.h"
#include "hosts/web/web_gamepads.h"

namespace vx {

class Session;
class WebAudio;
class WebPause;

class WebInput {
 public:
  WebInput(WebPause& pause, WebAudio& audio) : pause_(pause), audio_(audio) {}

  void Attach(Session& session) {
    session_ = &session;
    keys_.Attach(session);
  }
  // Listens to the page's key, focus and visibility events; Stop() gives
  // the keys back to the page.
  void Start();
  void Stop();

  // Types the repeats and the controllers' input due now.
  void Poll();
  // Keep the events that come from now on, until TakeKept().
  void Keep() { keeping_ = true; }
  bool Keeping() const { return keeping_; }
  // Takes in the events kept, in their order.
  void TakeKept();
  // When the next held key's repeat is due (the page's clock).
  std::optional<double> NextRepeatMs() const { return keys_.NextDue(); }
  // A controller is connected: its buttons are only ever polled.
  bool Controllers() const { return pads_.Connected(); }
  // The replay's keys pressed and not taken yet (ReplayControls::Take):
  // while a replay plays, Space, Left, Right, ".", "+", "-" and Home are its.
  std::deque<ReplayKey>& ReplayKeys() { return replayKeys_; }

  // The page's events (EM_BOOL: whether the browser's own action is kept
  // from it).
  bool KeyDown(const EmscriptenKeyboardEvent& e);
  void KeyUp(const EmscriptenKeyboardEvent& e);
  void Blur();
  void Hidden();

 private:
  // A key event of the page, translated, as the host takes it in.
  struct PageKey {
    enum class Kind { kDown, kUp, kBlur } kind = Kind::kDown;
    WebKey typed;      // kDown: what the key types
    int numLock = -1;  // kDown of Num Lock: the keyboard's own after it (1, 0), -1 unknown
    int id = 0;        // the physical key, for the typematic
    double ms = 0;     // when it came
  };
  // Types a key event's keystroke, or keeps the event (Keep()).
  void Take(const PageKey& k);

  WebPause& pause_;
  WebAudio& audio_;
  Session* session_ = nullptr;
  bool live_ = false;
  KeyInput keys_;     // the keyboard: typed through the session, repeated
  WebGamepads pads_;  // controllers type into the same keyboard and repeat
  bool keeping_ = false;
  std::vector<PageKey> kept_;
  std::deque<ReplayKey> replayKeys_;
};

}  // namespace vx
