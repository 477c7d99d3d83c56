#include "game/game.h"
#include "platform/sound.h"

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
  // The tone and the burst's colour are the place's, so a snapshot can
  // hold them: 50 tones grow the burst, 50 more paint it over in the lane.
  constexpr int16_t kRadii = 50;
  int16_t& tone = state.place.count;
  int16_t& colour = state.place.colour;
  if (!Resuming()) {
    // 2 to 16, never the lane's own colour, or the burst would be invisible
    // on the lane. 16 stays 16 here: the drawing takes it modulo 16 (black).
    colour = static_cast<int16_t>(2 + RandomBelow(15));
    while (colour == state.laneColor) colour = static_cast<int16_t>(2 + RandomBelow(15));
    io().PlayMusic(kBoltTune);
    tone = 1;
  }
  // Each silent tone comes before its ellipse: once the queue is full, the
  // tones pace the growth of the burst.
  for (; tone <= 2 * kRadii; ++tone) {
    At(Site::kBurst);
    io().Tone(kSilentHz, 0.1);
    const bool grows = tone <= kRadii;
    screen().DrawCircle(x, 242, grows ? tone : tone - kRadii, grows ? colour : state.laneColor, 2);
  }
}

}  // namespace vx
