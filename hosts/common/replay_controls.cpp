#include "hosts/common/replay_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "hosts/common/session.h"

namespace vx {

void ReplayControls::Press(ReplayKey key, Session& session, int64_t now) {
  ++presses_;
  const int rate = session.runtime().queue().SampleRate();
  // A step ends at the next 60 Hz refresh of the game's clock, as a video's
  // frames do, and so does a pause: never where the clock stands, as the
  // game may have done what it does at this moment already (the key came
  // while it looked for one), where a headless replay's --to of the same
  // moment ends before.
  const int64_t refresh = rate / 60;
  // Keys pressed before the replay got where the last one sends it (a jump
  // running on to its moment, two steps in one refresh) count from there.
  const int64_t at = holdAt_ ? *holdAt_ : Where(now);
  const int64_t nextRefresh = (at / refresh + 1) * refresh;
  // Paused, the replay stands at the next refresh, or where a jump under
  // way lands.
  auto pause = [&] {
    paused_ = true;
    holdAt_ = Where(now) > now ? Where(now) : nextRefresh;
  };
  auto jump = [&](int64_t target) { Jump(target, session); };
  // Held at the end, the replay stands: only jumps and the speed move it.
  const bool atEnd = session.HoldsAtEnd() != HeldEnd::kNone;
  switch (key) {
    case ReplayKey::kPause:
      if (atEnd) break;
      if (paused_) {
        paused_ = false;
        holdAt_.reset();
      } else {
        pause();
      }
      break;
    case ReplayKey::kStep:
      if (atEnd) break;
      if (paused_) {
        holdAt_ = nextRefresh;
      } else {
        pause();
      }
      break;
    case ReplayKey::kFaster:
      speed_ = std::min(speed_ + 1, kFastest);
      break;
    case ReplayKey::kSlower:
      speed_ = std::max(speed_ - 1, kSlowest);
      break;
    case ReplayKey::kHome:
      jump(0);
      break;
    case ReplayKey::kBack:
      jump(at - int64_t{kJumpSeconds} * rate);
      break;
    case ReplayKey::kForward:
      jump(at + int64_t{kJumpSeconds} * rate);
      break;
    case ReplayKey::kEnd:
      if (const std::optional<int64_t> length = session.ReplayLength()) jump(*length);
      break;
    case ReplayKey::kTakeOver:
      paused_ = false;
      holdAt_.reset();
      takenOver_ = true;
      session.TakeOver();
      break;
  }
}

void ReplayControls::Jump(int64_t target, Session& session) {
  target = std::max<int64_t>(target, 0);
  if (const std::optional<int64_t> length = session.ReplayLength(); length && target >= *length) {
    // To the end: played on to it, where the replay holds by itself.
    target = *length;
    paused_ = false;
    holdAt_.reset();
  }
  landing_ = target;
  if (paused_) holdAt_ = target;
  session.JumpTo(target);  // unwinds, unless it is there already
}

void ReplayControls::StartAt(int64_t target, Session& session) {
  paused_ = true;
  Jump(target, session);
}

void ReplayControls::Take(std::deque<ReplayKey>& keys, Session& session, SessionHost& host) {
  // At the end the replay stands paused; a jump back from there stands
  // paused where it lands.
  auto held = [&] {
    if (session.HoldsAtEnd() == HeldEnd::kNone) return;
    paused_ = true;
    holdAt_.reset();
  };
  held();
  // A key that takes over ends the replay: the keys after it are the
  // game's no more than the replay's.
  while (!keys.empty() && session.Replaying()) {
    const ReplayKey key = keys.front();
    keys.pop_front();
    Press(key, session, session.runtime().queue().Now());
  }
  if (!session.Replaying()) {
    keys.clear();
    if (!line_.empty()) host.Note("");
    line_.clear();
    return;
  }
  held();
  std::string line = Position(Where(session.runtime().queue().Now()), session.ReplayLength(),
                              session.runtime().queue().SampleRate(), session.HoldsAtEnd());
  if (line == line_) return;
  line_ = std::move(line);
  host.Note(line_);
}

void ReplayControls::Reached(int64_t now) {
  if (!holdAt_ || now < *holdAt_) return;
  holdAt_.reset();
  paused_ = true;
}

double ReplayControls::Speed() const {
  return std::ldexp(1.0, speed_);
}

std::string ReplayControls::Position(int64_t now, std::optional<int64_t> length, int rate,
                                     HeldEnd end) const {
  auto time = [&](int64_t samples) {
    const int64_t seconds = samples / rate;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return std::string(text);
  };
  std::string line = "Replay " + time(now);
  if (length) line += " / " + time(*length);
  if (speed_ != 0)
    line += speed_ > 0 ? ", \u00d7" + std::to_string(1 << speed_)
                       : ", \u00d7" + std::string(speed_ == -1 ? "\u00bd" : "\u00bc");
  if (paused_) line += ", paused";
  if (end == HeldEnd::kTakesOver) line += ", the end: T plays on";
  if (end == HeldEnd::kCloses) line += ", the end: T closes";
  return line;
}

}  // namespace vx
