#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game.h"
#include "tests/support/game_harness.h"

namespace vx {
namespace {

const std::string kEsc = "\x1b";

class FightLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { h.game.state.arena = kTheVoid; }

  void Place(int left, int right) { h.Place(left, right); }
  // Plays the keys one by one, then Esc.
  std::string Play(std::vector<std::string> keys) {
    keys.push_back(kEsc);
    h.Feed(keys);
    return h.game.FightLoop();
  }

  GameHarness h;
};

struct KeyCase {
  const char* name;
  std::string key;
  int left, right;  // positions before the key
  int leftAfter, rightAfter;
  int leftHealth, rightHealth;  // after the key
};

const KeyCase kKeyCases[] = {
    KeyCase{"a_steps_left", "a", 301, 401, 299, 401, 100, 100},
    KeyCase{"a_at_limit", "a", 25, 401, 25, 401, 100, 100},
    KeyCase{"a_near_limit", "a", 27, 401, 25, 401, 100, 100},
    KeyCase{"d_steps_right", "d", 301, 401, 303, 401, 100, 100},
    KeyCase{"d_at_limit", "d", 609, 401, 609, 401, 100, 100},
    KeyCase{"d_near_limit", "d", 607, 401, 609, 401, 100, 100},
    KeyCase{"four_steps_left", "4", 301, 401, 301, 399, 100, 100},
    KeyCase{"four_at_limit", "4", 301, 25, 301, 25, 100, 100},
    KeyCase{"six_at_start", "6", 25, 615, 25, 615, 100, 100},
    KeyCase{"six_at_613", "6", 25, 613, 25, 613, 100, 100},
    KeyCase{"six_at_609", "6", 25, 609, 25, 609, 100, 100},
    KeyCase{"six_at_607", "6", 25, 607, 25, 609, 100, 100},
    KeyCase{"upper_A", "A", 301, 321, 301, 321, 100, 100},
    KeyCase{"upper_D", "D", 301, 321, 301, 321, 100, 100},
    KeyCase{"upper_X", "X", 301, 321, 301, 321, 100, 100},
    KeyCase{"upper_Z", "Z", 301, 321, 301, 321, 100, 100},
    KeyCase{"keypad_4_numlock_off", std::string("\0K", 2), 301, 321, 301, 321, 100, 100},
    KeyCase{"keypad_del_numlock_off", std::string("\0S", 2), 301, 321, 301, 321, 100, 100},
    KeyCase{"punch_gap_74", "x", 301, 375, 301, 375, 100, 99},
    KeyCase{"punch_gap_76", "x", 301, 377, 301, 377, 100, 100},
    KeyCase{"right_punch_gap_74", ".", 301, 375, 301, 375, 99, 100},
    KeyCase{"right_punch_gap_76", ".", 301, 377, 301, 377, 100, 100},
    KeyCase{"kick_gap_28", "z", 301, 329, 301, 329, 100, 95},
    KeyCase{"kick_gap_30", "z", 301, 331, 301, 331, 100, 100},
    KeyCase{"right_kick_gap_28", "0", 301, 329, 301, 329, 95, 100},
    KeyCase{"right_kick_gap_30", "0", 301, 331, 301, 331, 100, 100},
    KeyCase{"punch_same_spot", "x", 301, 301, 301, 301, 100, 100},
    KeyCase{"right_punch_same_spot", ".", 301, 301, 301, 301, 100, 100},
    KeyCase{"kick_crossed", "z", 311, 301, 311, 301, 100, 100},
    KeyCase{"right_kick_crossed", "0", 311, 301, 311, 301, 100, 100},
    KeyCase{"right_punch_crossed", ".", 303, 301, 303, 301, 100, 100},
};

// Each key on its own, from a fresh fight, then Esc.
TEST(FightLoopKeyTable, OneKey) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.name);
    GameHarness h;
    h.Place(c.left, c.right);
    h.Feed({c.key, kEsc});
    EXPECT_EQ(h.game.FightLoop(), kEsc);
    EXPECT_EQ(h.game.state.leftX, c.leftAfter);
    EXPECT_EQ(h.game.state.rightX, c.rightAfter);
    EXPECT_EQ(h.game.state.leftHealth, c.leftHealth);
    EXPECT_EQ(h.game.state.rightHealth, c.rightHealth);
    // Every key read goes into comboKeys, both characters of a two-character one.
    EXPECT_EQ(h.game.state.comboKeys, c.key + kEsc);
  }
}

