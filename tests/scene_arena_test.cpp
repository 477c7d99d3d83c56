#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/game.h"
#include "tests/support/drawing_game.h"
#include "tests/support/null_io.h"
#include "tests/support/recording_screen.h"

namespace vx {
namespace {

struct Point {
  int x, y, colour;
};

struct ArenaCase {
  int16_t arena;
  int lane;    // colour of the lane band
  int row286;  // the lane's last row is the ground's first
  int ground;  // below row 286, away from arena 3's pad
  int sky;
  std::vector<Point> objects;
};

void PrintTo(const ArenaCase& c, std::ostream* os) {
  *os << "arena " << c.arena;
}

std::vector<uint8_t> Snapshot(const Screen& screen) {
  return {screen.Pixels(), screen.Pixels() + Screen::kWidth * screen.Height()};
}

// Where the pixels of two snapshots differ, as "x,y" (the first few).
std::string Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::string out;
  int count = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && count++ < 8)
      out += " " + std::to_string(i % Screen::kWidth) + "," + std::to_string(i / Screen::kWidth);
  return count ? std::to_string(count) + " pixels differ:" + out : "";
}

class DrawArenaTable : public ::testing::TestWithParam<ArenaCase>, protected DrawingGame {
 protected:
  void SetUp() override {
    game.state.arena = GetParam().arena;
    game.state.laneColor = 7;  // neither of the lane colours
  }
};

TEST_P(DrawArenaTable, BandsAndObjectsOnAClearedScreen) {
  const ArenaCase& c = GetParam();
  EXPECT_EQ(game.DrawArena(), c.lane);
  for (int x = 0; x < Screen::kWidth; ++x) {
    for (int y = 190; y < 286; ++y) ASSERT_EQ(screen.At(x, y), c.lane) << x << "," << y;
    ASSERT_EQ(screen.At(x, 286), c.row286) << x;
    for (int y = 287; y < 480; ++y) {
      const bool onPad = c.arena == 3 && x >= 240 && x <= 400 && y >= 320 && y <= 392;
      if (!onPad) {
        ASSERT_EQ(screen.At(x, y), c.ground) << x << "," << y;
      }
    }
  }
  // The sky away from its objects, from the top corners down to the lane.
  const Point sky[] = {{0, 0, c.sky},     {639, 0, c.sky},   {0, 180, c.sky}, {0, 189, c.sky},
                       {639, 189, c.sky}, {200, 100, c.sky}, {320, 60, c.sky}};
  for (Point p : sky) EXPECT_EQ(screen.At(p.x, p.y), p.colour) << p.x << "," << p.y;
  for (Point p : c.objects) EXPECT_EQ(screen.At(p.x, p.y), p.colour) << p.x << "," << p.y;
}

TEST_P(DrawArenaTable, RedrawChangesNoPixel) {
  game.DrawArena();
  const auto first = Snapshot(screen);
  EXPECT_EQ(game.DrawArena(), GetParam().lane);
  EXPECT_EQ(Differences(first, Snapshot(screen)), "");
}

TEST_P(DrawArenaTable, RedrawRemovesEveryPixelOfTheFighters) {
  game.DrawArena();
  const auto backdrop = Snapshot(screen);
  // Both fighters in every pose, at the edges and in the middle.
  for (int16_t x : {25, 320, 615}) {
    game.state.leftX = x;
    game.state.rightX = static_cast<int16_t>(640 - x);
    for (Pose pose : {Pose::kStance, Pose::kPunch, Pose::kKick}) {
      game.DrawFighter(Player::kLeft, pose);
      game.DrawFighter(Player::kRight, pose);
    }
  }
  ASSERT_NE(Differences(backdrop, Snapshot(screen)), "") << "the fighters drew nothing";
  game.DrawArena();
  EXPECT_EQ(Differences(backdrop, Snapshot(screen)), "");
}

TEST_P(DrawArenaTable, TextInTheSkyStaysThroughRedraws) {
  game.DrawArena();
  screen.Locate(5, 30);
  screen.SetColor(kWhite);
  screen.PrintText("Round 1");
  const auto withText = Snapshot(screen);
  game.DrawArena();
  game.DrawArena();
  EXPECT_EQ(Differences(withText, Snapshot(screen)), "");
  EXPECT_NE(screen.RowText(5).find("Round 1"), std::string::npos);
}

