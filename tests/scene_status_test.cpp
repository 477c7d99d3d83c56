/*
 * Checks the two health bars on text row 1 and the two names on row 2 that DrawStatus prints, each
 * in a 25-column zone at its own edge of the screen. Apart from the last test, the cases call
 * DrawStatus on the fixture's screen, then read characters back with CharAt and colours with
 * CellColour. The last one records the calls instead, since their order leaves no trace in the
 * pixels. Throughout, a CharAt result of 0 means that nothing was printed in the cell, while ' '
 * means that a blank was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game.h"
#include "tests/support/drawing_game.h"
#include "tests/support/null_io.h"
#include "tests/support/recording_screen.h"

namespace vx {
namespace {

constexpr uint8_t kBlock = 0xDB;

// The colour in the middle of a text cell (rows and columns from 1).
int CellColour(const Screen& screen, int row, int column) {
  // Row 1, column 80 gives the pixel (636, 8). One pixel is enough for a bar cell, because glyph
  // 0xDB sets all 8 by 16 pixels and a blank sets none; for a letter the result would depend on
  // its shape.
  return screen.At((column - 1) * 8 + 4, (row - 1) * 16 + 8);
}

struct BarCase {
  int16_t health;
  // One block stands for four full points of health: 99 gives 24, and 3 gives 0.
  int blocks;
  int colour;
};
void PrintTo(const BarCase& c, std::ostream* os) {
  *os << "health " << c.health;
}

class DrawStatusBars : public ::testing::TestWithParam<BarCase>, protected DrawingGame {};

TEST_P(DrawStatusBars, BothBarsReplaceFullOnes) {
  const BarCase& c = GetParam();
  // Full bars first: every cell of the shorter bars must be written over.
  game.DrawStatus();
  game.state.leftHealth = game.state.rightHealth = c.health;
  game.DrawStatus();

  for (int i = 0; i < 25; ++i) {
    // Left bar: blocks from column 1, blanks after them up to column 25.
    const int left = 1 + i;
    // Here i counts inwards from the screen edge, so the same comparison serves both bars. With 18
    // blocks, the left bar fills columns 1 to 18 and the right one 63 to 80.
    const bool leftBlock = i < c.blocks;
    EXPECT_EQ(screen.CharAt(1, left), leftBlock ? kBlock : ' ') << "column " << left;
    EXPECT_EQ(CellColour(screen, 1, left), leftBlock ? c.colour : 0) << "column " << left;
    // Right bar: blanks from column 56, blocks up to column 80.
    const int right = 80 - i;
    const bool rightBlock = i < c.blocks;
    EXPECT_EQ(screen.CharAt(1, right), rightBlock ? kBlock : ' ') << "column " << right;
    EXPECT_EQ(CellColour(screen, 1, right), rightBlock ? c.colour : 0) << "column " << right;
  }
  for (int column = 26; column <= 55; ++column) EXPECT_EQ(screen.CharAt(1, column), 0) << column;
  EXPECT_EQ(screen.Foreground(), kWhite);
}

// The pairs 76/75 and 26/25 sit on either side of a colour change. 26 and 25 both give 6 blocks
// but differ in colour, so the colour has to come from the health and not from the block count.
INSTANTIATE_TEST_SUITE_P(DrawStatus, DrawStatusBars,
                         ::testing::Values(BarCase{100, 25, 2}, BarCase{99, 24, 2},
                                           BarCase{76, 19, 2}, BarCase{75, 18, 14},
                                           BarCase{26, 6, 14}, BarCase{25, 6, 4}, BarCase{3, 0, 4},
                                           BarCase{1, 0, 4}),
                         [](const auto& info) {
                           return "Health" + std::to_string(info.param.health);
                         });

class DrawStatus : public ::testing::Test, protected DrawingGame {};

TEST_F(DrawStatus, EachBarTakesItsOwnFightersColour) {
  game.state.leftHealth = 80;
  game.state.rightHealth = 20;
  game.DrawStatus();
  EXPECT_EQ(CellColour(screen, 1, 1), 2);
  EXPECT_EQ(CellColour(screen, 1, 80), 4);
  // 80 health is 20 blocks, columns 1 to 20; 20 health is 5 blocks, columns 76 to 80.
  EXPECT_EQ(screen.CharAt(1, 20), kBlock);
  EXPECT_EQ(screen.CharAt(1, 21), ' ');
  EXPECT_EQ(screen.CharAt(1, 75), ' ');
  EXPECT_EQ(screen.CharAt(1, 76), kBlock);
}

TEST_F(DrawStatus, NamesOf25CharactersFillTheirHalves) {
  game.state.leftName = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  game.state.rightName = "abcdefghijklmnopqrstuvwxy";
  game.DrawStatus();
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(screen.CharAt(2, 1 + i), 'A' + i);
    EXPECT_EQ(screen.CharAt(2, 56 + i), 'a' + i);
  }
  for (int column = 26; column <= 55; ++column) EXPECT_EQ(screen.CharAt(2, column), 0) << column;
  // The glyphs are drawn in white.
  int white = 0;
  for (int y = 16; y < 32; ++y)
    for (int x = 0; x < Screen::kWidth; ++x) {
      if (screen.At(x, y) == 0) continue;
      EXPECT_EQ(screen.At(x, y), kWhite) << x << "," << y;
      ++white;
    }
  EXPECT_GT(white, 0);
  // The right name ends in column 80, so this shows that nothing spills onto the next row.
  for (int column = 1; column <= 80; ++column) EXPECT_EQ(screen.CharAt(3, column), 0) << column;
  EXPECT_EQ(screen.Foreground(), kWhite);
}

TEST_F(DrawStatus, EmptyNamesPrintNothing) {
  game.DrawStatus();
  for (int column = 1; column <= 80; ++column) EXPECT_EQ(screen.CharAt(2, column), 0) << column;
  for (int x = 0; x < Screen::kWidth; ++x)
    for (int y = 16; y < 32; ++y) ASSERT_EQ(screen.At(x, y), kBlack) << x << "," << y;
}

TEST_F(DrawStatus, HealthOutsideTheBarStillFitsIt) {
  // Unlimited, 500 would ask for 125 blocks and -14 for a negative number. The bars must stay at
  // 25 and 0 blocks and leave columns 26 and 55 untouched.
  game.state.leftHealth = -14;
  game.state.rightHealth = 500;
  game.DrawStatus();
  EXPECT_EQ(screen.CharAt(1, 1), ' ');
  EXPECT_EQ(screen.CharAt(1, 25), ' ');
  EXPECT_EQ(screen.CharAt(1, 56), kBlock);
  EXPECT_EQ(screen.CharAt(1, 80), kBlock);
  EXPECT_EQ(screen.CharAt(1, 26), 0);
  EXPECT_EQ(screen.CharAt(1, 55), 0);
}

// Pins what a picture cannot show: the hidden cursor, and white left in
// force for the text that follows the bar.
TEST(DrawStatusCalls, HideTheCursorAndEndInWhite) {
  RecordingScreen screen;
  NullIo io;
  Game game(screen, io);
  game.state.leftHealth = 100;
  game.state.rightHealth = 99;
  game.state.leftName = "Left";
  game.state.rightName = "Right";
  game.DrawStatus();
  const std::string blocks(25, '\xDB');
  // The whole list is compared, so an extra, missing or reordered call fails. At 99 health the
  // right bar is one blank and then 24 blocks, which keeps its end at column 80; the full left bar
  // prints no blank at all.
  EXPECT_EQ(screen.calls, (std::vector<std::string>{
                              "Locate(1,1,off)",
                              "SetColor(2)",
                              "PrintText(" + blocks + ")",
                              "Locate(2,1,off)",
                              "SetColor(15)",
                              "PrintText(Left)",
                              "NewLine()",
                              "Locate(1,56,off)",
                              "SetColor(2)",
                              "PrintText( )",
                              "PrintText(" + blocks.substr(1) + ")",
                              "NewLine()",
                              "Locate(2,56,off)",
                              "SetColor(15)",
                              "PrintText(Right)",
                              "NewLine()",
                          }));
}

}  // namespace
}  // namespace vx
