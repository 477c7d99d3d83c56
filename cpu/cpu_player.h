// The computer player: another hand on the keyboard. It looks at what a
// player sees (the screen's text, the fighters' places and health bars, read
// through const references) and types keystrokes into the same keyboard as
// a person, never faster than a person could: at most one keystroke per look,
// no more than its level's keystrokes in any second of game time, and only
// after its reaction time has passed since it saw what it answers.
//
// It has a generator of its own, so the game's random sequence (arenas,
// colours) is the one it would be with people at the keyboard. It knows no
// host: every host calls CpuSeats at each look the game makes for a key
// (cpu/cpu_look.h) and types what comes back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/cpu_fight.h"
#include "cpu/cpu_options.h"
#include "cpu/cpu_random.h"
#include "game/state.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace vx {

// One keystroke as a host would type it (Runtime::TypeKey's arguments).
struct CpuKey {
  PcKey key = PcKey::kNone;
  char ch = 0;
  bool shifted = false;
  friend bool operator==(const CpuKey&, const CpuKey&) = default;

  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("key", self.key);
    v("ch", self.ch);
    v("shifted", self.shifted);
  }
};

// What a level may do. Level 5 types 10 keys a second, just under a PC
// keyboard's default repeat of 10.9 a second (the fastest a held key types).
// A walking key held down repeats at that rate at every level
// (kRepeatPerSecond, cpu/cpu_fight.h), as a person crosses the lane.
struct CpuLevel {
  int keysPerSecond;  // never more keystrokes than this in a second of game
                      // time, but for the repeats of a held walking key
  int reactionMs;     // what it answers is what the screen showed this long ago
  CpuStyle style;     // how it plays within those limits

  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("keysPerSecond", self.keysPerSecond);
    v("reactionMs", self.reactionMs);
    v("style", self.style);
  }
};
const CpuLevel& CpuLevelOf(int level);  // 1..kCpuLevels

// What the screen shows, as a player tells it at a glance.
enum class CpuSight : uint8_t {
  kOther,       // the splash, the title, an information screen, the goodbye
  kMainMenu,    // "Main Menu" on row 9
  kArenaMenu,   // "Arena Menu" on row 9
  kLeftPrompt,  // the cursor on "Left player's name: "
  kRightPrompt,
  kFight,     // the fight screen with both standing (also the flashing " FIGHT!")
  kKnockout,  // a health bar run out, the winner not yet named
  kWinner,    // "... Wins!" on row 5
};
CpuSight See(const Screen& screen, const GameState& state);

// See, for a caller that asks at every look: the screen is read again only
// once it may have changed (its revision) or a fighter has gone down, so a
// fight waiting for a key costs no reading of text.
class CpuSightCache {
 public:
  CpuSight operator()(const Screen& screen, const GameState& state);

  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("revision_", self.revision_);
    v("standing_", self.standing_);
    v("sight_", self.sight_);
  }

 private:
  std::optional<uint64_t> revision_;
  bool standing_ = false;
  CpuSight sight_ = CpuSight::kOther;
};

// One computer seat.
class CpuPlayer {
 public:
  CpuPlayer(Player side, int level, std::string name, bool drivesMenus, uint64_t seed,
            int sampleRate);
  // One look at game time `now` (samples). `bufferEmpty`: nothing waits in
  // the keyboard buffer. At most one keystroke comes back.
  std::optional<CpuKey> Look(const Screen& screen, const GameState& state, CpuSight sight,
                             int64_t now, bool bufferEmpty);
  Player side() const { return side_; }
  const CpuLevel& level() const { return level_; }
  int levelNumber() const { return levelNumber_; }
  int sampleRate() const { return sampleRate_; }
  uint64_t keysTyped() const { return keysTyped_; }
  uint64_t fightKeys() const { return fightKeys_; }
  // Game time spent looking at a fight (samples), for keys a second.
  int64_t fightSamples() const { return fightSamples_; }
  // Whether this seat has something to do on what it sees.
  bool Acts(CpuSight sight) const;

  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("side_", self.side_);
    v("levelNumber_", self.levelNumber_);
    v("level_", self.level_);
    v("name_", self.name_);
    v("drivesMenus_", self.drivesMenus_);
    v("random_", self.random_);
    v("sampleRate_", self.sampleRate_);
    v("interval_", self.interval_);
    v("reaction_", self.reaction_);
    v("sight_", self.sight_);
    v("sightSince_", self.sightSince_);
    v("lastLook_", self.lastLook_);
    v("nextKeyAt_", self.nextKeyAt_);
    v("repeat_", self.repeat_);
    v("repeatAt_", self.repeatAt_);
    v("lastFightKey_", self.lastFightKey_);
    v("heldSince_", self.heldSince_);
    v("lastFightAt_", self.lastFightAt_);
    v("fighter_", self.fighter_);
    v("arenaChosen_", self.arenaChosen_);
    v("arenaTarget_", self.arenaTarget_);
    v("keysTyped_", self.keysTyped_, FieldUse::kCache);
    v("fightKeys_", self.fightKeys_, FieldUse::kCache);
    v("fightSamples_", self.fightSamples_, FieldUse::kCache);
  }

 private:
  std::optional<CpuKey> Menu(const Screen& screen, CpuSight sight);
  std::optional<CpuKey> Name(const Screen& screen);

  Player side_;
  int levelNumber_;
  CpuLevel level_;
  std::string name_;
  bool drivesMenus_;
  CpuRandom random_;
  int sampleRate_;
  int64_t interval_;  // the shortest time between two keystrokes, in samples
  int64_t reaction_;  // samples
  CpuSight sight_ = CpuSight::kOther;
  int64_t sightSince_ = 0;
  int64_t lastLook_ = 0;
  int64_t nextKeyAt_ = 0;  // no keystroke of its choosing before this
  int64_t repeat_;         // a held key's repeat, in samples
  int64_t repeatAt_ = 0;   // no repeat of a held key before this
  char lastFightKey_ = 0;  // the walking key held down (0: none), since when
  int64_t heldSince_ = 0;
  int64_t lastFightAt_ = 0;  // the last key of the fight
  CpuFighter fighter_;
  bool arenaChosen_ = false;
  int arenaTarget_ = 0;
  uint64_t keysTyped_ = 0;
  uint64_t fightKeys_ = 0;
  int64_t fightSamples_ = 0;
};

