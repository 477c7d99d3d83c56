#include "hosts/common/replay_player.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "hosts/common/session.h"

namespace vx {

ReplayPlayer::ReplayPlayer(Replay replay, Session& session, SessionHost& host)
    : replay_(std::move(replay)), session_(session), host_(host) {}

void ReplayPlayer::Type(Runtime& rt, uint64_t step, Look look) {
  (void)look;
  const std::vector<ReplayEvent>& events = replay_.events;
  while (at_.next < events.size() && events[at_.next].step <= step) {
    const ReplayEvent& e = events[at_.next];
    if (e.step < step) Diverged(rt);
    switch (e.kind) {
      case ReplayEvent::Kind::kClock:
        if (e.clock < rt.queue().Now()) Diverged(rt);
        host_.AdvanceTo(rt, e.clock);
        break;
      case ReplayEvent::Kind::kKey:
        rt.keys().Push(e.key);
        break;
      case ReplayEvent::Kind::kShift:
        rt.SetShiftState(static_cast<uint8_t>(e.value));
        break;
      case ReplayEvent::Kind::kPause:
        // The recorded run was paused here: its silence, and no waiting.
        session_.RecordSilence(static_cast<int64_t>(e.value));
        break;
      case ReplayEvent::Kind::kDigest: {
        int64_t now = 0;
        const int queued = rt.queue().Size(&now);
        if (StateDigest(rt, session_.RunningState(), queued, now) != e.value) Diverged(rt);
        break;
      }
      case ReplayEvent::Kind::kEnd:
        // The recorded run ended here (the window closed, a signal, its
        // script used up): so does this one, once the clock is there.
        if (e.clock < rt.queue().Now()) Diverged(rt);
        host_.AdvanceTo(rt, e.clock);
        ++at_.next;
        if (host_.EndsWithScript()) throw ProgramExit{EndReason::kReplayDone, ""};
        return;  // a window hands over to the keyboard
    }
    ++at_.next;
  }
}

void ReplayPlayer::PassTime(Runtime& rt, uint64_t step) {
  // Between two steps the game sees no clock, so the recorded run's time
  // up to the next step passed within this wait: pass it here, with the
  // picture the wait left on the screen, as the display showed it then.
  for (size_t i = at_.next; i < replay_.events.size(); ++i) {
    const ReplayEvent& e = replay_.events[i];
    if (e.step > step + 1) return;
    if (e.kind == ReplayEvent::Kind::kClock || e.kind == ReplayEvent::Kind::kEnd) {
      if (e.clock > rt.queue().Now()) host_.AdvanceTo(rt, e.clock);
      return;
    }
  }
}

void ReplayPlayer::Ended(Runtime& rt, uint64_t step) {
  if (!Playing()) return;
  // The end line has the clock when the recorded run stopped.
  const ReplayEvent& end = replay_.events.back();
  if (at_.next + 1 != replay_.events.size() || end.step != step) Diverged(rt);
  host_.AdvanceTo(rt, end.clock);
  at_.next = replay_.events.size();
}

void ReplayPlayer::Diverged(const Runtime& rt) const {
  char when[64];
  std::snprintf(when, sizeof when, "%.2f",
                static_cast<double>(rt.queue().Now()) / rt.queue().SampleRate());
  throw std::runtime_error("replay diverged at " + std::string(when) +
                           " s of game time (recorded by vexaroon " + replay_.program + ")");
}

}  // namespace vx
