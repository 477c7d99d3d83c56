#include <string>

#include "game/game.h"

namespace vx {

std::string DecimalText(int value) {
  // The number-to-text conversion of the game's turtle commands: a blank
  // stands where a minus sign would, so "BM" + DecimalText(25) is "BM 25".
  std::string text = std::to_string(value);
  if (value >= 0) text.insert(text.begin(), ' ');
  return text;
}

}  // namespace vx
