#include "hosts/common/still_loop.h"

namespace vx {

void StillLoop::Idle(Runtime& rt, StillLoopHost& host) {
  const bool caughtUp = Active();
  if (CatchingUp(rt)) return;  // a refresh slept through
  host.CaughtUp(rt, caughtUp);
  // The input that ended the rest is read at once, not a refresh later.
  if (caughtUp && rt.keys().Size() > 0) {
    Passed(rt);
    return;
  }
  const bool drew = host.PresentDrew(rt);
  const double start = host.NowMs();
  if (Still(rt, drew) && host.MayRest(rt) && host.Rest(rt, kMaxSleepMs)) {
    Slept(host.NowMs() - start, host.PeriodMs());
  } else {
    host.WaitForRefresh(rt);
  }
  if (!Active()) host.Woken(rt);
  Passed(rt);
}

}  // namespace vx
