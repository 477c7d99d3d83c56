/*
 * Drives the instructions, credits and quit screens through a GameHarness, whose fake io supplies
 * keystrokes and logs events while its screen keeps what was drawn. Keys, or a limit on empty
 * reads, must be set before the call, because each screen holds on until it gets a key. The text
 * rows and the used-up key are checked afterwards. The quit screen leaves by an exception instead
 * of returning.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game.h"
#include "tests/support/game_harness.h"

namespace vx {
namespace {

// Both ends are included, so rows 1 to 15 give fifteen strings.
std::vector<std::string> Rows(const Screen& s, int from, int to) {
  std::vector<std::string> rows;
  for (int r = from; r <= to; ++r) rows.push_back(s.RowText(r));
  return rows;
}

TEST(InfoScreensTest, InstructionsText) {
  GameHarness h;
  // Text left over from before makes the exact row comparison fail unless the screen starts
  // afresh.
  h.screen.PrintText("old text");
  h.Feed({std::string("\0H", 2)});  // any key ends it, a cursor key too
  h.game.InstructionsScreen();
  EXPECT_EQ(Rows(h.screen, 1, 15),
            (std::vector<std::string>{
                "V E X A R O O N", "", "This is a VERY simplified fighting game for two players.",
                "Controls (make sure Num Lock is on):", "Left player:", "z - kick", "x - punch",
                "a - left", "d - right", "Right player:", "keypad 0 - kick", "keypad . - punch",
                "keypad 4 - left", "keypad 6 - right", ""}));
  EXPECT_EQ(h.io.consumed.size(), 1u);
  EXPECT_EQ(h.Calls("SetColor").size(), 0u);  // the menu's white
}

TEST(InfoScreensTest, CreditsText) {
  GameHarness h;
  h.io.TypeKey("\x1b");  // already waiting: ends it at once
  h.game.CreditsScreen();
  const std::string ruler =
      "THE RULER OF THE UNIVERSE: Morvel :) What? It's my game! I can put that there!";
  // At 78 characters the line still fits one 80-column row, so the credits after it keep their row
  // numbers.
  EXPECT_EQ(ruler.size(), 78u);
  EXPECT_EQ(
      Rows(h.screen, 1, 9),
      (std::vector<std::string>{"Producer: Morvel", "Programmer: Morvel", "Graphics: Morvel",
                                "Designer: Morvel", ruler, "Beta Testing: Morvel, Ulvra, and Dad",
                                "Thanks to Vorlanthep for the keyboard buffer clearing routine",
                                "This game is a Draloq production.", ""}));
  EXPECT_TRUE(h.io.keys.empty());
}

TEST(InfoScreensTest, QuitScreenWaitsForAKeyThenEnds) {
  GameHarness h;
  h.io.emptyReadLimit = 3;
  EXPECT_THROW(h.game.QuitScreen(), KeysExhausted);  // still waiting, not ended
  EXPECT_EQ(h.screen.Mode(), 0);
  EXPECT_EQ(h.screen.RowText(1), "Thank you for playing Draloq Vexaroon!");

  GameHarness g;
  g.io.TypeKey("k");
  try {
    g.game.QuitScreen();
    FAIL();
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.reason, EndReason::kGoodbye);
  }
  EXPECT_EQ(g.io.log.back(), "EndProgram");
  // Blue only behind the line's own 38 characters.
  bool blueInLine = false, blueBeyond = false;
  // The first text row is 16 pixels high and its characters 8 wide, so the line ends at x = 304.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 38 * 8; ++x) blueInLine |= g.screen.At(x, y) == 1;
    for (int x = 38 * 8; x < 640; ++x) blueBeyond |= g.screen.At(x, y) != 0;
  }
  EXPECT_TRUE(blueInLine);
  EXPECT_FALSE(blueBeyond);
}

}  // namespace
}  // namespace vx
