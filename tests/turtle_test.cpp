#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/errors.h"
#include "platform/screen.h"

namespace vx {
namespace {

bool SamePixels(const Screen& a, const Screen& b) {
  return a.Height() == b.Height() &&
         std::memcmp(a.Pixels(), b.Pixels(), size_t{Screen::kWidth} * a.Height()) == 0;
}

bool Blank(const Screen& s) {
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < Screen::kWidth; ++x)
      if (s.At(x, y) != 0) return false;
  return true;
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
// which line, if any, is drawn.
TEST(Turtle, EachCommandMovesAndDrawsAsTheLanguageSays) {
  struct Case {
    const char* commands;
    int endX, endY;  // the pen afterwards
    bool draws;      // a line from (100,100) to (toX,toY)
    int toX, toY;
  };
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
      {"M 120 , 130", 120, 130, true, 120, 130},
      {"m120,130", 120, 130, true, 120, 130},
      {"M+10,-20", 110, 80, true, 110, 80},
      {"M-3,35", 97, 135, true, 97, 135},
      {"M- 3,35", 97, 135, true, 97, 135},
      {"M10,-20", 10, -20, true, 10, -20},
      {"BU5", 100, 95, false, 0, 0},
      {"B M 7,8", 7, 8, false, 0, 0},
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
    Screen s, expected;
    s.DrawTurtle("BM100,100 C4");
    s.DrawTurtle(c.commands);
    EXPECT_EQ(s.PenX(), c.endX);
    EXPECT_EQ(s.PenY(), c.endY);
    if (c.draws) expected.DrawLine(100, 100, c.toX, c.toY, 4);
    EXPECT_TRUE(SamePixels(s, expected));
  }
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
  s.DrawTurtle("C-1 L1");
  EXPECT_EQ(s.At(109, 110), 15);
}

TEST(Turtle, FighterStanceDrawsTheFigureFromThePlacement) {
  Screen s;
  s.DrawTurtle("BM 25,210 C15");
  s.DrawTurtle("D25 R25 NU20 L25");
  EXPECT_EQ(s.PenX(), 25);
  EXPECT_EQ(s.PenY(), 235);
  s.DrawTurtle("D25 NG25 NF25");
  EXPECT_EQ(s.PenX(), 25);
  EXPECT_EQ(s.PenY(), 260);
  for (auto [x, y] : {std::pair{25, 210},
                      {25, 235},
                      {50, 235},
                      {50, 215},
                      {25, 260},
                      {0, 285},
                      {50, 285},
                      {12, 273}})
    EXPECT_EQ(s.At(x, y), 15) << x << "," << y;
  EXPECT_EQ(s.At(50, 214), 0);
  EXPECT_EQ(s.At(25, 209), 0);
}

TEST(Turtle, ThePenMayLeaveTheScreen) {
  Screen s;
  s.DrawTurtle("BM27,260");
  // A bolt whose start has a minus sign: relative, 235 lower, all off screen.
  s.DrawTurtle("C9 BM-3,235 G10H10G10H10G10H10");
  EXPECT_EQ(s.PenX(), 24 - 60);
  EXPECT_EQ(s.PenY(), 495);
  EXPECT_TRUE(Blank(s));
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
  };
  const Case cases[] = {
      {"D25 Q", 4},     {"X", 0},          {"M10", 3},       {"M10,", 4},        {"M,5", 1},
      {"C", 1},         {"C;", 2},         {"BM 25;210", 6}, {"U-", 2},          {"M+,3", 2},
      {"U99999999", 1}, {"M1,2000000", 3}, {"TA90", 0},      {"D25 R25\x01", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    Screen s;
    try {
      s.DrawTurtle(c.commands);
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("Illegal function call", 0), 0u) << message;
      EXPECT_NE(message.find("turtle string " + QuoteAt(c.commands, c.position)), std::string::npos)
          << message;
    }
  }
  Screen s;
  try {
    s.DrawTurtle("D25 Q");
  } catch (const RuntimeError& e) {
    EXPECT_STREQ(e.what(), "Illegal function call in turtle string \"D25 Q\" at position 5");
  }
}

TEST(Turtle, APenDrivenFarAwayIsStoppedWithAnErrorNotAnOverflow) {
  Screen s;
  bool stopped = false;
  for (int i = 0; i < 3000 && !stopped; ++i) {
    try {
      s.DrawTurtle("BM+1000000,0");
    } catch (const RuntimeError&) {
      stopped = true;
    }
  }
  EXPECT_TRUE(stopped);
  EXPECT_GT(s.PenX(), 900'000'000);
}

}  // namespace
}  // namespace vx
