#include <cmath>
#include <string>
#include <string_view>

#include "game/game.h"

namespace vx {

namespace {

// The column that centres a text on the 80-column grid. Odd leftovers go to
// the right: "Draloq" starts at 37 and leaves 36 columns free on its left.
int CentringColumn(std::string_view text) {
  return static_cast<int>(std::floor((80.0 - static_cast<double>(text.size())) / 2.0));
}

}  // namespace

void Game::PrintCentered(std::string_view text) {
  screen().Locate(std::nullopt, CentringColumn(text));
  screen().PrintText(text);
  screen().NewLine();
}

void Game::TypeCentered(std::string_view text) {
  screen().Locate(std::nullopt, CentringColumn(text));
  const size_t length = text.size();
  for (size_t i = 0; i < length; ++i) {
    screen().SetColor(1 + RandomBelow(15));  // any colour but black
    screen().PrintText(text.substr(i, 1));
    // A foreground click: the next letter waits until this one has sounded,
    // which is what paces the typing.
    io().PlayMusic("MFO4C32");
  }
}

}  // namespace vx
