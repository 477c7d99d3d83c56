// A recording played back (--replay): one of the run's sources of keys, and
// more than one: at every step it makes happen what the recorded run's did
// there (its keystrokes, shift changes and pauses, the clock moved on to
// where it was) and checks the recorded digests, and at the end of each wait
// lets the time pass that the recorded wait let pass. Anything that does not
// agree stops the run with "replay diverged at T s of game time".
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/state.h"
#include "hosts/common/replay.h"
#include "platform/key_source.h"

namespace vx {

class Session;
class SessionHost;

class ReplayPlayer final : public KeySource {
 public:
  // `session` takes the silence of a recorded pause; `host` moves the clock.
  ReplayPlayer(Replay replay, Session& session, SessionHost& host);

  const Replay& replay() const { return replay_; }
  // Events are left to play: the replay drives the clock and the input.
  bool Playing() const { return at_.next < replay_.events.size(); }

  void Type(Runtime& rt, uint64_t step, Look look) override;
  // At the end of a wait of step `step`: the time up to the next step.
  void PassTime(Runtime& rt, uint64_t step);
  // The game ended by itself at step `step`: so must the recording, there.
  void Ended(Runtime& rt, uint64_t step);
  [[noreturn]] void Diverged(const Runtime& rt) const;

  // How far the playback has come: all that changes as it plays.
  struct Position {
    size_t next = 0;  // the next event
  };
  const Position& position() const { return at_; }
  void Restore(const Position& position) { at_ = position; }

 private:
  Replay replay_;
  Session& session_;
  SessionHost& host_;
  Position at_;
};

}  // namespace vx
