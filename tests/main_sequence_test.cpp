/*
 * Tests the start of the program: setting the Num Lock bit, then the whole of Main with different
 * command lines. Main does not return here, so a limit on empty reads stops it in the menu, and
 * the logs show which screens came before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game.h"
#include "tests/support/game_harness.h"

namespace vx {
namespace {

// The bit is 0x20: 0x45 becomes 0x65 with one write, while 0x61 has it already and must cause no
// write.
TEST(MainSequenceTest, NumLockOnChangesOnlyItsBit) {
  struct Case {
    uint8_t before, after;
    int writes;
  };
  const Case cases[] = {{0x00, 0x20, 1}, {0xDF, 0xFF, 1}, {0x45, 0x65, 1},
                        {0x20, 0x20, 0}, {0xFF, 0xFF, 0}, {0x61, 0x61, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.before));
    GameHarness h;
    h.io.shiftState = c.before;
    h.game.NumLockOn();
    EXPECT_EQ(h.io.shiftState, c.after);
    EXPECT_EQ(h.io.shiftWrites, c.writes);
  }
}

// Leading blanks and letter case do not matter, but a trailing blank or further text makes the
// word count as different.
TEST(MainSequenceTest, CommandTailSkipsSplashAndTitleOnlyForTheExactWord) {
  struct Case {
    const char* commandLine;
    bool skip;
  };
  const Case cases[] = {{"/skip", true},   {" /SKIP", true},   {"/SkIp", true}, {"   /skip", true},
                        {"/skip ", false}, {"/skip x", false}, {"skip", false}, {"", false},
                        {"/ski", false},   {"//skip", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    GameHarness h;
    h.io.commandLine = c.commandLine;
    // When both screens are skipped, these keys reach the menu instead, which ignores them.
    h.io.Type({"k", "k"});  // one ends the splash at once, one the title
    h.io.emptyReadLimit = 3;
    EXPECT_THROW(h.game.Main(), KeysExhausted);  // polling in the main menu
    EXPECT_EQ(h.rec.calls.front(), "SetMode(12)");
    EXPECT_EQ(h.io.shiftState & 32, 32);
    const bool splash = h.Count(h.io.log, "Tone(32767,0.25)") > 0;
    const bool title = h.Count(h.rec.calls, "PrintText(v4.4)") > 0;
    EXPECT_EQ(splash, !c.skip);
    EXPECT_EQ(title, !c.skip);
    EXPECT_EQ(h.screen.RowText(9), "Main Menu");
    if (c.skip) {
      // Nothing drew a random number before the menu: its arena is 7.
      EXPECT_EQ(h.game.state.arena, kTheVoid);
    }
  }
}

}  // namespace
}  // namespace vx
