// A Game that only draws: a real Screen, and IoServices that do nothing.
// The fixture of the tests that look at the pixels a scene routine leaves:
//   class DrawStatus : public ::testing::Test, protected DrawingGame {};
#pragma once

#include "game/game.h"
#include "platform/screen.h"
#include "tests/support/null_io.h"

namespace vx {

struct DrawingGame {
  Screen screen;
  NullIo io;
  Game game{screen, io};
};

}  // namespace vx
