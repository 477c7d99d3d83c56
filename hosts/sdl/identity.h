// How the desktop knows the window: a stable application id (the X window
// class and the Wayland app id, the name of the installed desktop entry) and
// the program's icon.
#pragma once

#include <SDL.h>

namespace vx {

// Before SDL_Init. A window class the user set in the environment stays.
void SetApplicationHints();

// Gives `window` the program's icon (hosts/common/icon.h).
void SetWindowIcon(SDL_Window* window);

}  // namespace vx
