/*
 * Draws on an in-memory screen and compares the resulting pixels, text cells and cursor with
 * values worked out by hand or by simpler code kept here. Most drawing checks use a colour that
 * nothing else on the screen has, so counting that colour or finding its bounds measures one shape
 * alone. Outlines are checked for extent, symmetry and gaps, and fills are compared with a slow
 * reference fill run on a copy of the same pixels. The last tests save the screen, draw, and
 * restore, and look at which blocks two saves have in common. Expected sizes depend on the mode:
 * 480 pixel rows and 30 text rows in mode 12, 400 and 25 in mode 0.
 */
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/colours.h"
#include "platform/errors.h"

namespace vx {
namespace {

// Each test gets its own fresh screen, which the tests take to be black and 480 rows high until
// they call SetMode.
class ScreenTest : public ::testing::Test {
 protected:
  // Looks only at the rows of the current mode, so the same full picture counts 640 * 480 pixels
  // in mode 12 but 640 * 400 in mode 0.
  int Count(int colour) const {
    return static_cast<int>(std::count(s.Pixels(), s.Pixels() + Screen::kWidth * s.Height(),
                                       static_cast<uint8_t>(colour)));
  }
  std::vector<uint8_t> Snapshot() const {
    return std::vector<uint8_t>(s.Pixels(), s.Pixels() + Screen::kWidth * s.Height());
  }
  Screen s;
};

// Starts inside out, so the first pixel found sets all four sides through min and max. A box still
// inside out means the colour was not found.
struct Box {
  int x1 = INT_MAX, y1 = INT_MAX, x2 = INT_MIN, y2 = INT_MIN;
};

// The smallest box around the pixels of one colour, both ends inclusive. Each row is searched from
// the left and then from the right, and rows without the colour are skipped.
Box BoundsOf(const Screen& s, int colour) {
  Box b;
  const uint8_t* p = s.Pixels();
  for (int y = 0; y < s.Height(); ++y, p += Screen::kWidth) {
    const uint8_t* first = std::find(p, p + Screen::kWidth, colour);
    if (first == p + Screen::kWidth) continue;
    // The search runs backwards from the row's end. base() of a reverse iterator points one past
    // the element it stands for, hence the 1 taken off. The row is known to hold the colour here,
    // so the result is never before p.
    const uint8_t* last = std::find(std::make_reverse_iterator(p + Screen::kWidth),
                                    std::make_reverse_iterator(p), colour)
                              .base() -
                          1;
    b.x1 = std::min(b.x1, static_cast<int>(first - p));
    b.x2 = std::max(b.x2, static_cast<int>(last - p));
    b.y1 = std::min(b.y1, y);
    // Rows come in ascending order, so the latest one with the colour is the lowest on the screen
    // and needs no max.
    b.y2 = y;
  }
  return b;
}

// ---------------------------------------------------------------- lines

TEST_F(ScreenTest, LineCoversTheSamePixelsInEitherDirectionEndsIncluded) {
  struct Case {
    int x1, y1, x2, y2;
  };
  // A single point, a horizontal, a vertical, slopes of one third and one half, a steep line going
  // up, and a slope of one third that is only four pixels long, where a tie in rounding would show
  // first if it depended on direction.
  const Case cases[] = {{10, 10, 10, 10}, {5, 7, 90, 7},    {5, 7, 5, 90},      {0, 0, 99, 33},
                        {3, 90, 40, 2},   {10, 10, 30, 20}, {100, 50, 103, 51}, {7, 8, 57, 58}};
  for (const Case& c : cases) {
    Screen forward, backward;
    forward.DrawLine(c.x1, c.y1, c.x2, c.y2, 12);
    backward.DrawLine(c.x2, c.y2, c.x1, c.y1, 12);
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2);
    // Compares whole screens, so a stray pixel anywhere fails as well as a differing one on the
    // line.
    EXPECT_EQ(0, std::memcmp(forward.Pixels(), backward.Pixels(), 640 * 480));
    EXPECT_EQ(forward.At(c.x1, c.y1), kLightRed);
    EXPECT_EQ(forward.At(c.x2, c.y2), kLightRed);
    // One pixel per step of the longer axis: no gaps, no doubling.
    int n = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) n += forward.At(x, y) == 12;
    // From 3,90 to 40,2 the spans are 37 and 88, so 89 pixels are expected, both ends included.
    EXPECT_EQ(n, std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1)) + 1);
  }
}

