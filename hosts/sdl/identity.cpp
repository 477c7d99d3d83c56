#include "hosts/sdl/identity.h"

#include <vector>

#include "hosts/common/icon.h"

#ifndef VX_APP_ID
#define VX_APP_ID "vexaroon"
#endif

namespace vx {

namespace {

// Large enough for a task switcher, small enough to draw in well under a
// millisecond at start-up.
constexpr int kWindowIconSize = 64;

}  // namespace

void SetApplicationHints() {
  // The name shown beside the sound stream and the screensaver inhibition.
  SDL_SetHint(SDL_HINT_APP_NAME, "Vexaroon");
  // SDL 2 reads the window class only from the environment, when its video
  // starts; a class the user set there stays.
  SDL_setenv("SDL_VIDEO_X11_WMCLASS", VX_APP_ID, 0);
  SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", VX_APP_ID, 0);
}

void SetWindowIcon(SDL_Window* window) {
  std::vector<uint8_t> pixels = IconPixels(kWindowIconSize);
  SDL_Surface* icon =
      SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), kWindowIconSize, kWindowIconSize, 32,
                                         kWindowIconSize * 4, SDL_PIXELFORMAT_RGBA32);
  if (!icon) return;  // the window simply keeps the desktop's default icon
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

}  // namespace vx
