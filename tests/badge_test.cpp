#include "hosts/common/badge.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/colours.h"
#include "platform/screen.h"

namespace vx {
namespace {

// The replay's line in the PC font: its fractions are the font's own.
TEST(Badge, TextInThePcFontsCodePage) {
  EXPECT_EQ(BadgeText("Replay 0:42 / 1:30, \u00d72, paused"), "Replay 0:42 / 1:30, x2, paused");
  EXPECT_EQ(BadgeText("\u00d7\u00bd \u00d7\u00bc"), "x\xAB x\xAC");
  EXPECT_EQ(BadgeText("caf\u00e9 \u2014 \xFF"), "caf? ? ?");  // a stray byte is one letter too
}

// "Paused" in the window: in the border where one has room, at the
// picture's scale or smaller, else over the picture's corner.
TEST(Badge, GoesIntoABorderWithRoomElseOverThePicture) {
  struct Case {
    int width, height;
    BadgePlace want;
  } cases[] = {
      // 1280x960 at (320, 60): 60 rows below hold the box at scale 2.
      {1920, 1080, {904, 1026, 112, 48, 2, false}},
      // 32 rows below: the box at scale 1.
      {1280, 1024, {612, 996, 56, 24, 1, false}},
      // No room below, 160 columns at the right.
      {1600, 960, {1464, 912, 112, 48, 2, false}},
      // The picture fills the window: over its lower right corner.
      {1280, 960, {1168, 912, 112, 48, 2, true}},
      {640, 480, {584, 456, 56, 24, 1, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const BadgePlace got = PlaceBadge(c.width, c.height, PlacePicture(c.width, c.height), 6);
    EXPECT_EQ(got.x, c.want.x);
    EXPECT_EQ(got.y, c.want.y);
    EXPECT_EQ(got.width, c.want.width);
    EXPECT_EQ(got.height, c.want.height);
    EXPECT_EQ(got.scale, c.want.scale);
    EXPECT_EQ(got.overPicture, c.want.overPicture);
  }
}

TEST(Badge, IsThePcFontsLettersInYellowOnBlue) {
  const BadgePlace place = PlaceBadge(1280, 960, PlacePicture(1280, 960), 6);
  const std::vector<uint32_t> pixels = BadgePixels("Paused", place);
  ASSERT_EQ(pixels.size(), static_cast<size_t>(place.width) * place.height);
  const uint32_t ink = 0xFF000000u | Screen::kPalette[kYellow];
  const uint32_t paper = 0xFF000000u | Screen::kPalette[kBlue];
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(),
                          [&](uint32_t p) { return p == ink || p == paper; }));
  // The "P"'s pixels: its glyph's lit bits, each 2x2, inside the margin.
  const uint8_t* p = kFont8x16 + 'P' * 16;
  for (int gy = 0; gy < 16; ++gy) {
    for (int gx = 0; gx < 8; ++gx) {
      const bool lit = p[gy] & (0x80 >> gx);
      const size_t at = static_cast<size_t>((4 + gy) * 2) * place.width + (4 + gx) * 2;
      EXPECT_EQ(pixels[at], lit ? ink : paper) << gx << "," << gy;
    }
  }
  EXPECT_EQ(pixels[0], paper);
}

}  // namespace
}  // namespace vx
