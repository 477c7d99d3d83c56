#include "hosts/sdl/x11_watch.h"

#include <SDL_syswm.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <ctime>

#include "hosts/common/process.h"

namespace vx {
namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
// Xlib's hooks are plain functions of the whole process; there is one window.
Window gWindow = 0;
Display* gDisplay = nullptr;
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
  gDisplay = info.info.x11.display;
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

X11Wait WaitForX11(double ms, bool flush) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* display = gDisplay;
  if (!display || gGone.load() || gExitCode >= 0) return X11Wait::kNotX11;
  // Events Xlib read already wait in its queue.
  if (XEventsQueued(display, QueuedAlready) > 0) return X11Wait::kSomething;
  if (flush) XFlush(display);
  // The end signals' descriptor too: the signal may have gone to another
  // thread, which leaves this wait running.
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
  const double seconds = std::floor(ms / 1000);
  const timespec timeout{static_cast<time_t>(seconds),
                         static_cast<long>((ms - seconds * 1000) * 1e6)};
  // A signal (EINTR) counts as something: the wait ends, the next look
  // takes in whatever there is.
  return ppoll(fds, fds[1].fd >= 0 ? 2 : 1, &timeout, nullptr) == 0 ? X11Wait::kQuiet
                                                                    : X11Wait::kSomething;
#else
  (void)ms;
  (void)flush;
  return X11Wait::kNotX11;
#endif
}

}  // namespace vx
