/*
 * Holds the caller in an event loop until a fresh key press, a close, a signal or the loss of the
 * X11 window. Each turn waits briefly for one event, then hands out the silence owed since the
 * start. The old title is put back on the way out.
 */
#include "hosts/sdl/pause.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "hosts/common/process.h"
#include "hosts/sdl/x11_watch.h"

namespace vx {

int64_t PauseUntilKey(SDL_Window* window, int sampleRate, const PauseHooks& hooks, bool& quit) {
  // A copy, because SDL's own string goes when the title is replaced.
  const std::string title = SDL_GetWindowTitle(window);
  SDL_SetWindowTitle(window, (title + " - Paused").c_str());
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  int64_t given = 0;
  // The silence keeps pace with the wall clock, so a recording's length
  // stays the run's real length.
  auto catchUp = [&] {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    // Counted from the start each time, so rounding never adds up: 1.5 s at 44100 gives 66150.
    const int64_t due = us.count() * sampleRate / 1000000;
    while (given < due) {
      // At most 10 ms a call, 441 samples at 44100.
      const int n = static_cast<int>(std::min<int64_t>(due - given, sampleRate / 100));
      hooks.silence(n);
      given += n;
    }
  };
  bool done = false;
  while (!done && EndSignal() == 0 && !X11WindowGone()) {
    SDL_Event e;
    // The timeout lets the loop look at the signal and the window again, and feed the silence,
    // when no event comes.
    if (SDL_WaitEventTimeout(&e, 10)) {
      switch (e.type) {
        case SDL_KEYDOWN:
          // The Pause key still held down repeats, and that must not end the pause.
          done = !e.key.repeat;
          break;
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
        case SDL_TEXTEDITING:
          break;  // the Pause key's own release, and nothing is typed
        case SDL_QUIT:
          quit = done = true;
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_CLOSE) quit = done = true;
          if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
              e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
              e.window.event == SDL_WINDOWEVENT_RESTORED)
            hooks.redraw();
          break;
        default:
          hooks.other(e);
          break;
      }
    }
    catchUp();
  }
  catchUp();
  SDL_SetWindowTitle(window, title.c_str());
  return given;
}

}  // namespace vx