TEST_F(FightLoopTest, PassDrawsRightFighterFirstAndAttackPassInOrder) {
  Place(301, 321);
  Play({"x"});
  // Each figure starts by moving the pen to its axis: pass 1 draws the right
  // fighter (321) before the left (301), the attack pass the defender before
  // the attacker, pass 2 again right then left. Where the figures overlap
  // the left one is on top, which no stored picture shows.
  std::vector<int> axes;
  for (const auto& call : h.rec.calls)
    if (call.rfind("DrawTurtle(BM ", 0) == 0) axes.push_back(std::stoi(call.substr(14)));
  EXPECT_EQ(axes, (std::vector<int>{321, 301, 321, 301, 321, 301}));
  // Every pass ends by letting its picture be seen (the blow's, then Esc's).
  EXPECT_EQ(h.io.log, (std::vector<std::string>{"PlayMusic(MF)", "Tone(100,1)", "Tone(50,1)",
                                                "Flush", "ShowPicture", "ShowPicture"}));
}

TEST_F(FightLoopTest, BlowBelowZeroEndsTheFightAfterItsPass) {
  Place(301, 321);
  h.game.state.rightHealth = 3;
  h.Feed({"z"});
  EXPECT_EQ(h.game.FightLoop(), "z");
  EXPECT_EQ(h.game.state.rightHealth, -2);
  EXPECT_EQ(h.game.state.leftHealth, 100);
}

TEST_F(FightLoopTest, EscEndsWithBothHealthsUp) {
  h.Feed({"a", kEsc, "d"});
  EXPECT_EQ(h.game.FightLoop(), kEsc);
  EXPECT_EQ(h.Unfed(), 1u);
  EXPECT_EQ(h.game.state.leftHealth, 100);
  EXPECT_EQ(h.game.state.rightHealth, 100);
}

TEST_F(FightLoopTest, EmptyReadsAreWaitedThrough) {
  h.Feed({"", "", "d", "", kEsc});
  EXPECT_EQ(h.game.FightLoop(), kEsc);
  EXPECT_EQ(h.game.state.leftX, 27);
  EXPECT_EQ(h.game.state.comboKeys, "d" + kEsc);
}

// Keys already waiting, or typed while the blow sounds, are dropped after a
// punch or kick, landed or not; walking drops nothing.
TEST_F(FightLoopTest, AttackPassDropsWaitingKeys) {
  Place(101, 301);  // out of reach: the punch misses
  h.io.Type({"x", "d", "d"});
  h.io.emptyReadLimit = 5;
  EXPECT_THROW(h.game.FightLoop(), KeysExhausted);
  EXPECT_EQ(h.io.flushedKeys, 2);
  EXPECT_EQ(h.game.state.leftX, 101);
  EXPECT_EQ(h.game.state.comboKeys, "x");
}

TEST_F(FightLoopTest, WalkingDropsNothing) {
  h.io.Type({"d", "d", "a", kEsc});
  EXPECT_EQ(h.game.FightLoop(), kEsc);
  EXPECT_EQ(h.game.state.leftX, 27);
  EXPECT_EQ(h.io.flushedKeys, 0);
}

TEST_F(FightLoopTest, KeysTypedDuringTheHitSoundAreLostLaterOnesKept) {
  Place(301, 321);
  h.io.onEvent = [](FakeIo& io, const std::string& e) {
    if (e == "Tone(100,1)") io.TypeKey("d");  // while the blow sounds: dropped
    if (e == "Flush") io.Type({"a", kEsc});   // after the flush: read as usual
  };
  h.io.TypeKey("x");
  EXPECT_EQ(h.game.FightLoop(), kEsc);
  EXPECT_EQ(h.game.state.leftX, 299);
  EXPECT_EQ(h.game.state.rightHealth, 99);
  EXPECT_EQ(h.game.state.comboKeys, "xa" + kEsc);
}

}  // namespace
}  // namespace vx