TEST_F(ScreenTest, BoxOutlineAndFilledBoxIncludeTheirCornersInAnyOrder) {
  // The corners are given bottom right first, to show that their order does not matter.
  s.DrawLine(50, 40, 10, 20, 5, LineStyle::kBox);
  for (auto [x, y] : {std::pair{10, 20}, {50, 20}, {10, 40}, {50, 40}, {30, 20}, {10, 30}})
    EXPECT_EQ(s.At(x, y), 5) << x << "," << y;
  EXPECT_EQ(s.At(30, 30), kBlack);
  // Columns 10 to 50 make two sides of 41 pixels. Rows 21 to 39 make the other two sides of 19, so
  // the corners are counted once.
  EXPECT_EQ(Count(5), 2 * 41 + 2 * 19);

  s.ClearScreen();
  s.DrawLine(639, 97, 0, 0, 3, LineStyle::kFilledBox);
  EXPECT_EQ(Count(3), 640 * 98);
  EXPECT_EQ(s.At(0, 98), kBlack);
}

// Everything reaching off the screen draws its visible part and nothing else.
TEST_F(ScreenTest, DrawingOffTheScreenIsClippedSilently) {
  s.DrawLine(-10, -10, 5, 5, 2, LineStyle::kFilledBox);
  // Only columns and rows 0 to 5 are on the screen, 6 * 6 pixels.
  EXPECT_EQ(Count(2), 36);
  s.DrawLine(600, 470, 700, 500, 4, LineStyle::kBox);  // only the top and left edge show
  // The top edge keeps columns 600 to 639, which is 40 pixels. The left edge adds rows 471 to 479,
  // which is 9.
  EXPECT_EQ(Count(4), 40 + 9);
  // The distance between these ends does not fit in an int, so the clipping has to compute in a
  // wider type.
  s.DrawLine(INT_MIN, 300, INT_MAX, 300, 6);
  for (int x = 0; x < 640; ++x) ASSERT_EQ(s.At(x, 300), 6);
  EXPECT_EQ(Count(6), 640);
  // The exact diagonal: clipping ends this far out must not shift it, so it still meets x = y on
  // each of the 480 rows.
  s.DrawLine(-1'000'000'000, -1'000'000'000, 1'000'000'000, 1'000'000'000, 9);
  EXPECT_EQ(Count(9), 480);
  EXPECT_EQ(s.At(479, 479), 9);
  // Colour 7 is kept for calls that must leave no mark, so the one count after them covers the
  // whole group.
  s.DrawLine(-50, 1000, -1, -1000, 7);  // wholly off the screen
  s.DrawLine(INT_MIN, INT_MIN, INT_MAX, INT_MIN, 7);
  s.DrawCircle(-100, -100, 20, 7);
  s.DrawCircle(320, 240, INT_MAX, 7);  // far outside in every direction
  s.Paint(-1, 5, 7);
  s.Paint(640, 5, 7);
  EXPECT_EQ(Count(7), 0);
  s.DrawCircle(0, 0, 10, 8);  // a quarter shows
  EXPECT_EQ(s.At(10, 0), 8);
  EXPECT_EQ(s.At(0, 10), 8);

  // Reading a point off the screen gives 0 and does not fail, even at the extremes of int.
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {640, 0}, {0, 480}, {INT_MIN, INT_MAX}})
    EXPECT_EQ(s.PointColour(x, y), 0) << x << "," << y;
  // The mode has only 400 rows, so the box below is cut at row 399 and row 400 already counts as
  // off the screen.
  s.SetMode(0);
  s.DrawLine(0, 0, 639, 479, 15, LineStyle::kFilledBox);
  EXPECT_EQ(Count(15), 640 * 400);
  EXPECT_EQ(s.PointColour(0, 400), 0);
}

TEST_F(ScreenTest, ColoursCountModuloSixteen) {
  // The low four bits decide, also for negative numbers: -1 gives 15 and not -1 as the % operator
  // would, and INT_MIN gives 0.
  const std::pair<int, int> cases[] = {{16, 0},  {17, 1},  {31, 15},
                                       {-1, 15}, {-16, 0}, {INT_MIN, 0}};
  for (auto [given, drawn] : cases) {
    // Laid down first so that a call drawing in colour 0 can be told from one that drew nothing.
    s.DrawLine(0, 0, 9, 9, 5, LineStyle::kFilledBox);
    s.DrawLine(0, 0, 9, 9, given, LineStyle::kFilledBox);
    EXPECT_EQ(s.PointColour(4, 4), drawn) << given;
    s.DrawCircle(100, 100, 5, given);
    EXPECT_EQ(s.PointColour(105, 100), drawn) << given;
  }
}

