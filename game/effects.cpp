#include "game/game.h"

namespace vx {

void Game::HitSound() {
  // Foreground with no notes: waits for the previous blow's tones (and any
  // music still queued) so that two hit sounds never run into each other.
  io().PlayMusic("MF");
  io().Tone(100, 1);
  io().Tone(50, 1);
}

void Game::KnockoutBurst(Player player) {
  const int x = state.X(player);
  // 2 to 16, never the lane's own colour, or the burst would be invisible on
  // the lane. 16 stays 16 here: the drawing takes it modulo 16 (black).
  int colour = 2 + RandomBelow(15);
  while (colour == state.laneColor) colour = 2 + RandomBelow(15);

  io().PlayMusic(kBoltTune);
  // Each silent tone comes before its ellipse: once the queue is full, the
  // tones pace the growth of the burst.
  for (int r = 1; r <= 50; ++r) {
    io().Tone(32767, 0.1);
    screen().DrawCircle(x, 242, r, colour, 2);
  }
  for (int r = 1; r <= 50; ++r) {
    io().Tone(32767, 0.1);
    screen().DrawCircle(x, 242, r, state.laneColor, 2);
  }
}

}  // namespace vx
