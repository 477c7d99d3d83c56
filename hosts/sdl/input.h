// The window's input: SDL's events turned into the calls of hosts/common/key_input.h
// (keys, text, focus) and of hosts/sdl/gamepad.h (controllers); the window's
// own events (close, exposed, resized, its fullscreen hotkey) go to the
// window (hosts/sdl/video.h).
#pragma once

#include <SDL_events.h>
#include <SDL_timer.h>

#include <deque>

#include "hosts/common/key_input.h"
#include "hosts/common/options.h"
#include "hosts/common/replay_controls.h"
#include "hosts/sdl/gamepad.h"

namespace vx {

class Runtime;
class Session;
class SdlVideo;

class SdlInput {
 public:
  explicit SdlInput(const Options& options)
      : keys_(options.repeatDelayMs, options.repeatPerSecond), keyMap_(options.keyMap) {}

  // The session's key repeat is the run's (online, the host's).
  void Attach(Session& session);
  // Text input and controllers; without controller support the keyboard
  // still plays.
  void Open();
  void Close() { pads_.Close(); }

  // Takes in every event waiting, then types the repeats that are due.
  void Pump(SdlVideo& video);
  // The events SDL took in itself (while it waited) are waiting already:
  // the next Pump need not ask for more.
  void EventsTakenByWait();
  // The window's display sent nothing while the host slept: the next Pump
  // need not ask SDL, unless a controller plays (SDL reads it as it asks)
  // or SDL's own round of the devices is due.
  void DisplaySentNothing() { quiet_ = true; }
  // The display sent something: SDL may make events of it later.
  void DisplaySentSomething();
  // Whether SDL was asked for events since the last call.
  bool TakeAskedForEvents() {
    const bool asked = asked_;
    asked_ = false;
    return asked;
  }
  bool Controllers() const { return pads_.Connected(); }
  // No event for a while: SDL holds none back (a lost focus waits 200 ms in
  // case it comes back), so a long sleep on the display misses nothing.
  bool Settled() const;
  // The window was closed.
  bool Quit() const { return quit_; }
  void Close(bool closed) { quit_ = quit_ || closed; }
  // The Pause key was pressed since the last call (hosts/sdl/pause.h).
  bool TakePause() {
    const bool pause = pause_;
    pause_ = false;
    return pause;
  }
  // After a pause: nothing held, and the text of the key that ended it
  // is not typed (SDL hands it over after the press that ended the wait).
  void Resumed() {
    keys_.FocusLost();
    keys_.Ignore();
  }
  SdlGamepads& pads() { return pads_; }
  // The replay's keys pressed and not taken yet (ReplayControls::Take):
  // while a replay plays, Space, Left, Right, ".", "+", "-", Home, End and T
  // are its.
  std::deque<ReplayKey>& ReplayKeys() { return replayKeys_; }
  // When the next key repeat is due, on the pacing clock (SdlVideo::NowMs).
  std::optional<double> NextRepeatMs() const;

 private:
  void KeyDown(SdlVideo& video, const SDL_KeyboardEvent& e);
  // Event timestamps and the typematic are in SDL's ticks.
  static double TicksMs() { return static_cast<double>(SDL_GetTicks64()); }

  static constexpr double kPumpEveryMs = 1;
  // SDL's round of the devices (a controller plugged in, the screen saver
  // held off) needs asking this often, whatever the display sends.
  static constexpr double kRoundEveryMs = 250;
  double lastPumpMs_ = -1e9;
  double lastRoundMs_ = -1e9;
  static constexpr double kSettleMs = 500;
  double lastEventMs_ = -1e9;
  bool quiet_ = false;
  bool asked_ = false;
  KeyInput keys_;
  SdlGamepads pads_;  // controllers type into the same keyboard and repeat
  bool quit_ = false;
  bool pause_ = false;
  KeyMap keyMap_;  // the settings' moved keys
  Session* session_ = nullptr;
  std::deque<ReplayKey> replayKeys_;
};

}  // namespace vx
