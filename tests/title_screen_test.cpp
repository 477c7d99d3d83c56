#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game.h"
#include "tests/support/game_harness.h"

namespace vx {
namespace {

const std::string kFirst =
    "o2t250l4 e p8 e p8 e p8 edge p8 e p8 e p8 ed o1b o2 e p8 e p8 e p8 edge p8 e p16 e p32 "
    "t255l6 ee p24 ee p4";
const std::string kSecond = "t230 l7 e b p 24 e g p24 e f p 24 t200 l6 e g p24 f p 24 d p 24";
const std::string kThird = "t250l4 e p 16 e p 16 e p32 t255l6 ee p24 ee";

// The music after the typed maker's line.
std::vector<std::string> Tune(const FakeIo& io) {
  std::vector<std::string> tune;
  for (const auto& m : io.music)
    if (m != "MFO4C32") tune.push_back(m);
  return tune;
}

// The block lines as printed, in order.
std::vector<std::string> BlockLines(const GameHarness& h) {
  std::vector<std::string> lines;
  for (const auto& c : h.Calls("PrintText(")) {
    const std::string text = c.substr(10, c.size() - 11);
    if (text.find('\xDB') != std::string::npos) lines.push_back(text);
  }
  return lines;
}

TEST(TitleScreenTest, BlockLettersSpellTheTitleWithinTheRules) {
  GameHarness h;
  h.io.TypeKey("k");
  h.game.TitleScreen();
  const auto lines = BlockLines(h);
  ASSERT_EQ(lines.size(), 10u);
  for (size_t block = 0; block < 2; ++block) {
    SCOPED_TRACE(block);
    const size_t width = block == 0 ? 44 : 65;
    for (size_t r = 0; r < 5; ++r) {
      const std::string& line = lines[block * 5 + r];
      EXPECT_EQ(line.size(), width);
      for (char c : line) EXPECT_TRUE(c == ' ' || c == '\xDB');
    }
    // Letters are the runs of columns with a block in some row.
    std::vector<std::pair<size_t, size_t>> letters;  // first and last column
    for (size_t col = 0; col < width; ++col) {
      bool used = false;
      for (size_t r = 0; r < 5; ++r) used |= lines[block * 5 + r][col] == '\xDB';
      if (!used) continue;
      if (!letters.empty() && letters.back().second + 1 == col)
        letters.back().second = col;
      else
        letters.push_back({col, col});
    }
    ASSERT_EQ(letters.size(), block == 0 ? 3u : 5u);  // "Vex", "aroon"
    for (size_t i = 0; i < letters.size(); ++i) {
      EXPECT_LE(letters[i].second - letters[i].first + 1, 5u);
      if (i > 0) {
        const size_t gap = letters[i].first - letters[i - 1].second - 1;
        EXPECT_GE(gap, 5u);
        EXPECT_LE(gap, 7u);
      }
    }
    // Five rows high: each letter has blocks in its top and bottom rows.
    for (const auto& [first, last] : letters) {
      bool top = false, bottom = false;
      for (size_t col = first; col <= last; ++col) {
        top |= lines[block * 5][col] == '\xDB';
        bottom |= lines[block * 5 + 4][col] == '\xDB';
      }
      EXPECT_TRUE(top && bottom);
    }
  }
}

TEST(TitleScreenTest, Layout) {
  GameHarness h;
  h.io.TypeKey("k");
  h.game.TitleScreen();
  const Screen& s = h.screen;
  for (int row = 1; row <= 11; ++row) {
    SCOPED_TRACE(row);
    const int first = row <= 5 ? 18 : 7, last = row <= 5 ? 61 : 71;
    for (int col = 1; col <= 80; ++col) {
      const uint8_t ch = s.CharAt(row, col);
      if (row == 6 || col < first || (col > last && !(row == 11 && col >= 73 && col <= 76))) {
        EXPECT_TRUE(ch == 0 || ch == ' ') << col;
      } else if (col <= last) {
        EXPECT_TRUE(ch == 0xDB || ch == ' ') << col;
      }
    }
  }
  EXPECT_EQ(s.RowText(11).substr(72), "v4.4");
  EXPECT_EQ(s.RowText(12), std::string(29, ' ') + "A Draloq Production");
  // A click for each character typed (the pictures show the text, not this).
  EXPECT_EQ(h.Count(h.io.music, "MFO4C32"), 19);
  // The next screen prints in white.
  EXPECT_EQ(s.Foreground(), kWhite);
}

TEST(TitleScreenTest, KeyIsLookedForOnlyBetweenPhrases) {
  struct Case {
    int typedAfterPhrase;  // a key is typed once this many phrases are queued
    std::vector<std::string> tune;
  };
  const Case cases[] = {
      {1, {"MB", kFirst}},
      {2, {"MB", kFirst, kFirst}},
      {3, {"MB", kFirst, kFirst, kSecond}},
      {5, {"MB", kFirst, kFirst, kSecond, kSecond, kSecond}},
      {6, {"MB", kFirst, kFirst, kSecond, kSecond, kSecond, kThird}},  // then waited for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typedAfterPhrase);
    GameHarness h;
    int phrases = 0;
    h.io.onEvent = [&](FakeIo& io, const std::string& e) {
      if (e.rfind("PlayMusic(", 0) == 0 && e != "PlayMusic(MFO4C32)" && e != "PlayMusic(MB)" &&
          ++phrases == c.typedAfterPhrase)
        io.TypeKey(std::string("\0H", 2));  // a cursor key ends it like any other
    };
    h.io.emptyReadLimit = 10;  // the five checks read nothing before the key
    h.game.TitleScreen();
    EXPECT_EQ(Tune(h.io), c.tune);
    EXPECT_EQ(h.Count(h.io.log, "WaitKeys(1)"), c.typedAfterPhrase == 6 ? 1 : 0);
    EXPECT_TRUE(h.io.keys.empty());  // consumed
  }
}

TEST(TitleScreenTest, KeyDuringTheTypingEndsItAtTheFirstCheck) {
  GameHarness h;
  h.io.onEvent = [](FakeIo& io, const std::string& e) {
    if (e == "PlayMusic(MFO4C32)" && io.music.size() == 3) io.TypeKey("k");
  };
  h.game.TitleScreen();
  EXPECT_EQ(Tune(h.io), (std::vector<std::string>{"MB", kFirst}));
  EXPECT_EQ(h.screen.RowText(12), std::string(29, ' ') + "A Draloq Production");
}

}  // namespace
}  // namespace vx
