/*
 * Checks how the game centres a line of text, either printed whole or typed letter by letter. Each
 * test drives a new harness, then compares the recorded calls, and mostly the screen and cursor
 * too, with what is expected.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/game.h"
#include "tests/support/game_harness.h"

namespace vx {
namespace {

TEST(CentredTextTest, PrintCenteredColumns) {
  struct Case {
    std::string text;
    int column;
  };
  // The start column is 40 minus half the length, rounded down: 7 letters give 36.5, so 36; 78
  // give 1; none gives 40.
  const Case cases[] = {{"Round 1", 36},           {" FIGHT!", 36}, {std::string(65, 'x'), 7},
                        {std::string(78, 'y'), 1}, {"Draloq", 37},  {"", 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GameHarness h;
    // Column 5 must not matter: only the row is kept.
    h.screen.Locate(7, 5);
    h.game.PrintCentered(c.text);
    EXPECT_EQ(h.rec.calls, (std::vector<std::string>{"Locate(-," + std::to_string(c.column) + ")",
                                                     "PrintText(" + c.text + ")", "NewLine()"}));
    EXPECT_EQ(h.screen.CursorRow(), 8);
    EXPECT_EQ(h.screen.CursorColumn(), 1);
    // RowText leaves off trailing blanks, so on an empty row this substr would throw.
    if (!c.text.empty()) {
      EXPECT_EQ(h.screen.RowText(7).substr(c.column - 1), c.text);
    }
  }
}

TEST(CentredTextTest, TypeCenteredLetterByLetterInRandomColours) {
  GameHarness h;
  h.screen.Locate(12, 1);
  // Copied before the call, so it draws the same random numbers as the game will.
  FakeIo reference = h.io;
  h.game.TypeCentered("Dr aloq");
  std::vector<std::string> expected = {"Locate(-,36)"};
  const std::string text = "Dr aloq";
  for (char c : text) {
    // A draw of 0.5 gives 1 + floor(7.5) = 8; a draw of 0 still gives 1.
    const int colour = 1 + static_cast<int>(std::floor(15 * reference.Random()));
    EXPECT_GE(colour, 1);
    EXPECT_LE(colour, 15);
    expected.push_back("SetColor(" + std::to_string(colour) + ")");
    expected.push_back(std::string("PrintText(") + c + ")");
  }
  EXPECT_EQ(h.rec.calls, expected);
  // The space clicks and draws a colour like any letter.
  EXPECT_EQ(h.io.music, std::vector<std::string>(7, "MFO4C32"));
  EXPECT_EQ(h.io.randomDraws, 7);
  EXPECT_EQ(h.screen.RowText(12).substr(35), "Dr aloq");
  EXPECT_EQ(h.screen.CursorRow(), 12);  // no line end
  EXPECT_EQ(h.screen.CursorColumn(), 43);
}

TEST(CentredTextTest, TypeCenteredEmptyOnlyLocates) {
  GameHarness h;
  h.screen.SetColor(kLightBlue);
  h.game.TypeCentered("");
  EXPECT_EQ(h.rec.calls, (std::vector<std::string>{"Locate(-,40)"}));
  EXPECT_TRUE(h.io.log.empty());
  EXPECT_EQ(h.io.randomDraws, 0);
  EXPECT_EQ(h.screen.Foreground(), 9);
}

// Each click is a foreground note: the letter is on the screen before it.
TEST(CentredTextTest, TypeCenteredClickFollowsEachLetter) {
  GameHarness h;
  std::vector<std::string> seen;
  h.io.onEvent = [&](FakeIo&, const std::string&) { seen.push_back(h.screen.RowText(1)); };
  h.game.TypeCentered("ab");
  ASSERT_EQ(seen.size(), 2u);
  // Two letters start at column 40 - 1 = 39, after 38 blanks.
  EXPECT_EQ(seen[0], std::string(38, ' ') + "a");
  EXPECT_EQ(seen[1], std::string(38, ' ') + "ab");
}

}  // namespace
}  // namespace vx
