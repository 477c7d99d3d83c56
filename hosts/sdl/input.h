// The window's input: SDL's events turned into the calls of hosts/key_input.h
// (keys, text, focus) and of hosts/sdl/gamepad.h (controllers); the window's
// own events (close, exposed, resized, its fullscreen hotkey) go to the
// window (hosts/sdl/video.h).
#pragma once

#include <SDL_events.h>
#include <SDL_timer.h>

#include "hosts/key_input.h"
#include "hosts/options.h"
#include "hosts/sdl/gamepad.h"

namespace vx {

class Runtime;
class Session;
class SdlVideo;

class SdlInput {
 public:
  explicit SdlInput(const Options& options)
      : keys_(options.repeatDelayMs, options.repeatPerSecond) {}

  void Attach(Session& session) { keys_.Attach(session); }
  // Text input and controllers; without controller support the keyboard
  // still plays.
  void Open();
  void Close() { pads_.Close(); }

  // Takes in every event waiting, then types the repeats that are due.
  void Pump(SdlVideo& video);
  // The events SDL took in itself (while it waited) are waiting already:
  // the next Pump need not ask for more.
  void Pumped();
  bool Controllers() const { return pads_.Connected(); }
  // The window was closed.
  bool Quit() const { return quit_; }
  // When the next key repeat is due, on the pacing clock (SdlVideo::NowMs).
  std::optional<double> NextRepeatMs() const;

 private:
  void KeyDown(SdlVideo& video, const SDL_KeyboardEvent& e);
  // Event timestamps and the typematic are in SDL's ticks.
  static double TicksMs() { return static_cast<double>(SDL_GetTicks64()); }

  static constexpr double kPumpEveryMs = 1;
  double lastPumpMs_ = -1e9;
  KeyInput keys_;
  SdlGamepads pads_;  // controllers type into the same keyboard and repeat
  bool quit_ = false;
};

}  // namespace vx
