#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/game.h"
#include "tests/support/game_harness.h"

namespace vx {
namespace {

const std::string kMonogram = "NU25D25R25E25H25L25NF25";

// Runs the splash with one key typed at the event `when` (the first time it
// happens), or before the `readCall`-th key test.
struct SplashRun {
  explicit SplashRun(std::string when, int readCall = 0) {
    h.io.onEvent = [this, when](FakeIo& io, const std::string& e) {
      if (!typed && e == when) {
        io.TypeKey("k");
        typed = true;
      }
    };
    h.io.onReadKey = [this, readCall](FakeIo& io) {
      if (!typed && io.readKeyCalls == readCall) {
        io.TypeKey("k");
        typed = true;
      }
    };
    h.game.LogoSplash();
  }
  std::vector<std::string> Turtles() const { return h.Calls("DrawTurtle("); }
  GameHarness h;
  bool typed = false;
};

TEST(LogoSplashTest, KeyDuringTheStreakEndsItAfterTheCurrentEllipse) {
  SplashRun run("", 50);
  EXPECT_EQ(run.h.Calls("DrawCircle(").size(), 50u);
  EXPECT_TRUE(run.h.io.music.empty());  // no name typed
  EXPECT_TRUE(run.Turtles().empty());
  EXPECT_TRUE(run.h.io.keys.empty());  // the key is consumed
  EXPECT_EQ(run.h.rec.calls.back(), "SetColor(7)");
}

TEST(LogoSplashTest, KeyDuringTheTypingIsFoundAfterThePenMoves) {
  SplashRun run("PlayMusic(MFO4C32)");
  EXPECT_EQ(run.h.Count(run.h.io.music, "MFO4C32"), 6);  // no test during typing
  EXPECT_EQ(run.Turtles(), (std::vector<std::string>{"DrawTurtle(C3 BM310,240)"}));
  EXPECT_EQ(run.h.io.log[200], "PlayMusic(MFO4C32)");
  EXPECT_EQ(run.h.Count(run.h.io.log, "Tone(32767,9.1)"), 1);
  EXPECT_EQ(run.h.screen.RowText(12).substr(36), "Draloq");
}

TEST(LogoSplashTest, KeyDuringANoteEndsItWhenTheNoteHasPlayed) {
  const char* notes[] = {"O0 B-1", "O1 F1", "O2 B-1", "O3 D4"};
  const char* strokes[] = {"NU25", "D25R25", "E25", "H25L25"};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(notes[k]);
    SplashRun run(std::string("PlayMusic(") + notes[k] + ")");
    std::vector<std::string> expected = {"DrawTurtle(C3 BM310,240)"};
    for (int i = 0; i <= k; ++i) expected.push_back(std::string("DrawTurtle(") + strokes[i] + ")");
    EXPECT_EQ(run.Turtles(), expected);
    EXPECT_EQ(run.h.io.music.back(), notes[k]);
  }
}

TEST(LogoSplashTest, LastNoteHasNoTestTheFlickerLoopDoes) {
  SplashRun run("PlayMusic(MBD-1)");
  const auto turtles = run.Turtles();
  ASSERT_EQ(turtles.size(), 8u);
  EXPECT_EQ(turtles[5], "DrawTurtle(NF25)");
  EXPECT_EQ(turtles[6], "DrawTurtle(BM310,240)");
  // "C", the colour's decimal text with its blank, and the five strokes.
  FakeIo reference;
  for (int i = 0; i < 200 + 6; ++i) reference.Random();
  const int colour = 1 + static_cast<int>(15 * reference.Random());
  EXPECT_EQ(turtles[7], "DrawTurtle(C " + std::to_string(colour) + kMonogram + ")");
}

TEST(LogoSplashTest, NeverEndsWithoutAKey) {
  GameHarness h;
  h.io.emptyReadLimit = 300;
  EXPECT_THROW(h.game.LogoSplash(), KeysExhausted);
  EXPECT_GT(h.Count(h.rec.calls, "DrawTurtle(BM310,240)"), 50);
}

TEST(LogoSplashTest, FinishedStreakAndMonogramStayInTheirPlaces) {
  SplashRun run("", 206);  // 200 streak tests, 5 more, then the flicker loop
  ASSERT_TRUE(run.typed);
  const Screen& s = run.h.screen;
  int minX = 640, maxX = -1, minY = 480, maxY = -1;
  for (int y = 192; y < 214; ++y)  // below the name's row, above the monogram
    for (int x = 0; x < 640; ++x)
      if (s.At(x, y) != 0) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
  EXPECT_EQ(minX, 120);
  EXPECT_EQ(maxX, 520);
  EXPECT_EQ(minY, 198);
  EXPECT_EQ(maxY, 202);
  // The monogram: everything below the streak lies in its square, and its
  // corners and point are drawn.
  int lit = 0;
  for (int y = 203; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (s.At(x, y) != 0) {
        ++lit;
        EXPECT_TRUE(x >= 310 && x <= 360 && y >= 215 && y <= 265) << x << "," << y;
      }
  EXPECT_GT(lit, 150);
  EXPECT_NE(s.At(310, 215), kBlack);
  EXPECT_NE(s.At(310, 265), kBlack);
  EXPECT_NE(s.At(360, 240), kBlack);
  EXPECT_NE(s.At(322, 227), kBlack);  // the slash
}

}  // namespace
}  // namespace vx
