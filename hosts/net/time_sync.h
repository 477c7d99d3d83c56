// Time sync: how far this side's game runs ahead of the other's, in looks,
// and how long its host holds back each look, on the wall clock, until the
// two meet, so that neither sees the other's keys late more than the other
// does (the side ahead corrects its guesses the more).
//
// Each side tells the other, every few looks, the look it is at and what it
// measured: its own look, when the other's message came, less the look that
// message was sent at. That is how far it runs ahead plus the one-way trip
// in looks; the other measures how far it runs behind plus its own one-way
// trip (each the least over two seconds: the trip without its jitter), and
// half the difference of the two is how far this side is ahead, the trips
// cancelled (as far as the two ways take as long). The side ahead then
// waits a share of a look more at each look until it has waited that much,
// and both measure afresh: the side that holds back says so in its
// messages, and the other measures only from the messages sent after. Only
// the host's pacing waits: the game's clock at each step is the same
// whatever the wall clock did meanwhile.
//
// No network, no game: the online play feeds it and asks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace vx {

class TimeSync {
 public:
  // A look's length on the wall clock, in milliseconds.
  explicit TimeSync(double lookMs) : lookMs_(lookMs) {}
  // Whether this side's message is due at look `look` (every kEvery looks).
  static bool Due(uint32_t look) { return look % kEvery == 0; }
  // The other side's message came with this side at look `mine` (and the
  // share of a look since, on the wall clock, as the fraction): it was at
  // `theirs` when it sent it, and measured `theirMeasure` hundredths of a
  // look (its Measure, kNone or kHolding).
  void Heard(double mine, uint32_t theirs, int theirMeasure);
  // What this side measured, in hundredths of a look, for its message:
  // kHolding while it holds back, kNone until it has kSamples measures
  // since (or since the other held back).
  int Measure() const;
  static constexpr int kNone = -32768, kHolding = -32767;
  // How far this side runs ahead of the other, in looks (behind: below 0),
  // as the last messages tell.
  double Ahead() const;
  // At each look this side plays for the first time: the milliseconds its
  // host waits more before the next, a share of a look at most.
  double HoldMs();
  // Looks held back in all, and how many times it was decided (--stats).
  double HeldLooks() const { return heldLooks_; }
  int Decisions() const { return decisions_; }

  // A message every few looks: enough to see past a jittery link in a
  // second, few bytes beside the keys.
  static constexpr uint32_t kEvery = 4;
  // The measures a side's own is the least of: two seconds' messages (a
  // second's are, at 5 % lost, now and then all late).
  static constexpr size_t kSamples = 30;
  // A side is ahead once it is half a look ahead: less is within one
  // look's rounding of the other's keys.
  static constexpr double kAheadLooks = 0.5;
  // At most a quarter of a look more at each look: a slower pace, not a
  // stop the player sees.
  static constexpr double kShare = 0.25;
  // A measure beyond this many looks either way is cut to it: honest play
  // is within the rollback window and the input delay of it.
  static constexpr int kMaxLooks = 60;

 private:
  // The pace changed: what was measured before says nothing now.
  void Afresh();

  double lookMs_;
  std::deque<int> mine_;  // this side's last measures, in hundredths of a look
  int theirs_ = kNone;    // the other's last (its own least)
  double owed_ = 0;       // looks still to hold back
  double heldLooks_ = 0;
  int decisions_ = 0;
};

}  // namespace vx
