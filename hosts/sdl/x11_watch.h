// What Xlib would otherwise do on its own when the display goes away under
// the window: print its own report and exit(1) on a protocol error about a
// window another program destroyed, or print a line and exit when the
// connection to the X server breaks. Both would lose the run's outputs.
#pragma once

#include <SDL.h>

#include <functional>
#include <string>
#include <thread>

namespace vx {

// SDL_CreateWindow waits, without end and deaf to signals, for the window
// manager to map the new window, and a window manager may never map it (one
// that is still starting up dropped a window mapped then). While one of
// these lives, a signal that ends the run ends that wait too: a thread sends
// this process's unmapped windows the MapNotify SDL waits for, over an X
// connection of its own, so the run goes on to its end as after any signal.
class X11MapWaitBreaker {
 public:
  X11MapWaitBreaker();
  ~X11MapWaitBreaker();
  X11MapWaitBreaker(const X11MapWaitBreaker&) = delete;
  X11MapWaitBreaker& operator=(const X11MapWaitBreaker&) = delete;

 private:
  int stop_[2] = {-1, -1};  // a pipe: closed, the thread ends
  std::thread thread_;
};

// Installs the hooks for `window` (nothing happens when it is not an X11
// window). `onLost` is called from inside Xlib when the connection breaks;
// it must not return (Xlib would exit), so it ends the process itself.
void WatchX11Window(SDL_Window* window, std::function<void(const std::string&)> onLost);
// After the run: a connection that breaks now (while the window is taken
// down) ends the process with `exitCode`, the run's own.
void StopWatchingX11(int exitCode);
// Whether `e` (an SDL_SYSWMEVENT) says the window was destroyed, or an
// error about it has shown it is gone.
bool X11WindowDestroyed(const SDL_Event& e);
bool X11WindowGone();
// Sleeps up to `ms` (to the fraction) or until the X server sends the window
// something, with one system call: SDL's own wait asks the display and the
// devices for their events on the way in and out.
enum class X11Wait {
  kNotX11,    // the window is no X11 one: nothing waited
  kQuiet,     // the time passed and the X server sent nothing
  kSomething  // the X server sent something, or Xlib holds events already
};
// `flush`: requests may wait in Xlib's buffer (SDL was asked for events or
// drew since the last wait); they go out first, or their answers would never
// come. Flushing costs a look at the connection, so it is left out when
// nothing was asked of Xlib.
X11Wait WaitForX11(double ms, bool flush);

}  // namespace vx
