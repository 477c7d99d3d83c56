// The game: its routines over the shared state, drawing and sounding through
// the platform's services. One object holds everything the game changes, so
// a test builds a Game over a real or recording screen and inspects `state`.
//
// The routines are grouped by subsystem; each group lives in its folder:
//   game/      the match: fight loop, match flow, special moves, effects
//   scene/     fighter figure, arenas, status bar
//   frontend/  start-up, menus, information screens, splash, title, centred text
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "game/state.h"
#include "platform/screen.h"
#include "platform/sound_keys.h"

namespace vx {

// How a match ended: the abandoned one sends the menu back to its first step
// (instead of entering the menu anew from inside the match, which would pile
// up a stack frame per Esc).
enum class MatchOutcome { kKnockout, kAbandoned };

class Game {
 public:
  Game(ScreenServices& screen, SoundKeyServices& io) : screen_(screen), io_(io) {}

  GameState state;

  // --- game/: the match ---
  std::string FightLoop();  // returns lastKey
  void ClearKeyBuffer();
  MatchOutcome PlayGame();
  void SpecialMoves();
  void HitSound();
  void KnockoutBurst(int16_t player);

  // --- scene/: what the fight screen shows ---
  void DrawFighter(int16_t player, int16_t pose);
  void DrawArena();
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

  ScreenServices& screen() { return screen_; }
  SoundKeyServices& io() { return io_; }

 private:
  ScreenServices& screen_;
  SoundKeyServices& io_;
};

// The decimal text of a number as the game builds turtle commands with it:
// one blank before a number of 0 or more, "-" before a negative one.
std::string DecimalText(int value);

}  // namespace vx
