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
};

// What a level may do. Level 5 types 10 keys a second, just under a PC
// keyboard's default repeat of 10.9 a second (the fastest a held key types).
struct CpuLevel {
  int keysPerSecond;  // never more keystrokes than this in a second of game time
  int reactionMs;     // what it answers is what the screen showed this long ago
  CpuStyle style;     // how it plays within those limits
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
  int64_t nextKeyAt_ = 0;  // no keystroke before this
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
};

// The match results, for every run (also two people): a knockout counts once
// for the side still standing.
class MatchTally {
 public:
  void Look(const GameState& state);
  int left() const { return left_; }
  int right() const { return right_; }
  int total() const { return left_ + right_; }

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
  uint64_t seed() const { return seed_; }
  const CpuConfig& config() const { return config_; }
  // Tests: keep every keystroke typed.
  void KeepLog(bool keep) { keepLog_ = keep; }
  const std::vector<CpuTyped>& log() const { return log_; }
  // For --stats: what the computer typed, and the wins.
  std::string StatsText() const;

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
