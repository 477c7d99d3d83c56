#include <string>

#include "game/game.h"

namespace vx {

namespace {

// The one command-line word: "/skip" in any mix of capitals and small
// letters, and nothing else (no trailing blank, no second word).
bool SkipRequested(Game& game) {
  std::string tail = game.io().CommandTail();
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return tail == "/skip";
}

}  // namespace

void Game::Main() {
  if (!Resuming()) {
    screen().SetMode(12);
    NumLockOn();
  }
  if (Runs(Site::kLogoStreak, Site::kLogoFlicker) && !SkipRequested(*this)) LogoSplash();
  if (Runs(Site::kTitlePhrase, Site::kTitleWait) && !SkipRequested(*this)) TitleScreen();
  MainMenu();
}

void Game::NumLockOn() {
  // The right player's keys are the keypad's digits and point, which need
  // Num Lock. Only that bit changes, and nothing is written when it is set.
  const uint8_t flags = io().ShiftState();
  if ((flags & shift::kNumLock) == 0)
    io().SetShiftState(static_cast<uint8_t>(flags | shift::kNumLock));
}

}  // namespace vx
