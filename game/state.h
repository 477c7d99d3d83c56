// The game's shared state: every variable that more than one routine reads
// or writes, in one object that tests can build and inspect.
#pragma once

#include <cstdint>
#include <string>

#include "platform/fields.h"

namespace vx {

// The two fighters, by the numbers the game gives them.
enum class Player : int16_t { kLeft = 1, kRight = 2 };

constexpr Player Opponent(Player player) {
  return player == Player::kLeft ? Player::kRight : Player::kLeft;
}

// Every match starts with the fighters' axes at x 25 and 615 and both
// healths at 100; the first fighter at 0 or below is knocked out.
inline constexpr int16_t kLeftStartX = 25, kRightStartX = 615;
inline constexpr int16_t kFullHealth = 100;

// The places where the game waits that a snapshot of the machine can hold:
// a look for a key, or a sound wait, in a routine that keeps what it needs
// to go on (its loop's counter, a colour it drew) in `Place` instead of on
// the stack. Restoring a snapshot re-enters the routines at its place
// (Game::ResumeAt). In the order the game reaches them. The numbers are
// written out: a recording's digest holds them, so a new site takes a new
// number and no site's number ever changes.
enum class Site : uint8_t {
  kNone = 0,
  kLogoStreak = 1,      // the splash's streak looks for a key (count: the radius)
  kLogoName = 2,        // ... after the name
  kLogoStrokeNote = 3,  // a stroke's note plays (count: the stroke)
  kLogoStrokeLook = 4,  // ... and a key is looked for
  kLogoFlicker = 5,     // the monogram flickers
  kTitlePhrase = 6,     // a phrase of the title tune is queued (count: the phrase)
  kTitleLook = 7,       // ... and a key is looked for
  kTitleWait = 8,       // the whole tune is queued: the wait for a key
  kMainMenu = 9,
  kArenaMenu = 10,
  kInstructions = 11,
  kCredits = 12,
  kQuit = 13,
  kLeftName = 14,  // a name prompt
  kRightName = 15,
  kRoundTune = 16,    // the banner's tune
  kStartSignal = 17,  // " FIGHT!" flashes
  kFight = 18,        // the fight loop looks for a key
  kBurst = 19,        // the knockout burst's tones (count: the tone, colour: the burst's)
  kWinnerWait = 20,   // the winner's line waits for a key
};

struct Place {
  Site site = Site::kNone;
  int16_t count = 0;
  int16_t colour = 0;

  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("site", self.site);
    v("count", self.count);
    v("colour", self.colour);
  }
};

// The arenas by their numbers in the arena menu (`GameState::arena`).
inline constexpr int16_t kDaytime = 1, kNighttime = 2, kSnes = 3, kMars = 4,
                         kAlienPlanetDaytime = 5, kAlienPlanetNighttime = 6, kTheVoid = 7;
inline constexpr int16_t kArenaCount = 7;

// The main menu's entries (`GameState::mainChoice`), top to bottom.
inline constexpr int16_t kPlayGameEntry = 1, kSelectArenaEntry = 2, kInstructionsEntry = 3,
                         kCreditsEntry = 4, kQuitEntry = 5;

// `comboFlag`: a special move fired in this pass of the fight loop, or not.
inline constexpr int16_t kNoCombo = 0, kComboFired = 1;

struct GameState {
  int16_t leftX = kLeftStartX, rightX = kRightStartX;
  // A last blow may leave -14.
  int16_t leftHealth = kFullHealth, rightHealth = kFullHealth;
  std::string leftName, rightName;
  // Keys of the fights since the last special move, carried across matches.
  std::string comboKeys;
  int16_t comboFlag = kNoCombo;
  // Arena of the following matches (kDaytime-kTheVoid); set on entry into
  // the main menu.
  int16_t arena = 0;
  // Lane colour after the last arena drawing (DrawArena returns it, its
  // callers keep it here for the knockout burst); 0 before the first.
  int16_t laneColor = 0;
  int16_t mainChoice = kPlayGameEntry, arenaChoice = 1;
  // Where the game waits now, if at a site (see Site).
  Place place;

  // The fields, each once (platform/fields.h).
  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("leftX", self.leftX);
    v("rightX", self.rightX);
    v("leftHealth", self.leftHealth);
    v("rightHealth", self.rightHealth);
    v("leftName", self.leftName);
    v("rightName", self.rightName);
    v("comboKeys", self.comboKeys);
    v("comboFlag", self.comboFlag);
    v("arena", self.arena);
    v("laneColor", self.laneColor);
    v("mainChoice", self.mainChoice);
    v("arenaChoice", self.arenaChoice);
    v("place", self.place);
  }

  // Whether a blow of this reach lands: only while the left fighter is on
  // the left (each faces the other only then), and the gap between the axes
  // is under the reach, both strictly.
  bool WithinReach(int reach) const { return leftX < rightX && rightX - leftX < reach; }

  // A fighter's axis and health.
  int16_t& X(Player player) { return player == Player::kLeft ? leftX : rightX; }
  int16_t& Health(Player player) { return player == Player::kLeft ? leftHealth : rightHealth; }
  int16_t X(Player player) const { return player == Player::kLeft ? leftX : rightX; }
  int16_t Health(Player player) const { return player == Player::kLeft ? leftHealth : rightHealth; }
};

}  // namespace vx