// ---------------------------------------------------------------- circles

int RoundHalfUp(double v) {
  // Halves go up: 3.5 becomes 4. The drawing code must round the shorter radius the same way for
  // the extents to match.
  return static_cast<int>(std::floor(v + 0.5));
}

// Checks an outline drawn in colour 15 about cx, cy. Nothing else on the screen may have that
// colour, because the bounds and the pixel list are taken from the whole screen.
void ExpectGoodOutline(const Screen& s, int cx, int cy, int rx, int ry) {
  Box b = BoundsOf(s, 15);
  EXPECT_EQ(b.x1, cx - rx);
  EXPECT_EQ(b.x2, cx + rx);
  EXPECT_EQ(b.y1, cy - ry);
  EXPECT_EQ(b.y2, cy + ry);
  std::vector<std::pair<int, int>> pixels;
  for (int y = b.y1; y <= b.y2; ++y)
    for (int x = b.x1; x <= b.x2; ++x)
      if (s.At(x, y) == 15) {
        pixels.emplace_back(x, y);
        // Symmetric about the centre in both axes.
        ASSERT_EQ(s.At(2 * cx - x, y), kWhite) << x << "," << y;
        ASSERT_EQ(s.At(x, 2 * cy - y), kWhite) << x << "," << y;
      }
  // One 8-connected piece: walk it from its first pixel.
  const int w = b.x2 - b.x1 + 1, h = b.y2 - b.y1 + 1;
  // One flag per pixel of the bounding box, not of the screen, so mark() subtracts the box's
  // corner and must only be given points inside the box.
  std::vector<uint8_t> seen(static_cast<size_t>(w) * h, 0);
  auto mark = [&](int x, int y) -> uint8_t& { return seen[(y - b.y1) * w + (x - b.x1)]; };
  std::vector<std::pair<int, int>> todo{pixels.front()};
  // Pixels are marked when they are put on the list, not when taken off, so none is listed twice
  // and reached counts each once.
  mark(pixels.front().first, pixels.front().second) = 1;
  size_t reached = 0;
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    ++reached;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx, ny = y + dy;
        // The box test has to come before mark(), which would otherwise index outside seen. The
        // pixel itself, at offset 0,0, is already marked and drops out here.
        if (nx < b.x1 || ny < b.y1 || nx > b.x2 || ny > b.y2 || mark(nx, ny)) continue;
        if (s.At(nx, ny) != 15) continue;
        mark(nx, ny) = 1;
        todo.emplace_back(nx, ny);
      }
  }
  // The walk started from one pixel, so it reaches the full number only if the outline is a single
  // piece.
  EXPECT_EQ(reached, pixels.size()) << "the outline has a gap";
}

TEST_F(ScreenTest, CircleExtentsFollowTheAspectRule) {
  struct Case {
    int radius;
    double aspect;
    int rx, ry;
  };
  // From aspect 1 up the radius is the vertical one and the horizontal is divided by the aspect;
  // below 1 the radius is horizontal and the vertical is multiplied. Radius 3 at aspect 4 gives
  // 0.75, rounded to 1, and radius 10 at 0.04 gives 0.4, rounded to 0.
  const Case cases[] = {
      {50, 2, 25, 50},   {200, 0.01, 200, 2},  {10, 0.5, 10, 5}, {10, 1, 10, 10},
      {17, 1, 17, 17},   {1, 1, 1, 1},         {3, 4, 1, 3},     {25, 0.03, 25, 1},
      {10, 0.04, 10, 0}, {100, 0.001, 100, 0}, {5, 100, 0, 5},   {0, 1, 0, 0},
      {0, 0.5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "radius " << c.radius << " aspect " << c.aspect);
    s.ClearScreen();
    s.DrawCircle(320, 240, c.radius, 15, c.aspect);
    ExpectGoodOutline(s, 320, 240, c.rx, c.ry);
    if (c.ry == 0) {
      EXPECT_EQ(Count(15), 2 * c.rx + 1) << "a plain horizontal line";
    }
  }
}

