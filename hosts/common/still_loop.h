// A polling loop whose pass changed nothing (no pixel on the display, no
// random number drawn, no key read) is a still loop, such as a menu or a
// fight waiting for a key: its next passes would change nothing either.
// Rather than waking at every display refresh for a pass, a host may sleep
// until input comes (or a second has passed) and then run the passes of the
// refreshes it slept through back to back, taking in the input that came
// only after them. The game sees the same reads as if the host had woken
// for each refresh, and the host wakes once instead of sixty times a second.
//
// The window and the browser run a polling loop's idle wait through the one
// driver here, StillLoop::Idle, and differ only in the hooks of their
// `StillLoopHost`: how they present, how they rest until input (the window
// on the X server's connection, hosts/sdl/x11_watch.h; the page in
// vx_idle of hosts/web/library_vx.js with no timer) and how they wait for
// the next refresh otherwise. Every other wait ends the still loop
// (End()).
//
// While Active() the host takes in no input: what came during the sleep is
// taken in by the pass of the refresh it came in, the last one.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/runtime.h"

namespace vx {

// A host's side of a polling loop's idle wait (StillLoop::Idle), in its order.
class StillLoopHost {
 public:
  // The catch-up is over (or there was none; `caughtUp`: there was): the
  // input the caught-up passes did not take in is this pass's.
  virtual void CaughtUp(Runtime& rt, bool caughtUp) = 0;
  // Presents the screen if it changed (and whatever else comes before a
  // wait); whether the display took a new picture since the last pass, or
  // one waits for its present.
  virtual bool PresentDrew(Runtime& rt) = 0;
  // Whether nothing but input can change a still loop now: no controller,
  // script, computer seat, line cursor or held key needs the refreshes.
  virtual bool MayRest(const Runtime& rt) = 0;
  // Sleeps until input comes, at most `maxMs`; false when the host cannot
  // rest so (and so has not slept).
  virtual bool Rest(Runtime& rt, double maxMs) = 0;
  // Sleeps until the next refresh (or input, or what else is due).
  virtual void WaitForRefresh(Runtime& rt) = 0;
  // After the wait, unless passes are to be caught up: takes in input.
  virtual void Woken(Runtime& rt) = 0;
  // The host's clock and the display's refresh period, in milliseconds.
  virtual double NowMs() const = 0;
  virtual double PeriodMs() const = 0;

 protected:
  ~StillLoopHost() = default;
};

class StillLoop {
 public:
  // The longest sleep of a still loop: a second's passes are caught up at once.
  static constexpr double kMaxSleepMs = 1000;

  // A polling loop's idle wait: a pass slept through returns at once; else
  // the host presents, then rests until input if the loop is still (and
  // the host may), else waits for the next refresh.
  void Idle(Runtime& rt, StillLoopHost& host);

  // At the top of a polling loop's idle wait: true when this pass is one of
  // the refreshes slept through (the host returns at once); false when the
  // pass is this refresh's, or a pass changed something after all (then
  // catching up ends: the loop was no still loop).
  bool CatchingUp(const Runtime& rt) {
    if (catchUp_ == 0) return false;
    if (rt.RandomState() != random_ || rt.keysRead() != keysRead_) {
      catchUp_ = 0;
      return false;
    }
    return --catchUp_ > 0;
  }
  // Whether the pass just made changed nothing since the last one; `drew`:
  // the display took a new picture since.
  bool Still(const Runtime& rt, bool drew) const {
    return !drew && rt.RandomState() == random_ && rt.keysRead() == keysRead_ &&
           rt.keys().Size() == 0;
  }
  // A still sleep of `sleptMs` ended: the passes of the refreshes of
  // `periodMs` that went by in it are run before the next input is taken
  // in, the last of them this pass. A sleep stretched beyond kMaxSleepMs (a
  // background tab, a busy machine) counts for kMaxSleepMs.
  void Slept(double sleptMs, double periodMs) {
    const double refreshes = std::floor(sleptMs / periodMs);
    catchUp_ = static_cast<int>(std::clamp(refreshes, 0.0, std::ceil(kMaxSleepMs / periodMs)));
  }
  // The end of a polling loop's idle wait: what the next pass is compared with.
  void Passed(const Runtime& rt) {
    random_ = rt.RandomState();
    keysRead_ = rt.keysRead();
  }
  // Any other wait: the loop is not still.
  void End() { catchUp_ = 0; }
  // Passes of refreshes slept through are still to run: take in no input.
  bool Active() const { return catchUp_ > 0; }

 private:
  int catchUp_ = 0;  // passes still to run, this refresh's the last
  uint32_t random_ = 0;
  uint64_t keysRead_ = ~uint64_t{0};
};

}  // namespace vx
