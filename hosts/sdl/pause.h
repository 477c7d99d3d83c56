// The PC's Pause key in the window: the machine halts until the next key, as
// a PC did. The caller halts the clock first (nothing advances the sound
// queue, so time, sound and the game stand still) and starts it again after;
// meanwhile the window's title says so, the picture is kept on display, and
// a recording gets silence for as long as the pause lasts.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>

namespace vx {

struct PauseHooks {
  std::function<void(int n)> silence;           // n samples of real time passed
  std::function<void()> redraw;                 // the window needs its picture again
  std::function<void(const SDL_Event&)> other;  // events that are not keys (controllers)
};

// Waits for the key that ends the pause (taken, never typed), the window's
// close (sets `quit`) or a signal. Returns the samples of silence given to
// `hooks.silence`, at `sampleRate`, as long as the pause was.
int64_t PauseUntilKey(SDL_Window* window, int sampleRate, const PauseHooks& hooks, bool& quit);

}  // namespace vx