TEST_F(ScreenTest, CircleOutlinesAreClosedAtEveryRadiusAndAspect) {
  for (double aspect : {0.05, 0.2, 0.5, 0.7, 1.0, 1.3, 2.0, 3.0, 8.0}) {
    for (int radius = 1; radius <= 60; ++radius) {
      SCOPED_TRACE(testing::Message() << "radius " << radius << " aspect " << aspect);
      // The expected extents come from the rule itself: radius 7 at aspect 2 gives rx 3.5, rounded
      // to 4, and ry 7.
      const int rx = aspect >= 1 ? RoundHalfUp(radius / aspect) : radius;
      const int ry = aspect >= 1 ? radius : RoundHalfUp(radius * aspect);
      s.ClearScreen();
      s.DrawCircle(320, 240, radius, 15, aspect);
      ExpectGoodOutline(s, 320, 240, rx, ry);
      // In very flat or narrow shapes the outline can cover the centre, which leaves no inside to
      // start a fill from.
      if (rx >= 1 && ry >= 1 && s.At(320, 240) == 0) {
        // A fill from inside stays inside: no 4-connected leak.
        s.Paint(320, 240, 15);
        EXPECT_EQ(s.At(0, 0), kBlack);
        // The fill has the outline's own colour, so a leak to the right would widen the bounds.
        EXPECT_EQ(BoundsOf(s, 15).x2, 320 + rx);
      }
      // A failed ASSERT in the helper leaves only the helper. Without this return one broken rule
      // could be reported for up to 540 combinations.
      if (HasFailure()) return;
    }
  }
}

// ---------------------------------------------------------------- paint

// The plain definition: every pixel 4-connected to the start through pixels
// not of the fill colour gets the fill colour.
void ReferenceFill(std::vector<uint8_t>& px, int height, int x, int y, uint8_t c) {
  // A start off the screen, or already on the fill colour, changes nothing.
  if (x < 0 || y < 0 || x >= 640 || y >= height || px[y * 640 + x] == c) return;
  std::vector<std::pair<int, int>> todo{{x, y}};
  // The fill colour doubles as the visited mark: a pixel is coloured as it is listed, so it is
  // never listed again and the loop ends.
  px[y * 640 + x] = c;
  while (!todo.empty()) {
    auto [px0, py0] = todo.back();
    todo.pop_back();
    const std::pair<int, int> next[] = {
        {px0 - 1, py0}, {px0 + 1, py0}, {px0, py0 - 1}, {px0, py0 + 1}};
    for (auto [nx, ny] : next) {
      if (nx < 0 || ny < 0 || nx >= 640 || ny >= height || px[ny * 640 + nx] == c) continue;
      px[ny * 640 + nx] = c;
      todo.emplace_back(nx, ny);
    }
  }
}

TEST_F(ScreenTest, PaintMatchesThePlainDefinitionOnBusyScenes) {
  // The fixed seed repeats the same number sequence on each run.
  uint32_t seed = 12345;
  auto next = [&](int n) {
    // The multiplication wraps in 32 bits by design. The low bits of such a generator repeat after
    // short periods, so the lowest eight are dropped before the remainder is taken; n must be
    // positive.
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
  };
  for (int scene = 0; scene < 8; ++scene) {
    // Scenes 0, 3 and 6 run with 400 rows and the others with 480, so the fill meets both lower
    // edges.
    s.SetMode(scene % 3 == 0 ? 0 : 12);
    for (int k = 0; k < 40; ++k) {
      const int colour = next(4) + 1;  // a few colours, so borders of others abound
      switch (next(3)) {
        case 0:
          // x runs from -30 to 669 and y from -20 to 499, so some lines are clipped at the edges.
          s.DrawLine(next(700) - 30, next(520) - 20, next(700) - 30, next(520) - 20, colour);
          break;
        case 1:
          s.DrawCircle(next(640), next(480), next(120), colour, 0.2 + next(30) / 10.0);
          break;
        default:
          s.DrawLine(next(640), next(480), next(640), next(480), colour, LineStyle::kBox);
      }
    }
    for (int k = 0; k < 4; ++k) {
      // Colours 0 to 4: 0 fills with the background colour, and the others also occur in the scene
      // and act as borders.
      const int x = next(640), y = next(s.Height()), colour = next(5);
      // Taken from the screen just before the fill, so each of the four paints is checked on top
      // of the ones before it.
      std::vector<uint8_t> expected = Snapshot();
      ReferenceFill(expected, s.Height(), x, y, static_cast<uint8_t>(colour));
      s.Paint(x, y, colour);
      ASSERT_EQ(Snapshot(), expected) << "scene " << scene << " paint " << k;
    }
  }
}

