// Watching a replay as a video: pause, jumps of 5 s, a step of one refresh,
// the speed from a quarter to eight times, back to the start, on to the end,
// the keyboard taking over, and the line that says where the replay stands.
// At its end the replay holds, paused on its last picture, until the player
// jumps back or takes over (Session::HoldAtEnd). The same in the window and the page:
// the host turns its keys into ReplayKey (Take), lets a replay's time pass
// through Pass at Speed(), and shows the line it is given (SessionHost::Note)
// beside the game's screen, never over it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/runtime.h"

namespace vx {

class Session;
class SessionHost;

// A replay held at its end: none, one whose game goes on (the keyboard
// takes over), one whose game ended there (taking over ends the run).
enum class HeldEnd : uint8_t { kNone, kTakesOver, kCloses };

enum class ReplayKey : uint8_t {
  kPause,
  kBack,
  kForward,
  kStep,
  kFaster,
  kSlower,
  kHome,
  kEnd,
  kTakeOver,  // the keyboard (and --cpu's seats) play on from here
};

class ReplayControls {
 public:
  // A jump's length, and the speeds: x1/4 to x8 by halves and doubles.
  static constexpr int kJumpSeconds = 5;
  static constexpr int kSlowest = -2, kFastest = 3;  // powers of two
  // The most of a replay's time that passes before a key takes effect.
  static constexpr int kPartsPerSecond = 100;

  // A key pressed while the replay plays, at the clock `now`. A jump goes
  // through Session::JumpTo, which unwinds the game's stack: call it where
  // a wait of the game may end by an exception.
  void Press(ReplayKey key, Session& session, int64_t now);
  // The replay starts paused at the clock `target` (a link to a moment,
  // --from): the run goes on to it unseen, as a jump made while paused.
  // Before the game runs, where there is no stack to unwind.
  void StartAt(int64_t target, Session& session);
  // Paused: the clock stands (a step lets it run to the next refresh).
  bool Paused() const { return paused_; }
  // Where the clock must stop next: a pause's or a step's refresh, or the
  // moment a jump made while paused lands on. The host lets time pass up
  // to it, then calls Reached.
  std::optional<int64_t> HoldAt() const { return holdAt_; }
  void Reached(int64_t now);
  // The wall-clock pace: game time goes at Speed() times real time.
  double Speed() const;
  // The keys the host took in since the last call, each in turn at the
  // clock where the runtime stands: a jump may unwind the game's stack, and
  // the keys after it stay in `keys` for the next call. Then the position
  // line goes to SessionHost::Note where it changed, and an empty one once
  // no replay plays (the keys left are dropped).
  void Take(std::deque<ReplayKey>& keys, Session& session, SessionHost& host);

  // Lets `samples` of a replay's time pass under the controls: `run(n)`
  // lets up to n samples pass at Speed(), in parts of a hundredth of a
  // second at most that end where a step or a jump made while paused must
  // stop; it stops early where a key comes meanwhile, and the controls
  // decide anew. While the replay stands paused, `stand()` waits for the
  // host's next event (no time passes: the game stands where a headless
  // replay's --to would end).
  template <class Stand, class Run>
  void Pass(Runtime& rt, int64_t samples, Stand&& stand, Run&& run) {
    const int64_t end = rt.queue().Now() + samples;
    const int64_t most = rt.queue().SampleRate() / kPartsPerSecond;
    for (;;) {
      if (takenOver_) return;  // the game's own waits from here
      Reached(rt.queue().Now());
      if (Standing()) {
        stand();
        continue;
      }
      if (rt.queue().Now() >= end) return;
      int64_t part = std::min(end - rt.queue().Now(), most);
      if (holdAt_) part = std::clamp<int64_t>(*holdAt_ - rt.queue().Now(), 0, part);
      run(part);
    }
  }
  // Paused, and no step or jump under way: the clock stands.
  bool Standing() const { return paused_ && !holdAt_; }
  // Where the replay stands for the player at the clock `now`: where a
  // jump lands while the run goes on to it (unseen), else `now`.
  int64_t Where(int64_t now) const { return std::max(now, landing_); }
  // The keys pressed so far (the page's tests wait for theirs).
  uint64_t Presses() const { return presses_; }
  // "Replay 0:42 / 1:30, x2, paused": the position and the length (if
  // known) in game time, the speed unless it is x1, whether paused; at
  // the end, held there, what the take-over key does (`end`).
  std::string Position(int64_t now, std::optional<int64_t> length, int rate,
                       HeldEnd end = HeldEnd::kNone) const;

 private:
  void Jump(int64_t target, Session& session);

  bool paused_ = false;
  bool takenOver_ = false;
  int speed_ = 0;  // log2 of the speed
  uint64_t presses_ = 0;
  std::optional<int64_t> holdAt_;
  int64_t landing_ = 0;  // where the last jump lands
  std::string line_;     // the position line as the host shows it
};

}  // namespace vx
