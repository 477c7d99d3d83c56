/*
 * Checks the turtle drawing language at three depths. A TurtleProgram run on a bare TurtlePen
 * hands its strokes to a callback, so geometry can be compared without pixels. Screen::DrawTurtle
 * is then judged by the pen it leaves behind and the pixels it sets, and TurtleCache by how many
 * strings it has had to read. Pen position and colour live on between calls on one Screen, so the
 * steps within a test depend on their order, while each test starts with a Screen or pen of its
 * own.
 */
#include "platform/turtle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/colours.h"
#include "platform/errors.h"
#include "platform/screen.h"

namespace vx {
namespace {

// The heights must be compared first: the length given to memcmp comes from `a` alone.
bool SamePixels(const Screen& a, const Screen& b) {
  return a.Height() == b.Height() &&
         std::memcmp(a.Pixels(), b.Pixels(), size_t{Screen::kWidth} * a.Height()) == 0;
}

// Sees only colours other than 0, so a test that relies on it must draw in a nonzero colour.
bool Blank(const Screen& s) {
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < Screen::kWidth; ++x)
      if (s.At(x, y) != 0) return false;
  return true;
}

// Equality covers direction too: the same line drawn from its other end is a different stroke.
struct Stroke {
  int64_t x1, y1, x2, y2;
  int colour;
  bool operator==(const Stroke&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Stroke's namespace;
// without it a failed comparison would show raw bytes.
void PrintTo(const Stroke& s, std::ostream* os) {
  *os << "(" << s.x1 << "," << s.y1 << ")-(" << s.x2 << "," << s.y2 << ") c" << s.colour;
}

// Runs `commands` on `pen`, returning the strokes drawn; the message of the
// error it ends with, if any, goes to `error`.
std::vector<Stroke> Strokes(std::string_view commands, TurtlePen& pen,
                            std::string* error = nullptr) {
  // Declared outside the try so that strokes drawn before an error are still returned.
  std::vector<Stroke> strokes;
  try {
    TurtleProgram(commands).Run(pen, [&](int64_t x1, int64_t y1, int64_t x2, int64_t y2, int c) {
      strokes.push_back({x1, y1, x2, y2, c});
    });
  } catch (const RuntimeError& e) {
    // A caller that passes no `error` expects none, so the exception goes on and fails the test.
    if (!error) throw;
    *error = e.what();
  }
  return strokes;
}

TEST(Turtle, FighterPlacementMovesThePenWithoutDrawing) {
  Screen s;
  s.DrawTurtle(std::string("BM") + " 25" + ",210 C15");
  EXPECT_EQ(s.PenX(), 25);
  EXPECT_EQ(s.PenY(), 210);
  EXPECT_EQ(s.PenColour(), 15);
  EXPECT_TRUE(Blank(s));
}

// Each command from the pen at (100, 100) in colour 4: where the pen ends and
// which stroke, if any, it draws.
TEST(Turtle, EachCommandMovesAndDrawsAsTheLanguageSays) {
  struct Case {
    const char* commands;
    int endX, endY;  // the pen afterwards
    bool draws;      // a stroke from (100,100) to (toX,toY)
    int toX, toY;
  };
  // A sign before x makes both coordinates of M relative: "M-3,35" ends at 100-3, 100+35 =
  // (97,135). A sign before y alone is just a negative number, so "M10,-20" ends at (10,-20). A
  // negative distance reverses the direction, and a distance of 0 still yields a stroke, of one
  // point.
  const Case cases[] = {
      {"U5", 100, 95, true, 100, 95},
      {"D5", 100, 105, true, 100, 105},
      {"L5", 95, 100, true, 95, 100},
      {"R5", 105, 100, true, 105, 100},
      {"E5", 105, 95, true, 105, 95},
      {"F5", 105, 105, true, 105, 105},
      {"G5", 95, 105, true, 95, 105},
      {"H5", 95, 95, true, 95, 95},
      {"U", 100, 99, true, 100, 99},
      {"r", 101, 100, true, 101, 100},
      {"u 7", 100, 93, true, 100, 93},
      {"D ; 3", 100, 103, true, 100, 103},
      {"U-5", 100, 105, true, 100, 105},
      {"M 120 , 130", 120, 130, true, 120, 130},
      {"m120,130", 120, 130, true, 120, 130},
      {"M+10,-20", 110, 80, true, 110, 80},
      {"M-3,35", 97, 135, true, 97, 135},
      {"M- 3,35", 97, 135, true, 97, 135},
      {"M10,-20", 10, -20, true, 10, -20},
      {"BU5", 100, 95, false, 0, 0},
      {"B M 7,8", 7, 8, false, 0, 0},
      {"BC9R5", 105, 100, false, 0, 0},  // B waits for the move
      {"NU5", 100, 100, true, 100, 95},
      {"NM+10,10", 100, 100, true, 110, 110},
      {"BNR9", 100, 100, false, 0, 0},
      {"U0", 100, 100, true, 100, 100},
      {" ;; ", 100, 100, false, 0, 0},
      {"", 100, 100, false, 0, 0},
      {"NB", 100, 100, false, 0, 0},
      {"C9", 100, 100, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    TurtlePen pen{100, 100, 4};
    const std::vector<Stroke> strokes = Strokes(c.commands, pen);
    EXPECT_EQ(pen.x, c.endX);
    EXPECT_EQ(pen.y, c.endY);
    std::vector<Stroke> expected;
    // Colour 4 fits every row, since the rows that change the colour draw nothing.
    if (c.draws) expected.push_back({100, 100, c.toX, c.toY, 4});
    EXPECT_EQ(strokes, expected);
  }
}

TEST(Turtle, AStrokeIsTheScreensLine) {
  Screen s, expected;
  // A slope of 17 in 30 makes the rounding of each pixel count, which a straight or diagonal line
  // would not.
  s.DrawTurtle("BM100,100 C4 M130,117");
  expected.DrawLine(100, 100, 130, 117, 4);
  EXPECT_TRUE(SamePixels(s, expected));
}

TEST(Turtle, PenAndColourCarryFromOneCallToTheNext) {
  Screen s;
  s.DrawTurtle("BM100,100");
  s.DrawTurtle("C20");  // colours count modulo 16
  EXPECT_EQ(s.PenColour(), 4);
  s.DrawTurtle("R10");
  s.DrawTurtle("D10");
  EXPECT_EQ(s.At(105, 100), 4);
  EXPECT_EQ(s.At(110, 105), 4);
  EXPECT_EQ(s.PenX(), 110);
  EXPECT_EQ(s.PenY(), 110);
  // -1 wraps to 15, white. The pixel at (109,110) lies on neither earlier stroke, so its colour
  // can only come from this call.
  s.DrawTurtle("C-1 L1");
  EXPECT_EQ(s.At(109, 110), kWhite);
}

TEST(Turtle, FighterStanceDrawsTheFigureFromThePlacement) {
  Screen s;
  s.DrawTurtle("BM 25,210 C15");
  // From (25,210) down to (25,235), right to (50,235), up to (50,215) and back because of N, then
  // left again to (25,235).
  s.DrawTurtle("D25 R25 NU20 L25");
  EXPECT_EQ(s.PenX(), 25);
  EXPECT_EQ(s.PenY(), 235);
  s.DrawTurtle("D25 NG25 NF25");
  EXPECT_EQ(s.PenX(), 25);
  EXPECT_EQ(s.PenY(), 260);
  // Ends and corners of the strokes, and (12,273), which is 13 steps along the G leg from
  // (25,260).
  for (auto [x, y] : {std::pair{25, 210},
                      {25, 235},
                      {50, 235},
                      {50, 215},
                      {25, 260},
                      {0, 285},
                      {50, 285},
                      {12, 273}})
    EXPECT_EQ(s.At(x, y), kWhite) << x << "," << y;
  // One pixel beyond the raised arm's end and one above the starting point: the strokes must not
  // overshoot.
  EXPECT_EQ(s.At(50, 214), kBlack);
  EXPECT_EQ(s.At(25, 209), kBlack);
}

TEST(Turtle, ThePenMayLeaveTheScreen) {
  Screen s;
  s.DrawTurtle("BM27,260");
  // A bolt whose start has a minus sign: relative, 235 lower, all off screen.
  s.DrawTurtle("C9 BM-3,235 G10H10G10H10G10H10");
  // Each G10H10 pair goes 20 left and comes back to the same height, so three pairs take x from 24
  // to -36 and leave y at 495.
  EXPECT_EQ(s.PenX(), 24 - 60);
  EXPECT_EQ(s.PenY(), 495);
  EXPECT_TRUE(Blank(s));
  // Colour 9 is still set from the call before; the line runs from (-5000,-5000) to (5000,5000),
  // through (100,100).
  s.DrawTurtle("BM0,0 BM-5000,-5000 M+10000,10000");  // crosses the screen diagonally
  EXPECT_EQ(s.At(100, 100), 9);
  s.DrawTurtle("C2 BM 980,-500 M-1000,1000");  // x + y = 480 throughout
  EXPECT_EQ(s.At(240, 240), 2);
  EXPECT_EQ(s.At(479, 1), 2);
}

TEST(Turtle, UnreadableStringsAreRunTimeErrorsNamingThePosition) {
  struct Case {
    const char* commands;
    size_t position;  // 0-based, of the offending character (or the end)
    const char* what;
  };
  const char* illegal = "Illegal function call";
  const char* number = "Illegal function call (missing number)";
  const char* comma = "Illegal function call (missing comma)";
  const char* large = "Illegal function call (number too large)";
  // Blanks and semicolons are skipped before a complaint, so "BM 25;210" is faulted at the 2 of
  // 210, not at the semicolon. A number too large is reported at its first digit.
  const Case cases[] = {
      {"D25 Q", 4, illegal},       {"X", 0, illegal},
      {"M10", 3, comma},           {"M10,", 4, number},
      {"M,5", 1, number},          {"C", 1, number},
      {"C;", 2, number},           {"BM 25;210", 6, comma},
      {"U-", 2, number},           {"M+,3", 2, number},
      {"U99999999", 1, large},     {"M1,2000000", 3, large},
      {"U1000001", 1, large},      {"TA90", 0, illegal},
      {"D25 R25\x01", 7, illegal}, {"R 99999999999999999999", 2, large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    // Reading a bad string does not throw: the program keeps the error, and drawing raises it.
    const TurtleProgram program(c.commands);
    ASSERT_TRUE(program.Error().has_value());
    EXPECT_EQ(program.Error()->at, c.position);
    EXPECT_STREQ(program.Error()->what, c.what);
    Screen s;
    try {
      s.DrawTurtle(c.commands);
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string(c.what) + " in turtle string " + QuoteAt(c.commands, c.position));
    }
  }
  // The largest number accepted; U1000001 above is one too many.
  EXPECT_FALSE(TurtleProgram("U1000000").Error().has_value());
  Screen s;
  try {
    s.DrawTurtle("D25 Q");
  } catch (const RuntimeError& e) {
    // The message counts positions from 1, so the Q at index 4 is "position 5".
    EXPECT_STREQ(e.what(), "Illegal function call in turtle string \"D25 Q\" at position 5");
  }
}

// Commands take effect one by one: what comes before the error is drawn, and
// the same again when the string comes back from the cache.
TEST(Turtle, AStringThatFailsPartWayHasDrawnItsFirstPart) {
  Screen s;
  for (int time = 1; time <= 2; ++time) {
    SCOPED_TRACE(time);
    EXPECT_THROW(s.DrawTurtle("C4 R5 BM+0,10 Q"), RuntimeError);
    // The pen starts at (320,240), and each round adds 5 across and 10 down before failing at Q.
    // The second round therefore draws from (325,250) to (330,250).
    EXPECT_EQ(s.PenX(), 320 + 5 * time);
    EXPECT_EQ(s.PenY(), 240 + 10 * time);
    EXPECT_EQ(s.PenColour(), 4);
    EXPECT_EQ(s.At(320 + 5 * time, 240 + 10 * (time - 1)), 4);
  }
}

TEST(Turtle, APenDrivenFarAwayIsStoppedWithAnErrorNotAnOverflow) {
  Screen s;
  bool stopped = false;
  // Each move is the longest a string can ask for. About 1000 of them reach the limit near
  // 1,000,000,000, so 3000 only bounds the loop.
  for (int i = 0; i < 3000 && !stopped; ++i) {
    try {
      s.DrawTurtle("BM+1000000,0");
    } catch (const RuntimeError&) {
      stopped = true;
    }
  }
  EXPECT_TRUE(stopped);
  // The failed move leaves the pen where the last good one put it.
  EXPECT_GT(s.PenX(), 900'000'000);
}

// The pen's limit is met while running, before a reading error further on.
TEST(Turtle, APenDrivenTooFarFailsBeforeALaterReadingError) {
  TurtlePen pen{999'999'000, 5, 15};
  std::string error;
  // R999 lands on 999,999,999, still allowed; R2 would pass 1,000,000,000 and fails at index 5,
  // before Q is reached.
  const std::vector<Stroke> strokes = Strokes("R999 R2 Q", pen, &error);
  EXPECT_EQ(error,
            "Overflow (pen too far off the screen) in turtle string " + QuoteAt("R999 R2 Q", 5));
  EXPECT_EQ(strokes.size(), 1u);
  EXPECT_EQ(pen.x, 999'999'999);
  TurtlePen back{-999'999'000, 5, 15};
  Strokes("NL2000", back, &error);  // N does not save a pen from the limit
  EXPECT_EQ(error.rfind("Overflow", 0), 0u) << error;
}

TEST(TurtleCache, AStringIsReadOnceWhileItIsKept) {
  TurtleCache cache;
  for (int i = 0; i < 3; ++i) {
    // N belongs to the step it precedes, so NU20 counts once and the string has four steps.
    EXPECT_EQ(cache.Get("D25 R25 NU20 L25").Steps().size(), 4u);
    EXPECT_EQ(cache.Get("D25 NG25 NF25").Steps().size(), 3u);
  }
  EXPECT_EQ(cache.Reads(), 2u);
}

// More strings than it keeps, and strings too long to keep: every program
// is still the one of its own string.
TEST(TurtleCache, ProgramsStayTrueBeyondItsBounds) {
  TurtleCache cache;
  auto check = [&](const std::string& text) {
    const TurtleProgram& got = cache.Get(text);
    EXPECT_EQ(got.Text(), text);
    ASSERT_EQ(got.Steps().size(), 1u);
    // Each text moves right by its own length, so a program returned for the wrong string shows up
    // here.
    EXPECT_EQ(got.Steps()[0].x, static_cast<int>(text.size()));
  };
  // Needs n of at least 2, or the count of blanks wraps below zero. For 10 it gives R, seven
  // blanks and "10".
  auto numbered = [](size_t n) {
    const std::string digits = std::to_string(n);
    return "R" + std::string(n - 1 - digits.size(), ' ') + digits;  // n characters in all
  };
  const size_t many = TurtleCache::kEntries * 3;
  for (size_t n = 3; n < many; ++n) check(numbered(n));
  const uint64_t reads = cache.Reads();
  // Exactly as many strings as the cache holds. They must also be no longer than kMaxLength, or
  // they would be read again.
  for (size_t n = many - TurtleCache::kEntries; n < many; ++n) check(numbered(n));
  EXPECT_EQ(cache.Reads(), reads);  // the most recent ones were kept
  check(numbered(3));               // read again
  EXPECT_EQ(cache.Reads(), reads + 1);
  // Each length is asked for twice: a kept string costs one read, one too long to keep costs two.
  for (size_t n : {TurtleCache::kMaxLength, TurtleCache::kMaxLength + 1, size_t{1000}}) {
    check(numbered(n));
    check(numbered(n));
  }
  EXPECT_EQ(cache.Reads(), reads + 1 + 1 + 2 + 2);  // only the one at kMaxLength is kept
}

}  // namespace
}  // namespace vx
