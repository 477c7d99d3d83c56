// The game: its routines over the shared state, drawing and sounding through
// the platform's services. One object holds everything the game changes, so
// a test builds a Game over a real or recording screen and inspects `state`.
//
// The routines are grouped by subsystem; each group lives in its folder:
//   game/      the match: fight loop, match flow, special moves, effects
//   scene/     fighter figure, arenas, status bar
//   frontend/  start-up, menus, information screens, splash, title, centred text
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/rules.h"
#include "game/state.h"
#include "platform/colours.h"
#include "platform/io_services.h"
#include "platform/screen.h"

namespace vx {

// How a match ended: the abandoned one sends the menu back to its first step
// (instead of entering the menu anew from inside the match, which would pile
// up a stack frame per Esc).
enum class MatchOutcome { kKnockout, kAbandoned };

// The key that abandons a match and leaves the arena menu.
inline constexpr std::string_view kEsc = "\x1b";

// The short low tune of a bolt punch that lands, which the knockout burst
// plays too: background, seven thirty-second notes in octave 0, and octave 3
// left set for later strings.
inline constexpr std::string_view kBoltTune = "MBO0L32EFGEFDCO3";

class Game {
 public:
  Game(ScreenServices& screen, IoServices& io) : screen_(screen), io_(io) {}

  GameState state;

  // --- game/: the match ---
  std::string FightLoop();  // returns lastKey
  void ClearKeyBuffer();
  MatchOutcome PlayGame();
  void SpecialMoves();
  void HitSound();
  void KnockoutBurst(Player player);

  // --- scene/: what the fight screen shows ---
  // A player or pose outside its enumeration draws nothing.
  void DrawFighter(Player player, Pose pose);
  // Returns the colour of the lane band it painted (the caller keeps it in
  // state.laneColor for the knockout burst); an arena outside 1-7 paints
  // nothing and returns state.laneColor as it is.
  int16_t DrawArena();
  void DrawStatus();

  // --- frontend/: around the match ---
  void Main();  // the program entry's sequence; returns only by exception
  void NumLockOn();
  [[noreturn]] void MainMenu();
  void ArenaMenu();
  void InstructionsScreen();
  void CreditsScreen();
  [[noreturn]] void QuitScreen();
  void LogoSplash();
  void TitleScreen();
  void PrintCentered(std::string_view text);
  void TypeCentered(std::string_view text);

  // --- snapshots: the places a snapshot holds (Site) ---
  // Enters Main() again at `site`, with the state (and the machine) as a
  // snapshot left them: each routine on the way skips what it did before
  // the site and keeps its hands off the state until the site is reached.
  void ResumeAt(Site site);
  // The routines are being entered again towards a site.
  bool Resuming() const { return resume_ != Site::kNone; }
  bool Resumes(Site site) const { return resume_ == site; }
  // Whether a part of a routine whose sites lie in [first, last] runs: not
  // re-entering, or re-entering at one of them.
  bool Runs(Site first, Site last) const {
    return !Resuming() || (resume_ >= first && resume_ <= last);
  }
  // The next wait is at `site`: noted in state.place, or, re-entering, the
  // site is reached and the wait picks up where the snapshot left it.
  void At(Site site);

  ScreenServices& screen() { return screen_; }
  IoServices& io() { return io_; }

  // A random whole number from 0 to n - 1: floor(n * Random()), the one way
  // the game turns a draw into a pick.
  int RandomBelow(int n) { return static_cast<int>(std::floor(n * io().Random())); }

 private:
  ScreenServices& screen_;
  IoServices& io_;
  Site resume_ = Site::kNone;
};

// The decimal text of a number as the game builds turtle commands with it:
// one blank before a number of 0 or more, "-" before a negative one.
std::string DecimalText(int value);

}  // namespace vx
