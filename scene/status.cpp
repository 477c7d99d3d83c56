#include <algorithm>
#include <string>

#include "game/game.h"

namespace vx {

namespace {

constexpr int kBarCells = 25;
constexpr char kBlock = '\xDB';  // the full block of code page 437

// Green while healthy, yellow once a fighter is down to three quarters,
// red from a quarter down.
Colour BarColour(int health) {
  if (health <= 25) return kRed;
  if (health <= 75) return kYellow;
  return kGreen;
}

// One block per 4 points, rounded down. Healths outside 0-100 never reach
// the bar, but if one did it still fits in its 25 cells.
int BlockCount(int health) {
  const int quotient = health >= 0 ? health / 4 : -((-health + 3) / 4);  // floor
  return std::clamp(quotient, 0, kBarCells);
}

}  // namespace

void Game::DrawStatus() {
  ScreenServices& s = screen();
  const int n = BlockCount(state.leftHealth);
  const int m = BlockCount(state.rightHealth);

  // Left bar: anchored at column 1, padded with blanks up to column 25 so a
  // shorter bar overwrites the previous one entirely.
  s.Locate(1, 1, true);
  s.SetColor(BarColour(state.leftHealth));
  s.PrintText(std::string(n, kBlock));
  if (n != kBarCells) {
    s.PrintText(std::string(kBarCells - n, ' '));
    s.NewLine();
  }
  s.Locate(2, 1, true);
  s.SetColor(kWhite);
  s.PrintText(state.leftName);
  s.NewLine();

  // Right bar: anchored at column 80, the blanks come first from column 56.
  s.Locate(1, 56, true);
  s.SetColor(BarColour(state.rightHealth));
  if (m != kBarCells) s.PrintText(std::string(kBarCells - m, ' '));
  s.PrintText(std::string(m, kBlock));
  s.NewLine();
  s.Locate(2, 56, true);
  s.SetColor(kWhite);
  s.PrintText(state.rightName);
  s.NewLine();
}

}  // namespace vx