TEST_F(ScreenTest, PaintGoesThroughOtherColoursAndAroundHoles) {
  s.DrawLine(100, 100, 300, 200, 15, LineStyle::kBox);  // the border
  s.DrawLine(120, 120, 160, 160, 4, LineStyle::kBox);   // a red box: no border
  s.DrawLine(200, 120, 240, 160, 15, LineStyle::kBox);  // a hole of the fill colour
  s.DrawLine(110, 190, 190, 105, 2);                    // a green line across
  s.Paint(101, 101, 15);
  EXPECT_EQ(s.At(140, 140), kWhite);  // inside the red box, reached through it
  EXPECT_EQ(s.At(120, 120), kWhite);  // the red box itself
  EXPECT_EQ(s.At(200, 180), kWhite);  // beyond the green line
  EXPECT_EQ(s.At(220, 140), kBlack);  // the hole stays
  EXPECT_EQ(s.At(99, 150), kBlack);   // outside the border
  EXPECT_EQ(s.At(301, 150), kBlack);
  // The outer box covers 201 * 101 pixels, borders included. Only the inside of the small white
  // box stays unfilled, columns 201 to 239 by rows 121 to 159, which is 39 * 39.
  EXPECT_EQ(Count(15), 201 * 101 - 39 * 39);
}

TEST_F(ScreenTest, PaintOnItsOwnColourChangesNothing) {
  s.DrawLine(0, 190, 639, 286, 1, LineStyle::kFilledBox);
  s.Paint(0, 180, 1);  // the sky, down to the lane band
  EXPECT_EQ(BoundsOf(s, 1).y1, 0);
  // The band fills rows 190 to 286 and the paint adds rows 0 to 189 above it, 287 rows together.
  EXPECT_EQ(Count(1), 640 * 287);
  s.PrintText("stays");
  s.DrawCircle(300, 100, 20, 4);
  const std::vector<uint8_t> before = Snapshot();
  s.Paint(0, 180, 1);  // starts on colour 1: the text and circle remain
  // 17 counts as colour 1, so the test for the start pixel must compare the reduced colour.
  s.Paint(0, 180, 17);
  EXPECT_EQ(Snapshot(), before);
}

// ---------------------------------------------------------------- text

TEST_F(ScreenTest, FontGlyphsArePrintedAsOpaqueCells) {
  // The font holds 16 bytes per glyph, one for each row from the top.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(kFont8x16[219 * 16 + i], 0xFF) << "glyph 219 row " << i;
  // A red ground shows that the unlit pixels of a cell are written black and not left alone.
  s.DrawLine(0, 0, 639, 479, 4, LineStyle::kFilledBox);
  s.Locate(3, 5);
  s.SetColor(14);
  s.PrintText("A ");
  // Rows and columns count from 1 and cells are 8 by 16 pixels, so row 3, column 5 starts at pixel
  // 32,32.
  const int x0 = 4 * 8, y0 = 2 * 16;
  for (int row = 0; row < 16; ++row)
    for (int bit = 0; bit < 8; ++bit) {
      // The highest bit of a font byte is the leftmost pixel.
      const bool on = kFont8x16['A' * 16 + row] & (0x80 >> bit);
      ASSERT_EQ(s.At(x0 + bit, y0 + row), on ? 14 : 0) << row << "," << bit;
      ASSERT_EQ(s.At(x0 + 8 + bit, y0 + row), kBlack) << "a blank erases";
    }
  EXPECT_EQ(s.At(x0 - 1, y0), 4);
  EXPECT_EQ(s.At(x0 + 16, y0), 4);
  EXPECT_EQ(s.CursorColumn(), 7);
  EXPECT_EQ(s.CharAt(3, 5), 'A');
  // Cells before the text read as blanks, while the printed blank after the A is trimmed from the
  // end.
  EXPECT_EQ(s.RowText(3), "    A");
}

