// The game's shared state: every variable that more than one routine reads
// or writes, in one object that tests can build and inspect.
#pragma once

#include <cstdint>
#include <string>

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

struct GameState {
  int16_t leftX = kLeftStartX, rightX = kRightStartX;
  // A last blow may leave -14.
  int16_t leftHealth = kFullHealth, rightHealth = kFullHealth;
  std::string leftName, rightName;
  // Keys of the fights since the last special move, carried across matches.
  std::string comboKeys;
  int16_t comboFlag = 0;
  // Arena of the following matches (1-7); set on entry into the main menu.
  int16_t arena = 0;
  // Lane colour after the last arena drawing (DrawArena returns it, its
  // callers keep it here for the knockout burst); 0 before the first.
  int16_t laneColor = 0;
  int16_t mainChoice = 1, arenaChoice = 1;

  // Whether a blow of this reach lands: only while the left fighter is on
  // the left (each faces the other only then), and the gap between the axes
  // is under the reach, both strictly.
  bool WithinReach(int reach) const { return leftX < rightX && rightX - leftX < reach; }

  // A fighter's axis and health.
  int16_t& X(Player player) { return player == Player::kLeft ? leftX : rightX; }
  int16_t& Health(Player player) { return player == Player::kLeft ? leftHealth : rightHealth; }
};

}  // namespace vx
