// How a computer seat fights: what it makes of the fight it sees, and which
// key it types next. It sees the other fighter a reaction time late (its
// own place it knows, as a person knows which key they pressed), learns
// within the match what the other keeps doing, and picks its blows by the
// rules of game/rules.h: where each blow reaches, what it costs, and that a
// special move needs its keys one straight after the other.
//
// Everything it remembers is plain values in `CpuFighter::Memory`, so a copy
// of a seat is a copy of its mind.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "cpu/cpu_random.h"
#include "game/rules.h"
#include "game/state.h"
#include "platform/fields.h"

namespace vx {

// A PC keyboard's default repeat: a key held down types again after half a
// second, then 10.9 times a second. A seat holds a walking key down to cross
// the lane, at every level.
inline constexpr double kRepeatPerSecond = 10.9;
inline constexpr int kRepeatDelayMs = 500;

// What a level does with the fight, beyond how fast it types and reacts.
struct CpuStyle {
  double mistakes;  // share of fight keys that are a wrong key of its side
  double specials;  // chance of a special move where one can land unbroken (0: never)
  double slack;     // a key comes up to this share of the level's interval later
  bool rules;       // knows the reaches: walks through the punch's reach, punches a walker
  bool adapts;      // learns within the match what the other keeps doing

  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("mistakes", self.mistakes);
    v("specials", self.specials);
    v("slack", self.slack);
    v("rules", self.rules);
    v("adapts", self.adapts);
  }
};

class CpuFighter {
 public:
  // One thing seen of the fight, as a person takes it in.
  struct Seen {
    int64_t at = 0;  // game time, samples
    int16_t leftX = 0, rightX = 0, leftHealth = 0, rightHealth = 0;

    template <class S, class V>
    static void Fields(S& self, V&& v) {
      v("at", self.at);
      v("leftX", self.leftX);
      v("rightX", self.rightX);
      v("leftHealth", self.leftHealth);
      v("rightHealth", self.rightHealth);
    }
  };
  // Something the other fighter did, as this seat came to see it.
  struct Event {
    enum class Kind : uint8_t {
      kStepIn,
      kStepOut,
      kHurtByKick,  // a kick or more
      kHurtByPunch,
      kLandedKick,  // a blow of its own of a kick or more
      kBroken,      // a special move of its own broken
    } kind;
    int64_t at;

    template <class S, class V>
    static void Fields(S& self, V&& v) {
      v("kind", self.kind);
      v("at", self.at);
    }
  };
  // A walk held down: in, out, or out of a clinch, which goes on to its end
  // whatever the seat would decide meanwhile.
  enum class Walk : uint8_t { kIn, kOut, kOutOfClinch };
  struct Memory {
    std::deque<Seen> seen;  // over the last reaction time; the front is what it answers
    Seen view;              // the front, as last taken in
    bool viewing = false;
    std::deque<Event> events;           // over the last few seconds
    std::string plan;                   // the rest of a special move's keys
    std::string typed;                  // the keys of it typed so far
    bool kicker = false;                // the other stands and kicks: keep beyond its kick
    bool puncher = false;               // the other stands and punches: keep beyond its punch, bolt
    bool outwaited = false;             // it followed out of its punch's reach, or broke the bolt
    std::optional<SpecialKind> wanted;  // the special move it is getting into place for
    std::array<int, kSpecialKinds> begun{};  // special moves begun this fight, by kind
    // A walking key held down, which repeats until the gap (as seen) has
    // come to its end: below `holdGap` walking in, at or beyond it walking
    // out. 0: none.
    char held = 0;
    Walk walk = Walk::kIn;
    int holdGap = 0;

    template <class S, class V>
    static void Fields(S& self, V&& v) {
      v("seen", self.seen);
      v("view", self.view);
      v("viewing", self.viewing);
      v("events", self.events);
      v("plan", self.plan);
      v("typed", self.typed);
      v("kicker", self.kicker);
      v("puncher", self.puncher);
      v("outwaited", self.outwaited);
      v("wanted", self.wanted);
      v("begun", self.begun);
      v("held", self.held);
      v("walk", self.walk);
      v("holdGap", self.holdGap);
    }
  };

  CpuFighter(Player side, const CpuStyle& style, int64_t reaction, int sampleRate)
      : side_(side), style_(style), reaction_(reaction), rate_(sampleRate) {}

  // A new fight: nothing seen, nothing planned.
  void Reset() { memory_ = Memory{}; }
  // Every look at the fight: takes in what it shows.
  void Watch(const GameState& state, int64_t now);
  // The key to type now, if any.
  std::optional<char> Next(const GameState& state, int64_t now, CpuRandom& random);
  // The walking key it holds down, while its walk goes on: a held key
  // repeats without a decision of its own (and without a fumble).
  std::optional<char> Held(const GameState& state) const;

  const Memory& memory() const { return memory_; }

  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("side_", self.side_);
    v("style_", self.style_);
    v("reaction_", self.reaction_);
    v("rate_", self.rate_);
    v("memory_", self.memory_);
  }

 private:
  int Count(Event::Kind kind, int64_t now, int ms) const;
  int CountSince(Event::Kind kind, int64_t since) const;
  // The gap to the other fighter: where it was seen, and where this one is.
  int GapNow(const GameState& state) const;
  // A walking key, held down while the gap is at least (walking in) or
  // below (walking out) `until`.
  char Hold(char key, Walk walk, int until);
  // Where a special move's keys leave this fighter's gap, walking them out.
  int GapAfter(const SpecialMove& move, int gap, int16_t myX, bool& crosses) const;
  std::optional<char> Special(int gap, int16_t myX, CpuRandom& random);
  // The ordinary key for the gap: a blow, or a step.
  std::optional<char> Ordinary(int gap, bool canAway, bool advancing);

  Player side_;
  CpuStyle style_;
  int64_t reaction_;
  int rate_;
  Memory memory_;
};

}  // namespace vx
