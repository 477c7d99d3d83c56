#include "hosts/sdl/x11_watch.h"

#include <SDL_syswm.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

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

// Once a map wait is broken, SDL takes the window for mapped and asks for what
// only a mapped window may have (the input focus, without a window manager
// that names itself): the errors that follow, before the run ends, are not
// Xlib's to end the process with.
std::atomic<bool> gMapWaitBroken{false};
XErrorHandler gBeforeBreaker = nullptr;

int OnXErrorOnceBroken(Display* display, XErrorEvent* error) {
  if (gMapWaitBroken.load()) return 0;
  return gBeforeBreaker ? gBeforeBreaker(display, error) : 0;
}

// Waits `ms` for `stop` to be closed; true once it is.
bool Stopped(int stop, int ms) {
  pollfd fd = {stop, POLLIN, 0};
  return poll(&fd, 1, ms) > 0;
}

// The windows of this process that are children of the root and unmapped.
std::vector<xcb_window_t> UnmappedWindowsOfMine(xcb_connection_t* c, xcb_window_t root,
                                                xcb_atom_t pidAtom) {
  std::vector<xcb_window_t> mine;
  std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
      xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
  if (!tree) return mine;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    // A window another program destroys meanwhile answers with an error,
    // which is only this reply's.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> pid(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
        &std::free);
    if (!pid || xcb_get_property_value_length(pid.get()) != 4 ||
        *static_cast<const uint32_t*>(xcb_get_property_value(pid.get())) !=
            static_cast<uint32_t>(getpid()))
      continue;
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr),
        &std::free);
    if (attributes && attributes->map_state == XCB_MAP_STATE_UNMAPPED) mine.push_back(children[i]);
  }
  return mine;
}

void BreakMapWaits(int stop) {
  // Until a signal comes, or the window is made.
  while (EndSignal() == 0)
    if (Stopped(stop, 50)) return;
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return;
  }
  xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen && roots.rem > 0; ++i) xcb_screen_next(&roots);
  constexpr char kPid[] = "_NET_WM_PID";  // SDL sets it on its windows
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kPid - 1, kPid), nullptr), &std::free);
  if (roots.rem > 0 && atom && atom->atom != XCB_ATOM_NONE) {
    // Again until SDL has its window: the window may not be there yet.
    do {
      for (xcb_window_t window : UnmappedWindowsOfMine(c, roots.data->root, atom->atom)) {
        gMapWaitBroken.store(true);
        // An event is 32 bytes on the wire.
        char event[32] = {};
        xcb_map_notify_event_t map{};
        map.response_type = XCB_MAP_NOTIFY;
        map.event = window;
        map.window = window;
        std::memcpy(event, &map, sizeof map);
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, event);
      }
      xcb_flush(c);
    } while (!Stopped(stop, 100));
  }
  xcb_disconnect(c);
}
#endif

}  // namespace

X11MapWaitBreaker::X11MapWaitBreaker() {
#if defined(SDL_VIDEO_DRIVER_X11)
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0 || pipe2(stop_, O_CLOEXEC) != 0) return;
  gMapWaitBroken.store(false);
  gBeforeBreaker = XSetErrorHandler(OnXErrorOnceBroken);
  thread_ = std::thread(BreakMapWaits, stop_[0]);
#endif
}

X11MapWaitBreaker::~X11MapWaitBreaker() {
  if (stop_[0] < 0) return;  // no X11 window: nothing started
  close(stop_[1]);
  thread_.join();
  close(stop_[0]);
#if defined(SDL_VIDEO_DRIVER_X11)
  // Once broken, the errors are let pass to the end of the run.
  if (!gMapWaitBroken.load()) XSetErrorHandler(gBeforeBreaker);
#endif
}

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
