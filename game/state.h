// The game's shared state: every variable that more than one routine reads
// or writes, in one object that tests can build and inspect.
#pragma once

#include <cstdint>
#include <string>

namespace vx {

struct GameState {
  // Fighters' axes; 25 and 615 at the start of every match.
  int16_t leftX = 25, rightX = 615;
  // 100 at the start of every match; a last blow may leave -14.
  int16_t leftHealth = 100, rightHealth = 100;
  std::string leftName, rightName;
  // Keys of the fights since the last special move, carried across matches.
  std::string comboKeys;
  int16_t comboFlag = 0;
  // Arena of the following matches (1-7); set on entry into the main menu.
  int16_t arena = 0;
  // Lane colour after the last arena drawing; 0 before the first.
  int16_t laneColor = 0;
  int16_t mainChoice = 1, arenaChoice = 1;
};

}  // namespace vx