// A keystroke a computer seat typed, for tests.
struct CpuTyped {
  uint64_t look;  // the runtime's count of looks when it was typed
  int64_t at;     // game time, samples
  Player side;
  CpuKey key;

  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("look", self.look);
    v("at", self.at);
    v("side", self.side);
    v("key", self.key);
  }
};

// The match results, for every run (also two people): a knockout counts once
// for the side still standing.
class MatchTally {
 public:
  void Look(const GameState& state);
  int left() const { return left_; }
  int right() const { return right_; }
  int total() const { return left_ + right_; }

  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("counted_", self.counted_);
    v("left_", self.left_);
    v("right_", self.right_);
  }

 private:
  bool counted_ = false;
  int left_ = 0, right_ = 0;
};

// The seats at one keyboard as a host uses them.
class CpuSeats {
 public:
  // `seed`: the run's seed (the config's, or one the host drew).
  CpuSeats(const CpuConfig& config, uint64_t seed, int sampleRate);

  // One look: the keystrokes to type now, in order (at most one per seat).
  std::vector<CpuKey> Look(const Screen& screen, const GameState& state, int64_t now,
                           bool bufferEmpty, uint64_t look);
  // A person pressed a key. In the demo (both seats the computer's) that
  // hands the keyboard back: neither seat types again. One computer seat
  // plays on beside the person.
  void PersonPressed();
  // Headless: whether the run goes on once the key script is used up. A
  // seat with something to do keeps it going; the demo plays `matches`
  // matches (one if not given), a single seat to the end of its match.
  bool KeepsRunning() const;
  // --matches N was given and the Nth match has ended: the winner is named.
  bool MatchesDone() const;

  // The seats of `config` from here on (a replay taken over), the matches
  // counted so far kept.
  void Seat(const CpuConfig& config, int sampleRate);

  bool Any() const { return !players_.empty(); }
  bool Demo() const { return players_.size() == 2 && !handedBack_; }
  const std::vector<CpuPlayer>& players() const { return players_; }
  const MatchTally& tally() const { return tally_; }
  // Online, while the seats are the players': the tally looks all the same,
  // and a correction puts it back with the look.
  void Tally(const GameState& state) { tally_.Look(state); }
  void SetTally(const MatchTally& tally) { tally_ = tally; }
  uint64_t seed() const { return seed_; }
  const CpuConfig& config() const { return config_; }
  // Tests: keep every keystroke typed.
  void KeepLog(bool keep) { keepLog_ = keep; }
  const std::vector<CpuTyped>& log() const { return log_; }
  // For --stats: what the computer typed, and the wins.
  std::string StatsText() const;

  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("config_", self.config_);
    v("seed_", self.seed_);
    v("players_", self.players_);
    v("order_", self.order_);
    v("tally_", self.tally_);
    v("see_", self.see_, FieldUse::kCache);
    v("sight_", self.sight_);
    v("handedBack_", self.handedBack_);
    v("keepLog_", self.keepLog_);
    v("log_", self.log_);
  }

 private:
  CpuConfig config_;
  uint64_t seed_;
  std::vector<CpuPlayer> players_;
  CpuRandom order_;
  MatchTally tally_;
  CpuSightCache see_;
  CpuSight sight_ = CpuSight::kOther;
  bool handedBack_ = false;
  bool keepLog_ = false;
  std::vector<CpuTyped> log_;
};

}  // namespace vx