const ArenaCase kArenas[] = {
    {1, 1, 6, 6, 1, {{320, 20, 14}, {320, 0, 14}, {301, 20, 14}, {339, 20, 14}, {342, 20, 1}}},
    {2, 0, 8, 8, 0, {{305, 20, 15}, {330, 20, 0}, {320, 20, 0}, {300, 20, 15}}},
    {3,
     0,
     8,
     8,
     0,
     {{320, 356, 4},  // the oval
      {300, 340, 7},  // the body
      {250, 356, 7},  // the left end
      {275, 327, 7},
      {390, 356, 7},  // the right end
      {274, 350, 0},  // the cross's upright bar
      {266, 356, 0},  // its crossbar
      {365, 340, 1},  // the buttons
      {365, 356, 2},
      {365, 372, 4}}},
    {4, 12, 4, 4, 12, {{320, 20, 14}, {320, 3, 14}, {320, 2, 12}, {338, 20, 12}}},
    {5, 1, 4, 4, 1, {{290, 20, 14}, {350, 20, 14}, {320, 20, 1}, {290, 9, 1}}},
    {6, 0, 4, 4, 0, {{320, 20, 1}, {350, 20, 1}, {290, 20, 1}, {345, 20, 0}, {295, 20, 0}}},
    {7, 0, 0, 0, 0, {{320, 20, 0}, {320, 400, 0}}},
};

INSTANTIATE_TEST_SUITE_P(DrawArena, DrawArenaTable, ::testing::ValuesIn(kArenas));

class DrawArenaScreen : public ::testing::Test, protected DrawingGame {};

TEST_F(DrawArenaScreen, TheVoidIsBlackEverywhere) {
  game.state.arena = kTheVoid;
  game.DrawArena();
  const auto pixels = Snapshot(screen);
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t p) { return p == 0; }));
}

TEST_F(DrawArenaScreen, NightMoonIsACrescent) {
  game.state.arena = kNighttime;
  game.DrawArena();
  // Row 20: the moon's disc spans x 300-340, the shadow's 310-350.
  for (int x = 300; x < 310; ++x) EXPECT_EQ(screen.At(x, 20), kWhite) << x;
  for (int x = 310; x <= 350; ++x) EXPECT_EQ(screen.At(x, 20), kBlack) << x;
  // Nothing of the disc is left inside the shadow circle, on any row.
  for (int y = 0; y <= 40; ++y)
    for (int x = 310; x <= 350; ++x)
      if ((x - 330) * (x - 330) + (y - 20) * (y - 20) < 19 * 19) {
        EXPECT_EQ(screen.At(x, y), kBlack) << x << "," << y;
      }
  for (int x = 341; x <= 351; ++x) EXPECT_EQ(screen.At(x, 20), kBlack) << x;
}

// The two pixel tests: the first call draws the part, a redraw skips exactly
// it. Drawing it again would leave the same pixels, so only the calls show it.
struct SkipCase {
  int16_t arena;
  std::vector<std::string> skipped;
};
// Readable names in test listings instead of the bytes of the case.
void PrintTo(const SkipCase& c, std::ostream* os) {
  *os << "arena " << c.arena;
}

class DrawArenaSkips : public ::testing::TestWithParam<SkipCase> {};

TEST_P(DrawArenaSkips, RedrawLeavesOutOnlyThePartAlreadyThere) {
  Screen real;
  RecordingScreen screen(&real);
  NullIo io;
  Game game(screen, io);
  game.state.arena = GetParam().arena;
  game.DrawArena();
  std::vector<std::string> expected = screen.calls;
  for (const std::string& call : GetParam().skipped) {
    auto it = std::find(expected.begin(), expected.end(), call);
    ASSERT_NE(it, expected.end()) << call << " missing from the first drawing";
    expected.erase(it);
  }
  screen.calls.clear();
  game.DrawArena();
  EXPECT_EQ(screen.calls, expected);
}

INSTANTIATE_TEST_SUITE_P(
    DrawArena, DrawArenaSkips,
    ::testing::Values(SkipCase{2, {"DrawCircle(320,20,20,15,1)", "Paint(320,20,15)"}},
                      SkipCase{3, {"DrawLine(275,336,365,376,7,filledBox)"}}));

TEST(DrawArenaCalls, UnknownArenaDrawsNothingAndKeepsLaneColour) {
  for (int16_t arena : {0, 8, -1}) {
    Screen real;
    RecordingScreen screen(&real);
    NullIo io;
    Game game(screen, io);
    game.state.arena = kDaytime;
    game.DrawArena();
    const auto before = Snapshot(real);
    screen.calls.clear();
    game.state.arena = arena;
    game.state.laneColor = 12;
    EXPECT_EQ(game.DrawArena(), kLightRed) << "arena " << arena;
    EXPECT_TRUE(screen.calls.empty()) << "arena " << arena;
    EXPECT_EQ(Differences(before, Snapshot(real)), "") << "arena " << arena;
    EXPECT_EQ(game.state.laneColor, kLightRed) << "arena " << arena;
  }
}

}  // namespace
}  // namespace vx
