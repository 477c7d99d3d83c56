// Watching a replay as a video: pause, jumps of 5 s, a step of one refresh,
// the speed from a quarter to eight times, back to the start, and the line
// that says where the replay stands. The same in the window and the page:
// the host turns its keys into ReplayKey, lets time pass as Pace() says, and
// shows Position() beside the game's screen (never over it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vx {

class Session;

enum class ReplayKey : uint8_t { kPause, kBack, kForward, kStep, kFaster, kSlower, kHome };

class ReplayControls {
 public:
  // A jump's length, and the speeds: x1/4 to x8 by halves and doubles.
  static constexpr int kJumpSeconds = 5;
  static constexpr int kSlowest = -2, kFastest = 3;  // powers of two

  // A key pressed while the replay plays, at the clock `now`. A jump goes
  // through Session::JumpTo, which unwinds the game's stack: call it where
  // a wait of the game may end by an exception.
  void Press(ReplayKey key, Session& session, int64_t now);
  // Paused: the clock stands (a step lets it run to the next refresh).
  bool Paused() const { return paused_; }
  // Where the clock must stop next: a pause's or a step's refresh, or the
  // moment a jump made while paused lands on. The host lets time pass up to it, then
  // calls Reached.
  std::optional<int64_t> HoldAt() const { return holdAt_; }
  void Reached(int64_t now);
  // The wall-clock pace: game time goes at Speed() times real time.
  double Speed() const;
  // Whether the state changed since the last call (the host shows the line
  // anew).
  bool TakeChanged() {
    const bool changed = changed_;
    changed_ = false;
    return changed;
  }
  // "Replay 0:42 / 1:30, x2, paused": the position and the length (if
  // known) in game time, the speed unless it is x1, whether paused.
  std::string Position(int64_t now, std::optional<int64_t> length, int rate) const;

 private:
  bool paused_ = false;
  int speed_ = 0;  // log2 of the speed
  std::optional<int64_t> holdAt_;
  std::optional<int64_t> landing_;  // the moment the last jump goes to
  bool changed_ = true;
};

}  // namespace vx