TEST_F(ScreenTest, TextWrapsPastColumnEightyAndAFullRowTakesOneNewLine) {
  s.Locate(3, 79);
  s.PrintText("xyz");
  EXPECT_EQ(s.CharAt(3, 79), 'x');
  EXPECT_EQ(s.CharAt(3, 80), 'y');
  EXPECT_EQ(s.CharAt(4, 1), 'z');
  EXPECT_EQ(s.CursorRow(), 4);
  EXPECT_EQ(s.CursorColumn(), 2);

  s.Locate(6, 1);
  s.PrintText(std::string(80, '#'));
  s.NewLine();
  s.PrintText("next");
  // Filling column 80 must not already take the cursor on to row 7 for good: the following NewLine
  // would then end in row 8 and leave an empty line.
  EXPECT_EQ(s.RowText(7), "next");
}

TEST_F(ScreenTest, PrintingPastTheLastRowScrollsUpOneRow) {
  for (int mode : {12, 0}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    s.SetMode(mode);
    const int rows = s.Rows();
    s.PrintText("top");
    s.Locate(rows, 1);
    s.PrintText("bottom");
    // Taken with the text already on the last row and nothing scrolled yet, so the move by one row
    // can be compared exactly.
    const std::vector<uint8_t> before = Snapshot();
    s.NewLine();
    EXPECT_EQ(s.CursorRow(), rows);
    EXPECT_EQ(s.RowText(rows - 1), "bottom");
    EXPECT_EQ(s.RowText(rows), "");
    // The word on the first row has left the screen, and the blank second row has taken its place.
    EXPECT_EQ(s.RowText(1), "");
    const std::vector<uint8_t> after = Snapshot();
    // One text row is 16 pixel rows of 640 bytes.
    const size_t shift = 16 * 640;
    EXPECT_TRUE(std::equal(after.begin(), after.end() - shift, before.begin() + shift));
    EXPECT_TRUE(std::all_of(after.end() - shift, after.end(), [](uint8_t p) { return p == 0; }));

    // Writing past column 80 of the last row scrolls too.
    s.Locate(rows, 78);
    s.PrintText("abcd");
    // Columns 78 to 80 take abc. The d needs a new row, which scrolls the picture and puts it
    // alone on the last one.
    EXPECT_EQ(s.RowText(rows - 1), std::string(77, ' ') + "abc");
    EXPECT_EQ(s.RowText(rows), "d");
    EXPECT_EQ(s.RowText(rows - 2), "bottom");
  }
}

TEST_F(ScreenTest, ModeZeroBackgroundOnlyUnderPrintedCharacters) {
  s.SetMode(0);
  s.SetWidth(80);
  s.ClearScreen();
  s.SetColor(kYellow, kBlue);
  s.PrintText("Hi");
  s.NewLine();
  EXPECT_EQ(s.Height(), 400);
  // Two cells of 8 by 16 pixels end at column 15 and row 15; the rest of the line and the new line
  // get no blue.
  EXPECT_EQ(BoundsOf(s, 1).x2, 15);
  EXPECT_EQ(BoundsOf(s, 1).y2, 15);
  // Each cell has 128 pixels, and each pixel is either letter or background.
  EXPECT_EQ(Count(1) + Count(14), 2 * 128);
  EXPECT_EQ(Count(0), 640 * 400 - 2 * 128);
  EXPECT_EQ(s.CursorRow(), 2);

  // In graphics mode text cells are always on black.
  s.SetMode(12);
  s.SetColor(kYellow, kBlue);
  s.PrintText("Hi");
  EXPECT_EQ(Count(1), 0);
  EXPECT_GT(Count(14), 0);
}

TEST_F(ScreenTest, LocateKeepsAnOmittedCoordinateAndRefusesOffTheGrid) {
  s.Locate(5, 7);
  s.Locate(std::nullopt, 20);
  EXPECT_EQ(s.CursorRow(), 5);
  EXPECT_EQ(s.CursorColumn(), 20);
  s.Locate(9, std::nullopt, true);
  EXPECT_EQ(s.CursorRow(), 9);
  EXPECT_EQ(s.CursorColumn(), 20);
  s.Locate(30, 80);
  // One step past each limit of the 30 by 80 grid, whose last cell was accepted just above.
  for (auto [row, column] : {std::pair{0, 1}, {31, 1}, {1, 0}, {1, 81}, {-5, -5}})
    EXPECT_THROW(s.Locate(row, column), RuntimeError) << row << "," << column;
  // A refused call leaves the cursor where it was.
  EXPECT_EQ(s.CursorRow(), 30);
  s.SetMode(0);
  // The lower limit follows the mode, which has 25 rows here.
  EXPECT_THROW(s.Locate(26, 1), RuntimeError);
  s.Locate(25, 1);
}

