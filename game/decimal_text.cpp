#include <string>

#include "game/game.h"

namespace vx {

std::string DecimalText(int value) {
  // The number-to-text conversion of the game's turtle commands: a blank
  // stands where a minus sign would, so "BM" + DecimalText(25) is "BM 25".
  return value >= 0 ? " " + std::to_string(value) : std::to_string(value);
}

}  // namespace vx
