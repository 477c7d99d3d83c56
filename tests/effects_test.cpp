#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/game.h"
#include "tests/support/game_harness.h"

namespace vx {
namespace {

// Sets the generator so that its next value is about `value`.
void NextRandomIs(FakeIo& io, double value) {
  // state' = state * a + 1, so state = (state' - 1) * a^-1 (mod 2^32).
  const uint32_t a = Lcg::kMultiplier;
  uint32_t inverse = 1;
  for (int i = 0; i < 5; ++i) inverse *= 2u - a * inverse;  // Newton on 2-adic integers
  const uint32_t wanted = static_cast<uint32_t>(std::ldexp(value, 32));
  io.random.SetState((wanted - 1u) * inverse);
}

int BurstColour(double draw) {
  return 2 + static_cast<int>(std::floor(15 * draw));
}

TEST(EffectsTest, HitSoundWaitsThenQueuesTwoTones) {
  GameHarness h;
  h.game.HitSound();
  EXPECT_EQ(h.io.log, (std::vector<std::string>{"PlayMusic(MF)", "Tone(100,1)", "Tone(50,1)"}));
}

TEST(EffectsTest, BurstColourIsRedrawnOnlyWhileItEqualsTheLane) {
  struct Case {
    int lane;
    double first;  // the first draw
    int draws;
  };
  // 0.7 gives 12; 0.99 gives 16; 0.01 gives 2.
  const Case cases[] = {{0, 0.01, 1}, {0, 0.99, 1}, {1, 0.01, 1},      {1, 0.5, 1},
                        {12, 0.7, 2}, {12, 0.5, 1}, {16 % 16, 0.99, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lane) + " " + std::to_string(c.first));
    GameHarness h;
    h.game.state.laneColor = static_cast<int16_t>(c.lane);
    h.game.state.leftX = 301;
    NextRandomIs(h.io, c.first);
    FakeIo reference = h.io;
    int expected = BurstColour(reference.Random());
    while (expected == c.lane) expected = BurstColour(reference.Random());
    h.game.KnockoutBurst(Player::kLeft);
    EXPECT_EQ(h.io.randomDraws, c.draws);
    EXPECT_NE(expected, c.lane);
    const auto circles = h.Calls("DrawCircle(");
    ASSERT_EQ(circles.size(), 100u);
    EXPECT_EQ(circles[0], "DrawCircle(301,242,1," + std::to_string(expected) + ",2)");
    EXPECT_EQ(circles[49], "DrawCircle(301,242,50," + std::to_string(expected) + ",2)");
    EXPECT_EQ(circles[50], "DrawCircle(301,242,1," + std::to_string(c.lane) + ",2)");
    EXPECT_EQ(circles[99], "DrawCircle(301,242,50," + std::to_string(c.lane) + ",2)");
  }
}

TEST(EffectsTest, BurstPacesEachEllipseBehindASilentTone) {
  GameHarness h;
  h.game.state.rightX = 401;
  std::vector<size_t> drawnAtTone;
  h.io.onEvent = [&](FakeIo&, const std::string& e) {
    if (e == "Tone(32767,0.1)") drawnAtTone.push_back(h.rec.calls.size());
  };
  h.game.KnockoutBurst(Player::kRight);
  EXPECT_EQ(h.io.log.front(), "PlayMusic(MBO0L32EFGEFDCO3)");
  ASSERT_EQ(drawnAtTone.size(), 100u);
  for (size_t i = 0; i < 100; ++i) EXPECT_EQ(drawnAtTone[i], i);  // tone, then its ellipse
  EXPECT_EQ(h.rec.calls.size(), 100u);
}

TEST(EffectsTest, BurstOfSixteenIsBlackAndTheSecondPassLeavesLaneColourArcs) {
  GameHarness h;
  h.game.state.arena = kMars;  // red lane (12) over a different ground
  h.game.state.leftX = 301;
  h.game.state.laneColor = h.game.DrawArena();
  ASSERT_EQ(h.game.state.laneColor, kLightRed);
  const int ground = h.screen.At(301, 292);
  ASSERT_NE(ground, 12);
  NextRandomIs(h.io, 0.99);  // 16
  h.rec.calls.clear();
  bool sawBlack = false;
  h.io.onEvent = [&](FakeIo&, const std::string&) {
    // After the 50th burst ellipse: its top lies in the lane, drawn black.
    if (h.rec.calls.size() == 50) sawBlack = h.screen.At(301, 192) == 0;
  };
  h.game.KnockoutBurst(Player::kLeft);
  EXPECT_TRUE(sawBlack);
  EXPECT_EQ(h.screen.At(301, 192), kLightRed);
  EXPECT_EQ(h.screen.At(301, 292), kLightRed);  // an arc in the lane colour on the ground
  EXPECT_EQ(h.screen.At(301, 293), ground);
}

TEST(EffectsTest, BurstAtTheRightEdgeIsClipped) {
  GameHarness h;
  h.game.state.rightX = 615;
  h.game.KnockoutBurst(Player::kRight);  // reaches x 640, one column past the screen
  EXPECT_EQ(h.Calls("DrawCircle(").size(), 100u);
}

}  // namespace
}  // namespace vx