TEST_F(ScreenTest, SetModeClearsAndHomesAndOnlyKnownModesAndWidthsExist) {
  s.Locate(10, 10);
  s.PrintText("x");
  s.DrawLine(0, 0, 5, 5, 3);
  // Choosing the mode already in force still clears the screen and sends the cursor home.
  s.SetMode(12);
  EXPECT_EQ(Count(0), 640 * 480);
  EXPECT_EQ(s.CursorRow(), 1);
  EXPECT_EQ(s.CursorColumn(), 1);
  // A cleared cell holds character 0, not a blank.
  EXPECT_EQ(s.CharAt(10, 10), 0);
  EXPECT_THROW(s.SetMode(13), RuntimeError);
  EXPECT_THROW(s.SetWidth(40), RuntimeError);
  s.SetWidth(80);
  EXPECT_EQ(s.Mode(), 12);
}

TEST_F(ScreenTest, EveryChangingCallBumpsTheRevision) {
  // Calls that move only the cursor or set only colours count as changes too. The test asks for a
  // larger number, not for a step of exactly one.
  const std::vector<std::function<void(Screen&)>> calls = {
      [](Screen& t) { t.SetMode(12); },
      [](Screen& t) { t.ClearScreen(); },
      [](Screen& t) { t.Locate(2, 2); },
      [](Screen& t) { t.SetColor(3, 1); },
      [](Screen& t) { t.PrintText("a"); },
      [](Screen& t) { t.NewLine(); },
      [](Screen& t) { t.DrawLine(1, 1, 5, 5, 4); },
      [](Screen& t) { t.DrawCircle(50, 50, 5, 4); },
      [](Screen& t) { t.Paint(3, 3, 9); },
      [](Screen& t) { t.DrawTurtle("R5"); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    const uint64_t before = s.Revision();
    calls[i](s);
    EXPECT_GT(s.Revision(), before) << "call " << i;
  }
}

// ---------------------------------------------------------------- snapshots

// Blocks packed for a snapshot kept long, whose runs and stretches sit at
// the edges of the packing: runs of
// 2, 3, 130 and 131 (the longest run and one more), a whole block with no
// two neighbours alike (stretches of 128 bytes, the longest, and a rest),
// short runs between single bytes, a run that ends the block, random bytes.
TEST(PixelBlocks, EveryKindOfBlockUnpacksAsItWasKept) {
  using Block = std::vector<uint8_t>;
  // Repeats the given run lengths until a block is full. Neighbouring runs get successive colours
  // modulo 16 and so never merge; the final run may be cut short at the block's end.
  const auto runs = [](std::initializer_list<int> lengths) {
    Block b;
    uint8_t c = 1;
    while (b.size() < PixelBlocks::kBlockBytes)
      for (int n : lengths) b.insert(b.end(), static_cast<size_t>(n), c++ & 15);
    b.resize(PixelBlocks::kBlockBytes);
    return b;
  };
  Block random(PixelBlocks::kBlockBytes);
  uint32_t lcg = 12345;
  // The top four bits of each number, giving a colour from 0 to 15.
  for (uint8_t& p : random) p = static_cast<uint8_t>((lcg = lcg * 1103515245 + 12345) >> 28);
  Block endsInRun(PixelBlocks::kBlockBytes, 7);
  endsInRun[0] = 2;
  const std::vector<Block> blocks = {Block(PixelBlocks::kBlockBytes, 0),
                                     Block(PixelBlocks::kBlockBytes, 15),
                                     runs({2}),
                                     runs({3}),
                                     runs({130}),
                                     runs({131}),
                                     runs({132, 1, 2}),
                                     runs({1, 1, 1, 1, 3}),
                                     runs({1}),
                                     endsInRun,
                                     random};
  for (size_t i = 0; i < blocks.size(); ++i) {
    PixelBlocks kept;
    kept.Keep(5, blocks[i].data());
    // This copy is made before packing and keeps the block in its unpacked form for the sharing
    // check below.
    const PixelBlocks unpacked = kept;
    kept.Pack();
    // 99 occurs in none of the blocks, so a byte that Unpack leaves out shows up.
    Block out(PixelBlocks::kBlockBytes, 99);
    kept.Unpack(5, out.data());
    EXPECT_EQ(out, blocks[i]) << "block " << i;
    kept.Keep(5, blocks[i].data());
    // Keeping the same bytes after packing must lead back to the block the copy holds, not to a
    // second one with equal contents.
    EXPECT_TRUE(kept.Shares(5, unpacked)) << "block " << i << " kept again";
  }
}

// After each drawing call, restoring the screen saved before it puts back
// every pixel, and restoring the one saved after it (here or in a fresh
// screen) brings the drawing back: a call that left its rows unmarked would
// be lost from the save after it.
TEST_F(ScreenTest, RestoringPutsBackWhatEveryDrawingCallChanged) {
  const std::vector<std::function<void(Screen&)>> calls = {
      [](Screen& t) { t.DrawLine(3, 7, 600, 300, 4); },
      [](Screen& t) { t.DrawLine(0, 100, 639, 479, 2, LineStyle::kFilledBox); },
      [](Screen& t) { t.DrawLine(10, 20, 200, 21, 14, LineStyle::kFilledBox); },
      [](Screen& t) { t.DrawLine(10, 5, 500, 470, 9, LineStyle::kBox); },
      [](Screen& t) { t.DrawCircle(320, 240, 100, 12, 2.0); },
      [](Screen& t) { t.DrawCircle(-10, 475, 30, 5); },
      [](Screen& t) { t.Paint(0, 0, 6); },
      [](Screen& t) { t.PrintText("text over the picture"); },
      [](Screen& t) {
        t.Locate(30, 1);
        t.PrintText("scrolls");
        t.NewLine();
      },
      [](Screen& t) { t.DrawTurtle("BM100,100 C3 R50 D50 L50 U50"); },
      [](Screen& t) { t.ClearScreen(); },
      [](Screen& t) { t.SetMode(0); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    Screen t;
    // A coloured ground with a circle and text, so that a row restored wrongly cannot pass by
    // being black.
    t.DrawLine(0, 0, 639, 479, 1, LineStyle::kFilledBox);
    t.DrawCircle(300, 200, 80, 14);
    t.Locate(10, 10);
    t.PrintText("before");
    const ScreenData before = t.Data();
    // Copies the full buffer up to kMaxHeight and not just the visible rows, because one of the
    // calls changes to the mode with fewer rows.
    const std::vector<uint8_t> drawn(t.Pixels(), t.Pixels() + Screen::kWidth * Screen::kMaxHeight);
    calls[i](t);
    const std::vector<uint8_t> after(t.Pixels(), t.Pixels() + Screen::kWidth * Screen::kMaxHeight);
    // Has to be saved before the first Restore, which overwrites the drawing.
    const ScreenData saved = t.Data();
    t.Restore(before);
    EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), t.Pixels())) << "call " << i << " undone";
    t.Restore(saved);
    EXPECT_TRUE(std::equal(after.begin(), after.end(), t.Pixels())) << "call " << i << " redone";
    // This screen shares no history with the other, so the saved data must be complete in itself.
    Screen fresh;
    fresh.Restore(saved);
    EXPECT_TRUE(std::equal(after.begin(), after.end(), fresh.Pixels())) << "call " << i;
  }
}

// What a snapshot costs rests on this: blocks drawing did not change, or
// drew over with what they held, are the very blocks of the last save.
TEST_F(ScreenTest, ASaveSharesTheBlocksThatHoldWhatTheyHeld) {
  s.DrawLine(0, 0, 639, 479, 1, LineStyle::kFilledBox);
  s.DrawLine(5, 100, 300, 140, 14);
  const ScreenData first = s.Data();
  s.DrawLine(5, 100, 300, 140, 14);  // the same line again
  s.DrawLine(0, 300, 10, 300, 4);    // block 300 / 8 only
  const ScreenData second = s.Data();
  // Only block 37, rows 296 to 303, may differ. The repeated line touched rows 100 to 140 but left
  // the same bytes there, so those blocks must still be shared.
  for (int b = 0; b < PixelBlocks::kBlocks; ++b)
    EXPECT_EQ(second.pixels_.Shares(b, first.pixels_), b != 300 / PixelBlocks::kBlockRows)
        << "block " << b;
}

}  // namespace
}  // namespace vx
