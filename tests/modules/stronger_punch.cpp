// The fight loop as another build of the game would have it: a punch takes
// a point more. Linked before the core into a program of its own
// (vexaroon_stronger_punch), it stands in for the core's fight loop, so that
// the online tests can play a game between two builds whose games differ.
#include "game/game.h"

namespace vx {
namespace {

constexpr Blow StrongerPunchOf(Player player) {
  Blow blow = PunchOf(player);
  blow.damage = static_cast<int16_t>(blow.damage + 1);
  return blow;
}

}  // namespace
}  // namespace vx

// The fight loop's own source, every punch of it the stronger one.
#define PunchOf StrongerPunchOf
#include "game/fight_loop.cpp"
