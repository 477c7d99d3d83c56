/*
 * Plays the main and arena menus from scripted keystrokes and checks the screen rows, the stored
 * choices and the arena in force. A menu keeps polling when its keys run out, so most tests end it
 * with the exception raised after a few empty reads and then inspect the state. Random arenas are
 * predicted by a second FakeIo, which yields the same sequence as long as it makes the same draws
 * in the same order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "game/game.h"
#include "tests/support/game_harness.h"

namespace vx {
namespace {

// The cursor keys begin with a NUL, so their length must be given; otherwise the strings would be
// empty.
const std::string kUp("\0H", 2), kDown("\0P", 2), kEnter = "\r", kEsc = "\x1b";

// Runs the main menu over the keys until it has polled a few times with
// nothing more to read.
void RunMenu(GameHarness& h, std::vector<std::string> keys) {
  h.Feed(keys);
  h.io.emptyReadLimit = 3;
  EXPECT_THROW(h.game.MainMenu(), KeysExhausted);
  // Keys left over would mean that the menu stopped early and the later checks looked at the wrong
  // moment.
  EXPECT_EQ(h.Unfed(), 0u);
}

// For r from 0 up to but not including 1 this gives 1 to 7. With r = 0.9686, 7 * r is about 6.78,
// which rounds down to 6 and gives 7.
int16_t ArenaFrom(double r) {
  return static_cast<int16_t>(1 + std::floor(7 * r));
}

TEST(MainMenuTest, LayoutAndTheFirstRandomArena) {
  GameHarness h;
  RunMenu(h, {});
  EXPECT_EQ(h.screen.RowText(9), "Main Menu");
  EXPECT_EQ(h.screen.RowText(10), std::string(33, ' ') + ">Play Game<");
  EXPECT_EQ(h.screen.RowText(11), std::string(32, ' ') + " Select Arena");
  EXPECT_EQ(h.screen.RowText(12), std::string(32, ' ') + " Instructions");
  EXPECT_EQ(h.screen.RowText(13), std::string(34, ' ') + " Credits");
  EXPECT_EQ(h.screen.RowText(14), std::string(36, ' ') + " Quit");
  // Nothing drew a random number before: the generator's first value, about
  // 0.9686, gives The Void.
  EXPECT_EQ(h.game.state.arena, kTheVoid);
  EXPECT_EQ(h.screen.Foreground(), kWhite);
}

// The choice starts at 1 and does not wrap: six steps down stop at 5, and four down and one up
// give 4. A plain "H" or "P" is only a letter, and Esc leaves the choice alone.
TEST(MainMenuTest, CursorKeysAndDigitsAlikeStopAtBothEnds) {
  struct Case {
    std::vector<std::string> keys;
    int16_t choice;
  };
  const Case cases[] = {
      {{kUp}, 1},
      {{"8"}, 1},
      {{kDown}, 2},
      {{"2"}, 2},
      {{"2", "2", "2", "2", "2", "2"}, 5},
      {{kDown, kDown, kDown, kDown, kDown, kDown}, 5},
      {{"2", "2", "2", "2", kUp}, 4},
      {{"2", "2", "8"}, 2},
      {{"P"}, 1},
      {{"2", "H"}, 2},
      {{"\0", "P"}, 1},  // NUL and P typed as two keys are not the cursor key
      {{kEsc}, 1},
      {{"2", kEsc, kEsc}, 2},
  };
  for (const Case& c : cases) {
    GameHarness h;
    RunMenu(h, c.keys);
    EXPECT_EQ(h.game.state.mainChoice, c.choice);
  }
}

// The entry left behind must lose both marks, with a blank in place of the first so that its text
// does not shift.
TEST(MainMenuTest, HighlightFollowsTheCursor) {
  GameHarness h;
  RunMenu(h, {"2", "2", "2", "2"});
  EXPECT_EQ(h.screen.RowText(10), std::string(33, ' ') + " Play Game");
  EXPECT_EQ(h.screen.RowText(14), std::string(36, ' ') + ">Quit<");
}

TEST(MainMenuTest, EnterOnEachEntry) {
  {  // Play Game: a match starts with its name prompt
    GameHarness h;
    h.io.lines = {"Ann", "Bob"};
    RunMenu(h, {kEnter});
    EXPECT_EQ(h.Count(h.io.log, "ReadLine(Left player's name: )"), 1);
  }
  {  // Select Arena
    GameHarness h;
    RunMenu(h, {"2", kEnter});
    EXPECT_EQ(h.screen.RowText(9), "Arena Menu");
  }
  {  // Instructions, then back to a freshly drawn menu with it highlighted
    GameHarness h;
    RunMenu(h, {"2", "2", kEnter, "k"});
    EXPECT_EQ(h.screen.RowText(1), "");
    EXPECT_EQ(h.screen.RowText(12), std::string(32, ' ') + ">Instructions<");
    EXPECT_EQ(h.game.state.mainChoice, kInstructionsEntry);
  }
  {  // Credits
    GameHarness h;
    h.Feed({"2", "2", "2", kEnter});
    h.io.emptyReadLimit = 3;
    EXPECT_THROW(h.game.MainMenu(), KeysExhausted);  // waiting on the credits
    EXPECT_EQ(h.screen.RowText(1), "Producer: Morvel");
  }
  {  // Quit ends the program after one key
    GameHarness h;
    // RunMenu cannot be used here, since it expects the keys to run out, while this path ends in
    // ProgramExit.
    h.Feed({"2", "2", "2", "2", kEnter, "k"});
    try {
      h.game.MainMenu();
      FAIL();
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.reason, EndReason::kGoodbye);
    }
    EXPECT_EQ(h.screen.Mode(), 0);
  }
}

TEST(MainMenuTest, KnockoutReturnsIntoTheRunningMenu) {
  GameHarness h;
  h.io.lines = {"Ann", "Bob"};
  RunMenu(h, Concat({{kEnter, "q"}, KnockoutByLeftKeys(), {"", "k"}}));
  EXPECT_EQ(h.game.state.mainChoice, kPlayGameEntry);
  EXPECT_EQ(h.game.state.arena, kTheVoid);  // unchanged
  EXPECT_EQ(h.screen.RowText(10), std::string(33, ' ') + ">Play Game<");
}

// Each round starts a match and abandons it with Esc. If the menu were restarted by a nested call,
// the stack would be deeper at every new name prompt.
TEST(MainMenuTest, AbandonedMatchesRestartTheMenuWithoutGrowingTheStack) {
  GameHarness h;
  // Two steps down in the arena menu reach entry 3, a value that differs from the 1 expected at
  // the end, so the reset can be seen.
  std::vector<std::string> keys = {"2", kEnter, "2", "2", kEnter};  // arena SNES, cursor there
  for (int i = 0; i < 30; ++i) {
    h.io.lines.push_back("Ann");
    h.io.lines.push_back("Bob");
    keys.insert(keys.end(), {"8", kEnter, "q", kEsc, ""});  // "" ends the drain
  }
  std::vector<uintptr_t> depth;
  h.io.onEvent = [&](FakeIo&, const std::string& e) {
    // The address of this local stands for the stack depth at the prompt; equal addresses in all
    // 30 rounds mean that no frames piled up.
    int probe = 0;
    if (e.rfind("ReadLine(Left", 0) == 0) depth.push_back(reinterpret_cast<uintptr_t>(&probe));
  };
  RunMenu(h, keys);
  ASSERT_EQ(depth.size(), 30u);
  for (uintptr_t d : depth) EXPECT_EQ(d, depth.front());
  EXPECT_EQ(h.game.state.mainChoice, kPlayGameEntry);
  EXPECT_EQ(h.game.state.arenaChoice, 1);
  EXPECT_EQ(h.Count(h.rec.calls, "PrintText(Main Menu)") > 30, true);
}

// Entry n takes n - 1 steps down, alternating the digit and the cursor key. Entries 1 to 7 set the
// arena of that number, and 8 takes the generator's second value, the first having gone to the
// main menu.
TEST(ArenaMenuTest, EnterOnEveryArena) {
  for (int16_t entry = 1; entry <= 8; ++entry) {
    SCOPED_TRACE(entry);
    GameHarness h;
    auto keys = std::vector<std::string>{"2", kEnter};
    for (int i = 1; i < entry; ++i) keys.push_back(i % 2 ? "2" : kDown);
    keys.push_back(kEnter);
    FakeIo reference;
    reference.Random();  // the main menu's own draw
    RunMenu(h, keys);
    const int16_t expected = entry < 8 ? entry : ArenaFrom(reference.Random());
    EXPECT_EQ(h.game.state.arena, expected);
    EXPECT_EQ(h.game.state.arenaChoice, entry);
    // Back in a freshly cleared main menu with "Select Arena" highlighted.
    EXPECT_EQ(h.screen.RowText(11), std::string(32, ' ') + ">Select Arena<");
    // The arena menu had an entry in row 15 and the main menu ends at row 14, so leftover text
    // would show here.
    EXPECT_EQ(h.screen.RowText(15), "");
  }
}

TEST(ArenaMenuTest, LayoutAndBothEnds) {
  GameHarness h;
  h.Feed({kUp, "8"});
  h.io.emptyReadLimit = 2;
  EXPECT_THROW(h.game.ArenaMenu(), KeysExhausted);
  EXPECT_EQ(h.game.state.arenaChoice, 1);
  EXPECT_EQ(h.screen.RowText(9), "Arena Menu");
  // The hint's 23 characters and 11 blanks take up 34 columns, so the entry shares the row without
  // touching it.
  EXPECT_EQ(h.screen.RowText(10), "Press Esc for main menu" + std::string(11, ' ') + ">Daytime<");
  EXPECT_EQ(h.screen.RowText(14), std::string(28, ' ') + " Alien Planet Daytime");
  EXPECT_EQ(h.screen.RowText(15), std::string(27, ' ') + " Alien Planet Nighttime");
  EXPECT_EQ(h.screen.RowText(17), std::string(35, ' ') + " Random");

  GameHarness g;
  // Ten steps down from entry 1 stop at 8, and the plain letters after them move nothing.
  g.Feed(Concat({Repeat("2", 9), {kDown, "H", "P"}}));
  g.io.emptyReadLimit = 2;
  EXPECT_THROW(g.game.ArenaMenu(), KeysExhausted);
  EXPECT_EQ(g.game.state.arenaChoice, 8);
  EXPECT_EQ(g.screen.RowText(17), std::string(35, ' ') + ">Random<");
  EXPECT_EQ(g.screen.RowText(16), std::string(34, ' ') + " The Void");
}

TEST(ArenaMenuTest, EscKeepsTheArenaAndTheCursorIsKeptBetweenVisits) {
  GameHarness h;
  // The last Enter reopens the arena menu because Esc returns with the main cursor still on Select
  // Arena.
  RunMenu(h, {"2", kEnter, "2", "2", kEsc, kEnter});
  EXPECT_EQ(h.game.state.arena, kTheVoid);  // the random arena of the menu's entry
  EXPECT_EQ(h.game.state.arenaChoice, 3);
  EXPECT_EQ(h.screen.RowText(12), std::string(36, ' ') + ">SNES<");  // reopened
}

TEST(ArenaMenuTest, RandomStaysInForceForLaterMatches) {
  GameHarness h;
  h.io.lines = {"Ann", "Bob"};
  FakeIo reference;
  reference.Random();  // the main menu's own draw
  const int16_t chosen = ArenaFrom(reference.Random());
  int16_t arenaInMatch = 0;
  h.io.onEvent = [&](FakeIo&, const std::string& e) {
    // The arena is noted at the name prompt, so a new draw at the start of the match would be
    // noticed as well as one after it.
    if (e.rfind("ReadLine(Left", 0) == 0) arenaInMatch = h.game.state.arena;
  };
  // Seven steps down reach Random; back in the main menu, "8" moves up to Play Game for the match.
  RunMenu(h, Concat({{"2", kEnter},
                     Repeat("2", 7),
                     {kEnter, "8", kEnter, "q"},
                     KnockoutByLeftKeys(),
                     {"", "k"}}));
  EXPECT_EQ(arenaInMatch, chosen);
  EXPECT_EQ(h.game.state.arena, chosen);  // still in force after the match
}

}  // namespace
}  // namespace vx
