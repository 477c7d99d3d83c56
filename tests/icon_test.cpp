#include "hosts/common/icon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "platform/screen.h"

namespace vx {
namespace {

struct Rgba {
  int r, g, b, a;
};

Rgba At(const std::vector<uint8_t>& icon, int size, double fx, double fy) {
  const int x = static_cast<int>(fx * size), y = static_cast<int>(fy * size);
  const uint8_t* p = &icon[(static_cast<size_t>(y) * size + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Where the monogram's 50x50 square lies: 62 % of the icon, centred.
double Place(double unit) {
  return 0.19 + 0.62 * unit / 50.0;
}

TEST(IconTest, OnlySizesFromOneToTheLimit) {
  for (int bad : {0, -1, kMaxIconSize + 1}) EXPECT_THROW(IconPixels(bad), std::invalid_argument);
  EXPECT_EQ(IconPixels(1).size(), 4u);
  EXPECT_EQ(IconPixels(48).size(), 48u * 48 * 4);
}

// The strokes in the splash's first colour on its black screen, inside a
// rounded square with transparent corners, at every installed size.
TEST(IconTest, MonogramOnARoundedBlackSquare) {
  const uint32_t cyan = Screen::kPalette[3];
  for (int size : {16, 32, 64, 256}) {
    SCOPED_TRACE(testing::Message() << size << " px");
    const auto icon = IconPixels(size);
    const Rgba corner = At(icon, size, 0.0, 0.0);
    EXPECT_EQ(corner.a, 0);
    // The middle of the stem, the bowl's point and the slash's middle: ink
    // (blended with the ground at the edges of the smallest icons' strokes).
    const int slack = size < 32 ? 80 : 24;
    for (auto [u, v] : {std::pair{0.0, 25.0}, {49.0, 25.0}, {12.5, 12.5}}) {
      const Rgba ink = At(icon, size, Place(u), Place(v));
      EXPECT_EQ(ink.a, 255) << u << "," << v;
      EXPECT_NEAR(ink.g, (cyan >> 8) & 255, slack) << u << "," << v;
      EXPECT_NEAR(ink.r, (cyan >> 16) & 255, slack) << u << "," << v;
    }
    // Inside the D, away from every stroke, and the margin around it: black.
    for (auto [fx, fy] : {std::pair{Place(20.0), Place(38.0)}, {0.5, 0.1}, {0.1, 0.5}}) {
      const Rgba ground = At(icon, size, fx, fy);
      EXPECT_EQ(ground.a, 255) << fx << "," << fy;
      EXPECT_LT(ground.r + ground.g + ground.b, 60) << fx << "," << fy;
    }
  }
}

}  // namespace
}  // namespace vx
