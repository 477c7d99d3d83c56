#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "game/game.h"
#include "tests/support/game_harness.h"

namespace vx {
namespace {

const std::string kEsc = "\x1b";
const char* kBoltTune = "PlayMusic(MBO0L32EFGEFDCO3)";

std::vector<std::string> Keys(const std::string& typed) {
  std::vector<std::string> keys;
  for (char c : typed) keys.emplace_back(1, c);
  return keys;
}

struct Sequence {
  const char* typed;
  int left, right;
  int leftHealth, rightHealth;  // after the whole sequence, ordinary keys included
  bool bolt;
};

// Gap 20 before each sequence. The bolts' first keys land as an ordinary
// kick (5) and an ordinary punch (1) before the last key fires (15).
const Sequence kSequences[] = {
    {"4646460", 301, 321, 90, 100, false}, {"adadadz", 301, 321, 100, 90, false},
    {"444666.", 301, 321, 93, 100, false}, {"aaadddx", 301, 321, 100, 93, false},
    {"460..", 301, 321, 79, 100, true},    {"adzxx", 301, 321, 100, 79, true},
};

TEST(CombosTest, EachSequenceFiresOnItsLastKeyAlone) {
  for (const Sequence& s : kSequences) {
    SCOPED_TRACE(s.typed);
    GameHarness h;
    h.Place(s.left, s.right);
    auto keys = Keys(s.typed);
    keys.push_back(kEsc);
    h.Feed(keys);
    h.game.FightLoop();
    // The last key neither walked nor struck on top of the move.
    EXPECT_EQ(h.game.state.leftHealth, s.leftHealth);
    EXPECT_EQ(h.game.state.rightHealth, s.rightHealth);
    EXPECT_EQ(h.game.state.leftX, s.left);
    EXPECT_EQ(h.game.state.rightX, s.right);
    EXPECT_EQ(h.game.state.comboKeys, kEsc);  // emptied by the move
    EXPECT_EQ(h.game.state.comboFlag, kNoCombo);
    EXPECT_EQ(h.Count(h.io.log, kBoltTune), s.bolt ? 1 : 0);
    EXPECT_EQ(h.Calls("DrawTurtle(C9").size(), s.bolt ? 1u : 0u);
  }
}

// Reach of each move and the gaps just inside and just outside it; the
// damage only when it lands, the flush either way.
TEST(CombosTest, RangesOfEachMove) {
  struct RangeCase {
    const char* preset;  // comboKeys before the last key
    std::string last;
    int gap;
    int leftHealth, rightHealth;
  };
  const RangeCase cases[] = {
      {"adadad", "z", 28, 100, 90},  {"adadad", "z", 30, 100, 100}, {"464646", "0", 28, 90, 100},
      {"464646", "0", 30, 100, 100}, {"aaaddd", "x", 74, 100, 93},  {"aaaddd", "x", 76, 100, 100},
      {"444666", ".", 74, 93, 100},  {"444666", ".", 76, 100, 100}, {"adzx", "x", 88, 100, 85},
      {"adzx", "x", 90, 100, 100},   {"460.", ".", 88, 85, 100},    {"460.", ".", 90, 100, 100},
      {"adzx", "x", 0, 100, 100},    {"460.", ".", 0, 100, 100},    {"adadad", "z", -10, 100, 100},
      {"444666", ".", -2, 100, 100},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(std::string(c.preset) + c.last + " gap " + std::to_string(c.gap));
    GameHarness h;
    h.Place(301, 301 + c.gap);
    h.game.state.comboKeys = c.preset;
    h.Feed({c.last, kEsc});
    h.game.FightLoop();
    EXPECT_EQ(h.game.state.leftHealth, c.leftHealth);
    EXPECT_EQ(h.game.state.rightHealth, c.rightHealth);
    EXPECT_EQ(h.Count(h.io.log, "Flush"), 1);
  }
}

TEST(CombosTest, AnyKeyBetweenBreaksTheSequence) {
  GameHarness h;
  h.Place(301, 321);
  auto keys = Keys("adaxdadz");
  keys.push_back(kEsc);
  h.Feed(keys);
  h.game.FightLoop();
  // The x and the z act as the ordinary punch and kick, nothing more.
  EXPECT_EQ(h.game.state.rightHealth, 100 - 1 - 5);
}

TEST(CombosTest, UpperCaseNeverMatches) {
  for (const char* typed : {"ADADADZ", "AAADDDX", "ADZXX", "adadadZ", "adzxX"}) {
    SCOPED_TRACE(typed);
    GameHarness h;
    h.Place(301, 321);
    auto keys = Keys(typed);
    keys.push_back(kEsc);
    h.Feed(keys);
    h.game.FightLoop();
    EXPECT_NE(h.game.state.comboKeys, kEsc);
    EXPECT_EQ(h.Count(h.io.log, kBoltTune), 0);
    EXPECT_GE(h.game.state.rightHealth, 94);  // at most ordinary blows
  }
}

TEST(CombosTest, SequenceBegunInOneFightFinishesInTheNext) {
  GameHarness h;
  h.Place(301, 321);
  h.game.state.rightHealth = 5;
  h.Feed({"a", "d", "z"});  // the z knocks the right fighter out
  EXPECT_EQ(h.game.FightLoop(), "z");
  EXPECT_EQ(h.game.state.comboKeys, "adz");

  h.game.state.leftHealth = h.game.state.rightHealth = 100;
  h.Feed({"x", "x", kEsc});
  h.game.FightLoop();
  EXPECT_EQ(h.game.state.rightHealth, 100 - 1 - 15);
  EXPECT_EQ(h.Count(h.io.log, kBoltTune), 1);
}

TEST(CombosTest, MoveThatTakesTheLastHealthEndsTheFight) {
  GameHarness h;
  h.Place(301, 321);
  h.game.state.rightHealth = 10;
  h.game.state.comboKeys = "adzx";
  h.Feed({"x"});
  EXPECT_EQ(h.game.FightLoop(), "x");
  EXPECT_EQ(h.game.state.rightHealth, -5);
}

TEST(CombosTest, BoltStringsAndTheBoltBelowTheScreen) {
  struct BoltCase {
    int left, right;
    const char* preset;
    std::string last;
    const char* turtle;
  };
  const BoltCase cases[] = {
      {301, 389, "adzx", "x", "DrawTurtle(C9 BM 331,235 F10E10F10E10F10E10)"},
      {301, 389, "460.", ".", "DrawTurtle(C9 BM 359,235 G10H10G10H10G10H10)"},
      {25, 27, "460.", ".", "DrawTurtle(C9 BM-3,235 G10H10G10H10G10H10)"},
      {25, 29, "460.", ".", "DrawTurtle(C9 BM-1,235 G10H10G10H10G10H10)"},
  };
  for (const BoltCase& c : cases) {
    SCOPED_TRACE(c.turtle);
    bool done = false;
    GameHarness h;
    h.Place(c.left, c.right);
    h.game.state.comboKeys = c.preset;
    h.Feed({c.last});
    h.io.onEvent = [&](FakeIo&, const std::string& e) {
      if (e != "Flush") return;
      int blue = 0;
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) blue += h.screen.At(x, y) == 9;
      // A bolt on the screen has six 10-pixel strokes; the one that starts
      // from a negative x is a relative move and lands below the screen.
      if (c.right - 30 < 0) {
        EXPECT_EQ(blue, 0);
        EXPECT_GE(h.screen.PenY(), 480);
      } else {
        EXPECT_GT(blue, 50);
      }
      done = true;
    };
    done = false;
    h.io.emptyReadLimit = 2;
    try {
      h.game.FightLoop();
    } catch (const KeysExhausted&) {
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(h.Calls("DrawTurtle(C9").at(0), c.turtle);
    // In range either way: the bolt's place changes nothing of the blow.
    EXPECT_EQ(h.game.state.leftHealth + h.game.state.rightHealth, 185);
  }
}

// The reference keeps every key; the game keeps only a short tail. On long
// random streams both must fire at exactly the same keys.
std::vector<size_t> ReferenceFires(const std::vector<std::string>& stream) {
  static const char* kSeqs[] = {"4646460", "adadadz", "444666.", "aaadddx", "460..", "adzxx"};
  std::vector<size_t> fires;
  std::string all;
  for (size_t i = 0; i < stream.size(); ++i) {
    all += stream[i];
    for (const char* s : kSeqs) {
      if (all.find(s) != std::string::npos) {
        fires.push_back(i);
        all.clear();
      }
    }
  }
  return fires;
}

TEST(CombosTest, BoundedComboKeysFiresLikeUnbounded) {
  const std::vector<std::string> alphabet = {"a",
                                             "d",
                                             "z",
                                             "x",
                                             "4",
                                             "6",
                                             "0",
                                             ".",
                                             "A",
                                             "q",
                                             std::string("\0K", 2),
                                             std::string("\0.", 2)};
  const char* whole[] = {"4646460", "adadadz", "444666.", "aaadddx", "460..", "adzxx"};
  std::mt19937 rng(20240607);
  for (int round = 0; round < 4; ++round) {
    std::vector<std::string> stream;
    while (stream.size() < 1500) {
      if (rng() % 12 == 0) {
        for (char c : std::string(whole[rng() % 6])) stream.emplace_back(1, c);
      } else {
        // Few distinct keys make long accidental sequences likely.
        stream.push_back(alphabet[rng() % (round % 2 ? alphabet.size() : 4)]);
      }
    }
    GameHarness h;
    h.Place(301, 321);
    h.game.state.leftHealth = h.game.state.rightHealth = 30000;
    std::vector<size_t> fires;
    size_t index = 0;
    size_t maxCombo = 0;
    h.io.onReadKey = [&](FakeIo& io) {
      if (!io.keys.empty()) return;
      if (index > 0 && h.game.state.comboKeys.empty()) fires.push_back(index - 1);
      maxCombo = std::max(maxCombo, h.game.state.comboKeys.size());
      io.TypeKey(index < stream.size() ? stream[index] : kEsc);
      ++index;
    };
    h.game.FightLoop();
    const auto expected = ReferenceFires(stream);
    EXPECT_GT(expected.size(), 50u);
    EXPECT_EQ(fires, expected);
    EXPECT_LE(maxCombo, 8u);
  }
}

}  // namespace
}  // namespace vx
