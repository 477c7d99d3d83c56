#include "hosts/common/replay_player.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include "hosts/common/session.h"
#include "platform/errors.h"

namespace vx {

ReplayPlayer::ReplayPlayer(std::unique_ptr<ReplayReader> reader, Session& session,
                           SessionHost& host)
    : reader_(std::move(reader)), session_(session), host_(host) {}

const ReplayEvent* ReplayPlayer::Ahead(size_t i) {
  while (ahead_.size() <= i) {
    if (!ahead_.empty() && (ahead_.back().kind == ReplayEvent::Kind::kEnd ||
                            ahead_.back().kind == ReplayEvent::Kind::kCutShort))
      return nullptr;
    Parsed<ReplayEvent> e = reader_->Next();
    if (!e) {
      session_.CheckEnd();  // a signal ended a wait for the file's data
      throw UsageError(e.Error());
    }
    ahead_.push_back(std::move(*e));
  }
  return &ahead_[i];
}

void ReplayPlayer::Type(Runtime& rt, uint64_t step, Look look) {
  (void)look;  // whatever the game does at the step, the recorded run's events happen
  // Once played to its end, a window's replay has handed over to the
  // keyboard: there is nothing more to read.
  if (done_) return;
  while (const ReplayEvent* next = Ahead(0)) {
    const ReplayEvent& e = *next;
    if (e.step > step) return;
    if (e.step < step) Diverged(rt);
    switch (e.kind) {
      case ReplayEvent::Kind::kClock:
        if (e.clock < rt.queue().Now()) Diverged(rt);
        session_.AdvanceReplay(rt, e.clock);
        if (done_) return;  // taken over on the way: the rest is the keyboard's
        break;
      case ReplayEvent::Kind::kKey:
        rt.keys().Push(e.key);
        session_.KeyReached(e.key);
        break;
      case ReplayEvent::Kind::kShift:
        rt.SetShiftState(static_cast<uint8_t>(e.value));
        break;
      case ReplayEvent::Kind::kPause:
        // The recorded run was paused here: its silence, and no waiting.
        Silence(rt, static_cast<int64_t>(e.value));
        break;
      case ReplayEvent::Kind::kDigest: {
        int64_t now = 0;
        if (session_.DigestNow(rt, &now) != e.value) Diverged(rt);
        break;
      }
      case ReplayEvent::Kind::kCutShort:
        // The recording run was killed: what it recorded is played, and the
        // run ends (or hands over) where its recording stops.
        PrintError("warning: replay " + reader_->name() +
                   " was not finished (its recording stopped at line " +
                   std::to_string(reader_->LineNumber()) + "); it is played to its last event");
        [[fallthrough]];
      case ReplayEvent::Kind::kEnd:
        // The recorded run ended here (the window closed, a signal, its
        // script used up): so does this one, once the clock is there.
        if (e.clock < rt.queue().Now()) Diverged(rt);
        session_.AdvanceReplay(rt, e.clock);
        if (done_) return;
        ahead_.pop_front();
        ++applied_;
        // Watched, the replay holds on its last picture until the player
        // jumps back (which unwinds from here) or takes over; headless it
        // ends, unless a key script takes over at its end.
        if (!host_.EndsWithScript()) {
          session_.HoldAtEnd(HeldEnd::kTakesOver);
        } else if (!session_.TakeOverAtEnd()) {
          done_ = true;
          throw ProgramExit{EndReason::kReplayDone, ""};
        }
        done_ = true;
        return;
    }
    ahead_.pop_front();
    ++applied_;
  }
}

void ReplayPlayer::Silence(const Runtime& rt, int64_t samples) {
  // In parts, so that a signal ends a long one within a part's writing.
  const int64_t part = rt.queue().SampleRate();
  for (; samples > 0; samples -= part) {
    session_.CheckEnd();
    session_.RecordSilence(std::min(samples, part));
  }
}

void ReplayPlayer::PassTime(Runtime& rt, uint64_t step) {
  if (done_) return;
  // Between two steps the game sees no clock, so the recorded run's time
  // up to the next step passed within this wait: pass it here, with the
  // picture the wait left on the screen, as the display showed it then.
  // A live run notes its clock first at a step, so the look goes no
  // further than a step's keys could reach.
  for (size_t i = 0; i < kLookAhead; ++i) {
    const ReplayEvent* e = Ahead(i);
    if (!e || e->step > step + 1 || e->kind == ReplayEvent::Kind::kCutShort) return;
    if (e->kind == ReplayEvent::Kind::kClock || e->kind == ReplayEvent::Kind::kEnd) {
      if (e->clock > rt.queue().Now()) session_.AdvanceReplay(rt, e->clock);
      return;
    }
  }
}

void ReplayPlayer::RunEnded(Runtime& rt, uint64_t step) {
  const ReplayEvent* end = Ahead(0);
  if (end && end->kind == ReplayEvent::Kind::kCutShort && end->step == step) {
    // Cut short right at the end: nothing more is known.
  } else if (!end || end->kind != ReplayEvent::Kind::kEnd || end->step != step) {
    Diverged(rt);
  } else {
    host_.AdvanceTo(rt, end->clock);
  }
}

ReplayPlayer::Position ReplayPlayer::At() const {
  return {reader_->Tell(), ahead_, done_, applied_};
}

void ReplayPlayer::MoveTo(const Position& at) {
  if (!reader_->Seek(at.reader))
    throw std::runtime_error("replay " + reader_->name() + " cannot be read again (a pipe?)");
  ahead_ = at.ahead;
  done_ = at.done;
  applied_ = at.applied;
}

void ReplayPlayer::Diverged(const Runtime& rt) const {
  char when[64];
  std::snprintf(when, sizeof when, "%.2f",
                static_cast<double>(rt.queue().Now()) / rt.queue().SampleRate());
  throw std::runtime_error("replay diverged at " + std::string(when) +
                           " s of game time (recorded by vexaroon " +
                           EscapeBytes(reader_->header().program) + ")");
}

}  // namespace vx
