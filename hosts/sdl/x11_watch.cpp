#include "hosts/sdl/x11_watch.h"

#include <SDL_syswm.h>
#include <unistd.h>

#include <atomic>

namespace vx {
namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
// Xlib's hooks are plain functions of the whole process; there is one window.
Window gWindow = 0;
std::string gDisplayName;
std::function<void(const std::string&)> gOnLost;
int gExitCode = -1;  // >= 0 once the run is over
std::atomic<bool> gGone{false};
XErrorHandler gPreviousError = nullptr;

int OnXError(Display* display, XErrorEvent* error) {
  // A window destroyed by another program makes every later request about
  // it fail; that is the end of the run, not a reason to exit on the spot.
  if (gWindow != 0 && (error->resourceid == gWindow || gGone.load())) {
    gGone.store(true);
    return 0;
  }
  return gPreviousError ? gPreviousError(display, error) : 0;
}

int OnXIoError(Display*) {
  if (gExitCode >= 0 || !gOnLost) _exit(gExitCode >= 0 ? gExitCode : 1);
  gOnLost("lost the connection to the display " + gDisplayName);
  _exit(1);  // not reached: onLost ends the process
}
#endif

}  // namespace

void WatchX11Window(SDL_Window* window, std::function<void(const std::string&)> onLost) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  gWindow = info.info.x11.window;
  const char* name = DisplayString(info.info.x11.display);
  gDisplayName = name ? name : "";
  gOnLost = std::move(onLost);
  gExitCode = -1;
  gGone.store(false);
  gPreviousError = XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnXIoError);
  // DestroyNotify reaches SDL (it selects StructureNotify on its windows)
  // but SDL hands it on only as a window-manager event.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#else
  (void)window;
  (void)onLost;
#endif
}

void StopWatchingX11(int exitCode) {
#if defined(SDL_VIDEO_DRIVER_X11)
  gExitCode = exitCode;
  gOnLost = nullptr;
#else
  (void)exitCode;
#endif
}

bool X11WindowDestroyed(const SDL_Event& e) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11)
    return false;
  const XEvent& x = e.syswm.msg->msg.x11.event;
  if (x.type == DestroyNotify && gWindow != 0 && x.xdestroywindow.window == gWindow)
    gGone.store(true);
  return gGone.load();
#else
  (void)e;
  return false;
#endif
}

bool X11WindowGone() {
#if defined(SDL_VIDEO_DRIVER_X11)
  return gGone.load();
#else
  return false;
#endif
}

}  // namespace vx
