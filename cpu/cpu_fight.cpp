#include "cpu/cpu_fight.h"

#include <algorithm>
#include <cstdlib>

#include "cpu/cpu_random.h"

namespace vx {
namespace {

// How long a thing the other fighter did counts, and what makes a pattern.
constexpr int kMemoryMs = 4000;
// Kicked this often lately, more often than it kicked back, by one that
// stands its ground: a kicker, whom a punch from beyond the kick's reach
// beats.
constexpr int kKickerMs = 3000, kKickerHits = 2;
// Punched this often lately by one that stands still: it strikes what comes
// near, and a bolt from beyond the punch's reach beats it, unless its hands
// never rest (a key of its between the bolt's keys breaks the bolt).
constexpr int kPuncherHits = 3;
// Kept beyond a kicker's reach by this much: a wrong step does not take it
// in.
constexpr int kSpare = 2 * kStep;
// Stepped in this often lately: walking up, and a punch meets it on the way.
constexpr int kAdvancingMs = 1000, kAdvancingSteps = 2;
// Nothing seen of the other this long (no step, no blow, no broken
// sequence): its hands are still, and a special move's keys go in unbroken.
constexpr int kQuietMs = 500, kBrokenMs = 2500;
// On top of the other or through it, where no blow lands either way: it
// walks back to its own side until the gap is halfway into its kick's reach.
constexpr int kClinchExit = kKickReach / 2;

}  // namespace

int CpuFighter::Count(Event::Kind kind, int64_t now, int ms) const {
  return CountSince(kind, now - int64_t{rate_} * ms / 1000);
}

int CpuFighter::CountSince(Event::Kind kind, int64_t since) const {
  int n = 0;
  for (const Event& e : memory_.events) n += e.kind == kind && e.at >= since;
  return n;
}

void CpuFighter::Watch(const GameState& state, int64_t now) {
  Memory& m = memory_;
  const Seen seen{now, state.leftX, state.rightX, state.leftHealth, state.rightHealth};
  auto same = [](const Seen& a, const Seen& b) {
    return a.leftX == b.leftX && a.rightX == b.rightX && a.leftHealth == b.leftHealth &&
           a.rightHealth == b.rightHealth;
  };
  if (m.seen.empty() || !same(m.seen.back(), seen)) m.seen.push_back(seen);
  while (m.seen.size() >= 2 && m.seen[1].at <= now - reaction_) m.seen.pop_front();

  // What the other did, once this seat has taken it in.
  const Seen& front = m.seen.front();
  if (m.viewing && front.at != m.view.at) {
    const bool left = side_ == Player::kLeft;
    const int16_t otherWas = left ? m.view.rightX : m.view.leftX;
    const int16_t otherIs = left ? front.rightX : front.leftX;
    const int16_t mineWas = left ? m.view.leftHealth : m.view.rightHealth;
    const int16_t mineIs = left ? front.leftHealth : front.rightHealth;
    const int16_t theirsWas = left ? m.view.rightHealth : m.view.leftHealth;
    const int16_t theirsIs = left ? front.rightHealth : front.leftHealth;
    // A step each, however many came into view at once.
    const bool in = left ? otherIs < otherWas : otherIs > otherWas;
    for (int step = 0; step < std::abs(otherIs - otherWas) / kStep; ++step)
      m.events.push_back({in ? Event::Kind::kStepIn : Event::Kind::kStepOut, now});
    if (mineIs < mineWas) {
      m.events.push_back(
          {mineWas - mineIs >= kKickDamage ? Event::Kind::kHurtByKick : Event::Kind::kHurtByPunch,
           now});
    }
    if (theirsWas - theirsIs >= kKickDamage) m.events.push_back({Event::Kind::kLandedKick, now});
  }
  m.view = front;
  m.viewing = true;

  // A special move under way: a key of the other's between its keys, or a
  // key of its own lost to a blow's emptying of the keyboard, has broken it.
  if (!m.plan.empty() && !state.comboKeys.ends_with(m.typed)) {
    m.plan.clear();
    m.typed.clear();
    m.events.push_back({Event::Kind::kBroken, now});
    // Broken out of the other's reach: its hands never rest, and waiting
    // for them to is no plan.
    if (m.puncher) m.outwaited = true;
    m.puncher = false;
  }

  const int64_t forget = now - int64_t{rate_} * kMemoryMs / 1000;
  while (!m.events.empty() && m.events.front().at < forget) m.events.pop_front();
}

int CpuFighter::GapAfter(const SpecialMove& move, int gap, int16_t myX, bool& crosses) const {
  int16_t x = myX;
  crosses = false;
  for (char c : move.sequence) {
    const int16_t before = x;
    x = WalkedTo(side_, x, c);
    gap += side_ == Player::kLeft ? before - x : x - before;
    crosses = crosses || gap <= 0;
  }
  return gap;
}

std::optional<char> CpuFighter::Special(int gap, int16_t myX, CpuRandom& random) {
  Memory& m = memory_;
  if (!m.wanted) {
    if (random.Uniform() >= style_.specials) return std::nullopt;
    // The one it has begun least often yet (of the punches alone beyond a
    // kicker's reach, the bolt beyond a puncher's), so a fight shows all it
    // knows.
    const int first = m.puncher  ? static_cast<int>(SpecialKind::kBolt)
                      : m.kicker ? static_cast<int>(SpecialKind::kPunch)
                                 : 0;
    int pick = first + random.Below(kSpecialKinds - first);
    for (int kind = first; kind < kSpecialKinds; ++kind)
      if (m.begun[kind] < m.begun[pick]) pick = kind;
    m.wanted = static_cast<SpecialKind>(pick);
  }
  const SpecialMove& move = SpecialMoveOf(side_, *m.wanted);
  bool crosses = false;
  const int after = GapAfter(move, gap, myX, crosses);
  // Into its reach first, without walking through the other on the way.
  if (after >= move.blow.reach) {
    if (m.kicker && gap < kKickReach + kSpare + kStep) return std::nullopt;
    return TowardKey(side_);
  }
  if (crosses) return AwayKey(side_);
  m.wanted.reset();
  ++m.begun[static_cast<int>(move.kind)];
  m.plan = std::string(move.sequence.substr(1));
  m.typed = std::string(1, move.sequence.front());
  return move.sequence.front();
}

int CpuFighter::GapNow(const GameState& state) const {
  const int16_t myX = state.X(side_);
  return side_ == Player::kLeft ? memory_.view.rightX - myX : myX - memory_.view.leftX;
}

char CpuFighter::Hold(char key, Walk walk, int until) {
  memory_.held = key;
  memory_.walk = walk;
  memory_.holdGap = until;
  return key;
}

std::optional<char> CpuFighter::Held(const GameState& state) const {
  const Memory& m = memory_;
  if (!m.held) return std::nullopt;
  const int gap = GapNow(state);
  if (m.walk == Walk::kIn ? gap < m.holdGap : gap >= m.holdGap) return std::nullopt;
  if (WalkedTo(side_, state.X(side_), m.held) == state.X(side_)) return std::nullopt;  // the edge
  return m.held;
}

std::optional<char> CpuFighter::Ordinary(int gap, bool canAway, bool advancing) {
  const FighterKeys& keys = KeysOf(side_);
  if (memory_.puncher) {
    // Out of its punch's reach, within the bolt's, a step to spare; there it
    // waits for its hands to be still.
    if (gap < kPunchReach + kSpare && canAway)
      return Hold(AwayKey(side_), Walk::kOut, kPunchReach + kSpare);
    if (gap >= kBoltReach) return Hold(TowardKey(side_), Walk::kIn, kBoltReach);
    return std::nullopt;
  }
  if (memory_.kicker) {
    // Out of its kick's reach, within the punch's, a step to spare.
    if (gap < kKickReach + kSpare && canAway)
      return Hold(AwayKey(side_), Walk::kOut, kKickReach + kSpare);
    return gap < kPunchReach ? keys.punch : Hold(TowardKey(side_), Walk::kIn, kPunchReach);
  }
  if (gap < kKickReach) return keys.kick;
  if (advancing && gap < kPunchReach) return keys.punch;  // it walks into the punch
  return Hold(TowardKey(side_), Walk::kIn, kKickReach);
}

std::optional<char> CpuFighter::Next(const GameState& state, int64_t now, CpuRandom& random) {
  Memory& m = memory_;
  const FighterKeys& keys = KeysOf(side_);
  const int16_t myX = state.X(side_);
  const int gap = GapNow(state);
  const bool canAway = WalkedTo(side_, myX, AwayKey(side_)) != myX;
  // A walk back out of a clinch goes on to its end, undecided; from level
  // 4 up it stops where a kick lands on it: it is back where blows land,
  // and a kick race it can win there.
  const bool kickedBack =
      style_.adapts && CountSince(Event::Kind::kHurtByKick, now - reaction_) > 0;
  const std::optional<char> backing =
      m.walk == Walk::kOutOfClinch && !kickedBack ? Held(state) : std::nullopt;
  const char wasHeld = m.held;
  m.held = 0;

  // The steps in the other was seen to take over a reaction time: it may
  // have come as far again since, as far as a held key walks.
  const int lead = kStep * std::min(CountSince(Event::Kind::kStepIn, now - reaction_),
                                    static_cast<int>(kRepeatPerSecond * reaction_ / rate_));

  std::optional<char> key;
  if (backing) {
    key = Hold(*backing, Walk::kOutOfClinch, m.holdGap);
  } else if (!m.plan.empty()) {
    key = m.plan.front();
    m.plan.erase(0, 1);
    m.typed += *key;
    if (m.plan.empty()) m.typed.clear();
  } else if (gap - lead <= 0) {
    // Walked through each other, or about to: back to its own side, where
    // blows land, beyond where the other's walk takes it.
    if (canAway) key = Hold(AwayKey(side_), Walk::kOutOfClinch, kClinchExit + lead);
  } else {
    const bool advancing =
        style_.rules && Count(Event::Kind::kStepIn, now, kAdvancingMs) >= kAdvancingSteps;
    // Learnt for the match, until the other walks up: then it is a kick
    // race, and running from a walker only ends at the edge. A race it is
    // winning it goes on with.
    const int kicked = Count(Event::Kind::kHurtByKick, now, kKickerMs);
    if (style_.adapts && kicked >= kKickerHits &&
        kicked > Count(Event::Kind::kLandedKick, now, kKickerMs) &&
        Count(Event::Kind::kStepIn, now, kKickerMs) == 0)
      m.kicker = true;
    if (style_.adapts && !m.outwaited &&
        Count(Event::Kind::kHurtByPunch, now, kKickerMs) >= kPuncherHits &&
        Count(Event::Kind::kStepIn, now, kKickerMs) == 0 &&
        Count(Event::Kind::kStepOut, now, kKickerMs) == 0)
      m.puncher = true;
    if (advancing) m.kicker = false;
    // One that follows it out of its punch's reach is no stander.
    if (m.puncher && Count(Event::Kind::kStepIn, now, kAdvancingMs) > 0) {
      m.puncher = false;
      m.outwaited = true;
    }
    // Its own blows landing say nothing of the other's hands.
    bool quiet = Count(Event::Kind::kBroken, now, kBrokenMs) == 0;
    for (const Event& e : m.events)
      quiet = quiet &&
              (e.kind == Event::Kind::kLandedKick || e.at < now - int64_t{rate_} * kQuietMs / 1000);
    if (!quiet) m.wanted.reset();
    if (quiet && style_.specials > 0 && gap < kBoltReach) key = Special(gap, myX, random);
    if (!key) key = Ordinary(gap, canAway, advancing);
  }
  // A key still held down does not slip.
  const bool holdsOn = key && m.held && *key == wasHeld;
  if (key && !holdsOn && random.Uniform() < style_.mistakes) {
    const char wrong[4] = {keys.walkLeft, keys.walkRight, keys.punch, keys.kick};
    key = wrong[random.Below(4)];
    m.held = 0;
    // A fumbled special move is given up.
    if (!m.typed.empty() && *key != m.typed.back()) {
      m.plan.clear();
      m.typed.clear();
    }
  }
  return key;
}

}  // namespace vx
