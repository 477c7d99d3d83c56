// The fight scene of each arena, both fighters in the stance at their
// starting positions, compared pixel for pixel with the pictures kept in
// tests/golden/. After an intended change of the picture, rewrite them with
//   VX_REGENERATE=1 build/vexaroon_tests --gtest_filter='Golden*'
// and look at the new files before keeping them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/png.h"
#include "tests/support/null_io.h"

namespace vx {
namespace {

// The PLTE chunk of a PNG file, as 0xRRGGBB entries (empty if it has none).
std::vector<uint32_t> PaletteOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  auto byte = [&](size_t at) { return uint32_t{static_cast<uint8_t>(bytes[at])}; };
  std::vector<uint32_t> colours;
  // After the 8-byte signature: chunks of length, type, data and CRC.
  for (size_t at = 8; at + 8 <= bytes.size();) {
    const uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    if (bytes.compare(at + 4, 4, "PLTE") == 0 && at + 8 + length <= bytes.size()) {
      for (size_t i = at + 8; i + 3 <= at + 8 + length; i += 3)
        colours.push_back(byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2));
      break;
    }
    at += 12 + size_t{length};
  }
  return colours;
}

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
  game.state.laneColor = game.DrawArena();
  game.DrawFighter(Player::kLeft, Pose::kStance);
  game.DrawFighter(Player::kRight, Pose::kStance);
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
  // The colours the picture shows: its palette is the screen's.
  EXPECT_EQ(PaletteOf(path),
            std::vector<uint32_t>(Screen::kPalette.begin(), Screen::kPalette.end()));
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenArena, ::testing::Range<int16_t>(1, 8),
                         [](const auto& info) { return "Arena" + std::to_string(info.param); });

}  // namespace
}  // namespace vx
