#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/game.h"
#include "tests/support/drawing_game.h"
#include "tests/support/null_io.h"
#include "tests/support/recording_screen.h"

namespace vx {
namespace {

constexpr Player kLeft = Player::kLeft, kRight = Player::kRight;

// The stroke tables below pin every pose's pixels; this pins what pixels
// cannot show: "BM 25" and "BM25" put the pen on the same spot.
TEST(DrawFighterCalls, PenCommandHasTheBlankOfTheDecimalText) {
  RecordingScreen screen;
  NullIo io;
  Game game(screen, io);
  game.state.leftX = 25;
  game.DrawFighter(kLeft, Pose::kStance);
  ASSERT_GE(screen.calls.size(), 2u);
  EXPECT_EQ(screen.calls[1], "DrawTurtle(BM 25,210 C15)");
}

TEST(DrawFighterCalls, AnotherPlayerOrPoseDrawsNothing) {
  const std::pair<int16_t, int16_t> invalid[] = {{3, 0}, {0, 0}, {-1, 1}, {1, 3}, {2, -1}, {2, 3}};
  for (auto [player, pose] : invalid) {
    RecordingScreen screen;
    NullIo io;
    Game game(screen, io);
    game.DrawFighter(static_cast<Player>(player), static_cast<Pose>(pose));
    EXPECT_TRUE(screen.calls.empty()) << "player " << player << " pose " << pose;
  }
}

// On the real screen: every pixel of the body and limbs (the head's circle is
// the screen's own business, so rows 190-210 are left out) compared with the
// strokes the figure is made of.
using Pixel = std::pair<int, int>;

void AddStroke(std::set<Pixel>& pixels, int x1, int y1, int x2, int y2) {
  const int dx = (x2 > x1) - (x2 < x1), dy = (y2 > y1) - (y2 < y1);
  for (int x = x1, y = y1;; x += dx, y += dy) {
    if (x >= 0 && x < Screen::kWidth && y > 210) pixels.insert({x, y});
    if (x == x2 && y == y2) break;
  }
}

// The strokes of one pose; `f` is +1 facing right (left fighter), -1 facing left.
std::set<Pixel> ExpectedBody(int x, int f, Pose pose) {
  std::set<Pixel> p;
  if (pose == Pose::kPunch) {
    AddStroke(p, x, 210, x, 260);
    AddStroke(p, x, 230, x + 45 * f, 230);
  } else {
    AddStroke(p, x, 210, x, pose == Pose::kKick ? 285 : 260);
    AddStroke(p, x, 235, x + 25 * f, 235);
    AddStroke(p, x + 25 * f, 235, x + 25 * f, 215);
  }
  if (pose == Pose::kKick) {
    AddStroke(p, x, 260, x + (f > 0 ? 35 : -30), 260);
  } else {
    AddStroke(p, x, 260, x - 25, 285);
    AddStroke(p, x, 260, x + 25, 285);
  }
  return p;
}

std::set<Pixel> DrawnBody(const Screen& screen) {
  std::set<Pixel> p;
  for (int y = 211; y < screen.Height(); ++y)
    for (int x = 0; x < Screen::kWidth; ++x)
      if (screen.At(x, y) != 0) {
        EXPECT_EQ(screen.At(x, y), kWhite) << "at " << x << "," << y;
        p.insert({x, y});
      }
  return p;
}

struct StrokeCase {
  Player player;
  Pose pose;
  int16_t x;
  int penX;  // where the last stroke ends, on row 260
};
void PrintTo(const StrokeCase& c, std::ostream* os) {
  *os << "player " << static_cast<int>(c.player) << " pose " << static_cast<int>(c.pose) << " at x "
      << c.x;
}

class DrawFighterStrokeTable : public ::testing::TestWithParam<StrokeCase>,
                               protected DrawingGame {};

TEST_P(DrawFighterStrokeTable, ExactlyTheStrokesOfThePoseAndPenAtTheirEnd) {
  const StrokeCase& c = GetParam();
  game.state.leftX = game.state.rightX = c.x;
  game.DrawFighter(c.player, c.pose);
  EXPECT_EQ(DrawnBody(screen), ExpectedBody(c.x, c.player == kLeft ? 1 : -1, c.pose));
  EXPECT_EQ(screen.At(c.x, 190), kWhite) << "top of the head";
  EXPECT_EQ(screen.PenX(), c.penX);
  EXPECT_EQ(screen.PenY(), 260);
  EXPECT_EQ(screen.PenColour(), 15);
}

INSTANTIATE_TEST_SUITE_P(DrawFighter, DrawFighterStrokeTable,
                         ::testing::Values(StrokeCase{kLeft, Pose::kStance, 25, 25},
                                           StrokeCase{kLeft, Pose::kPunch, 300, 300},
                                           StrokeCase{kLeft, Pose::kKick, 300, 335},
                                           StrokeCase{kRight, Pose::kStance, 615, 615},
                                           StrokeCase{kRight, Pose::kPunch, 300, 300},
                                           StrokeCase{kRight, Pose::kKick, 300, 270},
                                           StrokeCase{kRight, Pose::kKick, 20, -10}),
                         [](const auto& info) {
                           const StrokeCase& c = info.param;
                           return "Player" + std::to_string(static_cast<int>(c.player)) + "Pose" +
                                  std::to_string(static_cast<int>(c.pose)) + "AtX" +
                                  std::to_string(c.x);
                         });

class DrawFighterStrokes : public ::testing::Test, protected DrawingGame {};

TEST_F(DrawFighterStrokes, StartingPositionsReachTheScreenEdges) {
  game.DrawFighter(kLeft, Pose::kStance);  // leftX 25: the rear leg ends exactly on column 0
  game.DrawFighter(kRight,
                   Pose::kStance);  // rightX 615: its rear leg's last pixel, x 640, is clipped
  EXPECT_EQ(screen.At(0, 285), kWhite);
  EXPECT_EQ(screen.At(1, 284), kWhite);
  EXPECT_EQ(screen.At(639, 284), kWhite);
  EXPECT_EQ(screen.At(639, 285), kBlack);  // (640, 285) did not wrap onto this row or the next
  EXPECT_EQ(screen.At(0, 286), kBlack);
}

TEST_F(DrawFighterStrokes, KickingLegsAre35And30Long) {
  game.state.leftX = 100;
  game.state.rightX = 500;
  game.DrawFighter(kLeft, Pose::kKick);
  game.DrawFighter(kRight, Pose::kKick);
  EXPECT_EQ(screen.At(135, 260), kWhite);
  EXPECT_EQ(screen.At(136, 260), kBlack);
  EXPECT_EQ(screen.At(470, 260), kWhite);
  EXPECT_EQ(screen.At(469, 260), kBlack);
}

TEST_F(DrawFighterStrokes, NothingIsErasedBetweenFigures) {
  game.state.leftX = 100;
  game.DrawFighter(kLeft, Pose::kStance);
  game.state.leftX = 300;
  game.DrawFighter(kLeft, Pose::kPunch);
  EXPECT_EQ(screen.At(75, 285), kWhite);   // first figure's rear leg
  EXPECT_EQ(screen.At(345, 230), kWhite);  // second figure's fist
}

TEST_F(DrawFighterStrokes, InvalidPlayerOrPoseLeavesScreenAndPen) {
  const int penX = screen.PenX(), penY = screen.PenY();
  game.DrawFighter(static_cast<Player>(3), Pose::kStance);
  game.DrawFighter(kLeft, static_cast<Pose>(3));
  for (int y = 0; y < screen.Height(); ++y)
    for (int x = 0; x < Screen::kWidth; ++x) ASSERT_EQ(screen.At(x, y), kBlack);
  EXPECT_EQ(screen.PenX(), penX);
  EXPECT_EQ(screen.PenY(), penY);
}

}  // namespace
}  // namespace vx
