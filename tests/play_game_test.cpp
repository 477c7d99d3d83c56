/*
 * Plays whole matches through PlayGame on scripted input and checks the screen, the recorded calls
 * and the game state they leave. Names come from h.io.lines and keys from h.Feed, so a script must
 * hold enough to end its match, either with Escape or with a knockout and a last key. Text that is
 * later overwritten or cleared is read from the h.io.onEvent hook at the moment a given event is
 * logged; the same hook can type keys in the middle of a match.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/game.h"
#include "tests/support/game_harness.h"

namespace vx {
namespace {

const std::string kEsc = "\x1b";

class PlayGameTest : public ::testing::Test {
 protected:
  // Runs before every test on a harness of its own, so no state carries over; a test that needs
  // another arena sets it again before PlayGame.
  void SetUp() override { h.game.state.arena = kDaytime; }
  GameHarness h;
};

TEST_F(PlayGameTest, NameLimitIsTwentyFive) {
  const std::string n25(25, 'L'), n26(26, 'L');
  // The left prompt refuses 26 characters and takes 25; the right prompt refuses 27 and takes
  // "Right". That makes two prompts for each side and two refusals.
  h.io.lines = {n26, n25, n26 + "R", "Right"};
  // "x" ends the " FIGHT!" signal and Escape then abandons the match.
  h.Feed({"x", kEsc});
  EXPECT_EQ(h.game.PlayGame(), MatchOutcome::kAbandoned);
  EXPECT_EQ(h.game.state.leftName, n25);
  EXPECT_EQ(h.game.state.rightName, "Right");
  // A refused name repeats only its own prompt.
  std::vector<std::string> prompts;
  for (const auto& e : h.io.log)
    if (e.rfind("ReadLine", 0) == 0) prompts.push_back(e);
  EXPECT_EQ(prompts, (std::vector<std::string>{
                         "ReadLine(Left player's name: )", "ReadLine(Left player's name: )",
                         "ReadLine(Right player's name: )", "ReadLine(Right player's name: )"}));
  EXPECT_EQ(h.Count(h.rec.calls, "PrintText(Name is too long!)"), 2);
}

TEST_F(PlayGameTest, RoundOneThenFightOnRowFive) {
  h.io.lines = {"Ann", "Bob"};
  std::string atBanner;
  h.io.onEvent = [&](FakeIo&, const std::string& e) {
    // Row 5 has to be read now, because " FIGHT!" later takes the place of "Round 1" there.
    if (e == "PlayMusic(MFO1T255L1DL2EFL1D)") atBanner = h.screen.RowText(5);
  };
  h.Feed({"", "", "q", kEsc});  // " FIGHT!" flashes three times
  h.game.PlayGame();
  // 35 spaces put the text at column 36, counted from 1, which agrees with the Locate(-,36)
  // checked below.
  EXPECT_EQ(atBanner, std::string(35, ' ') + "Round 1");
  EXPECT_EQ(h.screen.RowText(5), std::string(35, ' ') + " FIGHT!");
  EXPECT_EQ(h.Count(h.rec.calls, "PrintText( FIGHT!)"), 3);
  EXPECT_EQ(h.Count(h.io.music, "MBL8AL32G"), 6);
  // Each print of the signal is placed on row 5 and in a colour 1-15.
  const auto& c = h.rec.calls;
  for (size_t i = 0; i < c.size(); ++i) {
    if (c[i] != "PrintText( FIGHT!)") continue;
    // Row, colour and column are set in that order just before each print, hence the fixed
    // distances of 3, 2 and 1 calls.
    EXPECT_EQ(c[i - 1], "Locate(-,36)");
    EXPECT_EQ(c[i - 3], "Locate(5,-)");
    EXPECT_EQ(c[i - 2].rfind("SetColor(", 0), 0u);
  }
  // The colours of the flashing signal must not leak into the text printed after it.
  EXPECT_EQ(h.screen.Foreground(), kWhite);
}

TEST_F(PlayGameTest, KeyEndingTheSignalIsDropped) {
  h.io.lines = {"", ""};
  h.game.state.comboKeys = "";
  h.Feed({"x", kEsc});
  h.game.PlayGame();
  // Only Escape was added to the emptied string; the "x" that ended the signal was not taken as a
  // fighting key.
  EXPECT_EQ(h.game.state.comboKeys, kEsc);
  EXPECT_EQ(h.Count(h.io.log, "Flush"), 0);  // no attack pass
}

TEST_F(PlayGameTest, KnockoutEmptyNameWinsAtColumn37) {
  h.io.lines = {"", "Bob"};
  // The empty entry is a read that finds no key waiting after the fight; "k" is then left for the
  // final wait. Without the empty entry "k" would be dropped with the waiting keys.
  h.Feed(Concat({{"x"}, KnockoutByLeftKeys(), {"", "k"}}));
  EXPECT_EQ(h.game.PlayGame(), MatchOutcome::kKnockout);
  EXPECT_LE(h.game.state.rightHealth, 0);
  EXPECT_EQ(h.Unfed(), 0u);
  // The column centres the line on 80 columns: the six characters of " Wins!" give (80 - 6) / 2 =
  // 37, and a nine-character line gives 35.
  EXPECT_EQ(h.Count(h.rec.calls, "Locate(-,37)"), 1);
  // The winner's line was typed over " FIGHT!", then the screen cleared.
  std::vector<std::string> typed;
  for (size_t i = 0; i + 1 < h.rec.calls.size(); ++i)
    if (h.rec.calls[i] == "Locate(-,37)")
      for (size_t j = i + 1; j < h.rec.calls.size(); ++j)
        if (h.rec.calls[j].rfind("PrintText(", 0) == 0) typed.push_back(h.rec.calls[j]);
  EXPECT_EQ(typed.size(), 6u);  // " Wins!" letter by letter
  EXPECT_EQ(h.rec.calls.back(), "ClearScreen()");
}

TEST_F(PlayGameTest, WinnerLineStandsOnRowFiveBeforeTheFinalKey) {
  h.io.lines = {"Ann", "Bob"};
  std::string row5;
  h.io.onEvent = [&](FakeIo&, const std::string& e) {
    // The final wait is the last moment to read the line, since the screen is cleared after it.
    if (e == "WaitKeys(1)") row5 = h.screen.RowText(5);
  };
  h.Feed(Concat({{"x"}, KnockoutByLeftKeys(), {"", "k"}}));
  h.game.PlayGame();
  // The nine characters cover columns 35 to 43, so nothing of the older text shows at either end.
  EXPECT_EQ(row5, std::string(34, ' ') + "Ann Wins!");  // over " FIGHT!" at 36-42
  EXPECT_EQ(h.Count(h.io.log, "PlayMusic(MBO0L32EFGEFDCO3)"), 1);
}

TEST_F(PlayGameTest, TheBurstPaintsOverInTheLaneColourOfTheMatchArena) {
  h.game.state.arena = kMars;  // Mars: a light red lane; laneColor is still 0
  h.io.lines = {"Ann", "Bob"};
  h.Feed(Concat({{"x"}, KnockoutByLeftKeys(), {"", "k"}}));
  h.game.PlayGame();
  EXPECT_EQ(h.game.state.laneColor, kLightRed);
  const auto circles = h.Calls("DrawCircle(");
  // Also guards the call to back() below, which needs a non-empty list.
  ASSERT_GE(circles.size(), 50u);
  // 615 is the right player's starting place, and 12 is light red, the lane colour set during the
  // match and not the 0 it began with.
  EXPECT_EQ(circles.back(), "DrawCircle(615,242,50,12,2)");  // the last of the second pass
}

TEST_F(PlayGameTest, LeftKnockedOutRightWins) {
  h.io.lines = {"Ann", "Bob"};
  h.Feed(Concat({{"x"}, Repeat("4", 294), Repeat("0", 20), {"", "k"}}));
  EXPECT_EQ(h.game.PlayGame(), MatchOutcome::kKnockout);
  EXPECT_LE(h.game.state.leftHealth, 0);
  EXPECT_EQ(h.Count(h.rec.calls, "Locate(-,35)"), 1);  // "Bob Wins!", 9 characters
}

TEST_F(PlayGameTest, KeysTypedDuringTheBurstEndTheFinalWaitAtOnce) {
  h.io.lines = {"Ann", "Bob"};
  // The script holds no final key; the hook types it when the victory tune starts, before the
  // final wait, which must still find it.
  h.Feed(Concat({{"x"}, KnockoutByLeftKeys(), {""}}));
  h.io.onEvent = [](FakeIo& io, const std::string& e) {
    if (e == "PlayMusic(MBO0L32EFGEFDCO3)") io.TypeKey("k");  // while the burst grows
  };
  h.io.emptyReadLimit = 3;
  EXPECT_EQ(h.game.PlayGame(), MatchOutcome::kKnockout);
  EXPECT_EQ(h.io.consumed.back(), "k");
}

TEST_F(PlayGameTest, KeysWaitingWhenTheFightEndsAreDropped) {
  h.io.lines = {"Ann", "Bob"};
  h.Feed(Concat({{"x"}, KnockoutByLeftKeys()}));
  h.io.onEvent = [this](FakeIo& io, const std::string& e) {
    // Typed just after the knockout blow's flush: still waiting at the end.
    if (e == "Flush" && h.game.state.rightHealth <= 0) io.Type({"a", "b"});
  };
  h.io.emptyReadLimit = 3;
  // Neither key ends the final wait, which is still waiting when the
  // script runs out.
  EXPECT_THROW(h.game.PlayGame(), KeysExhausted);
  EXPECT_LE(h.game.state.rightHealth, 0);
  // "b" was read, so both keys were taken out of the queue, yet the wait below was still entered
  // and not ended by them.
  EXPECT_EQ(h.io.consumed.back(), "b");
  EXPECT_EQ(h.Count(h.io.log, "WaitKeys(1)"), 1);
}

TEST_F(PlayGameTest, StartsEveryMatchAfresh) {
  // Leftovers as an earlier match could leave them, all different from the starting values
  // expected below.
  h.game.state.leftX = 401;
  h.game.state.rightX = 403;
  h.game.state.leftHealth = -3;
  h.game.state.rightHealth = 7;
  h.io.lines = {"Ann", "Bob"};
  h.Feed({"q", kEsc});
  h.game.PlayGame();
  EXPECT_EQ(h.game.state.leftX, 25);
  EXPECT_EQ(h.game.state.rightX, 615);
  EXPECT_EQ(h.game.state.leftHealth, 100);
  EXPECT_EQ(h.game.state.rightHealth, 100);
}

TEST_F(PlayGameTest, ManyAbandonedMatchesReturnAtTheSameDepth) {
  std::vector<uintptr_t> depth;
  for (int i = 0; i < 40; ++i) {
    // Refilled for each match, because the prompts use the names up.
    h.io.lines = {"Ann", "Bob"};
    h.Feed({"q", "a", kEsc});
    h.io.onEvent = [&](FakeIo&, const std::string& e) {
      // The address of a local stands for the stack depth at the left player's prompt. If a match
      // were started from inside the one before it, the address would move from match to match.
      int probe = 0;
      if (e.rfind("ReadLine(Left", 0) == 0) depth.push_back(reinterpret_cast<uintptr_t>(&probe));
    };
    ASSERT_EQ(h.game.PlayGame(), MatchOutcome::kAbandoned);
    EXPECT_EQ(h.Count(h.io.log, "WaitKeys(1)"), 0);
  }
  // One prompt per match, 40 in all; this also makes front() valid.
  ASSERT_EQ(depth.size(), 40u);
  for (uintptr_t d : depth) EXPECT_EQ(d, depth.front());
}

}  // namespace
}  // namespace vx
