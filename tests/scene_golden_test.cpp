// The fight scene of each arena, both fighters in the stance at their
// starting positions, compared pixel for pixel with the pictures kept in
// tests/golden/. After an intended change of the picture, rewrite them with
//   VX_REGENERATE=1 build/vexaroon_tests --gtest_filter='Golden*'
// and look at the new files before keeping them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/png.h"
#include "tests/support/null_io.h"

namespace vx {
namespace {

bool Regenerating() {
  const char* value = std::getenv("VX_REGENERATE");
  return value && std::string(value) == "1";
}

class GoldenArena : public ::testing::TestWithParam<int16_t> {};

TEST_P(GoldenArena, OpeningSceneMatchesThePicture) {
  Screen screen;
  NullIo io;
  Game game(screen, io);
  game.state.arena = GetParam();
  game.state.leftName = "Left";
  game.state.rightName = "Right";
  game.DrawArena();
  game.DrawFighter(1, 0);
  game.DrawFighter(2, 0);
  game.DrawStatus();

  const std::string path =
      std::string(VX_SOURCE_DIR) + "/tests/golden/arena" + std::to_string(GetParam()) + ".png";
  if (Regenerating()) {
    WritePng(screen, path);
    GTEST_SKIP() << "wrote " << path;
  }
  std::vector<uint8_t> golden;
  int width = 0, height = 0;
  ASSERT_TRUE(ReadPng(path, golden, width, height)) << "cannot read " << path;
  ASSERT_EQ(width, Screen::kWidth);
  ASSERT_EQ(height, screen.Height());
  int differing = 0;
  std::string first;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (golden[y * width + x] != screen.At(x, y) && differing++ == 0)
        first = std::to_string(x) + "," + std::to_string(y);
  EXPECT_EQ(differing, 0) << "pixels differ from " << path << ", the first at " << first;
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenArena, ::testing::Range<int16_t>(1, 8),
                         [](const auto& info) { return "Arena" + std::to_string(info.param); });

}  // namespace
}  // namespace vx
