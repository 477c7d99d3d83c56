// Whole runs of the program in the headless runner, driven by key scripts and
// checked against stored pictures. The scripts live in tests/keys/; the
// pictures of the whole-game run in tests/golden/game/ (regenerate with
// VX_REGENERATE=1, see HACKING.md).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hosts/headless/headless.h"
#include "platform/png.h"
#include "tests/support/key_lists.h"
#include "tests/support/temp_files.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Points every <shot NAME> of a script into `dir`.
std::string ShotsInto(std::string script, const fs::path& dir) {
  const std::string tag = "<shot ";
  for (size_t at = script.find(tag); at != std::string::npos; at = script.find(tag, at + 1))
    script.insert(at + tag.size(), dir.string() + "/");
  return script;
}

TEST(WholeGame, SplashToGoodbyeMatchesItsPictures) {
  const fs::path golden = fs::path(VX_SOURCE_DIR) / "tests/golden/game";
  const fs::path out = TempDir("whole-game");
  std::string script = ReadFile(fs::path(VX_SOURCE_DIR) / "tests/keys/whole_game.keys");
  ASSERT_FALSE(script.empty());
  const bool regenerate = std::getenv("VX_REGENERATE") != nullptr;

  HeadlessRun run(HeadlessOptions(ShotsInto(script, regenerate ? golden : out)));
  EXPECT_EQ(run.Run(), 0);
  // The goodbye screen's key ended the program, in mode 0 with its line.
  EXPECT_EQ(run.runtime().screen().Mode(), 0);
  EXPECT_EQ(run.runtime().screen().RowText(1), "Thank you for playing Draloq Vexaroon!");
  if (regenerate) GTEST_SKIP() << "pictures written to " << golden;

  int compared = 0;
  for (const auto& entry : fs::directory_iterator(golden)) {
    std::vector<uint8_t> want, got;
    int ww, wh, gw, gh;
    ASSERT_TRUE(ReadPng(entry.path().string(), want, ww, wh)) << entry.path();
    ASSERT_TRUE(ReadPng((out / entry.path().filename()).string(), got, gw, gh))
        << "the run wrote no " << entry.path().filename();
    EXPECT_EQ(gw, ww);
    EXPECT_EQ(gh, wh);
    EXPECT_TRUE(got == want) << entry.path().filename() << " differs from its picture";
    ++compared;
  }
  EXPECT_GE(compared, 10);
  fs::remove_all(out);
}

TEST(WholeGame, TwoRunsAreIdenticalToTheByte) {
  const fs::path out = TempDir("twice");
  std::string script = "<enter>Ann<enter>Ben<enter>q" + KnockoutByLeftScript() + "k";
  std::string pictures[2], sounds[2];
  for (int i = 0; i < 2; ++i) {
    Options o = HeadlessOptions(script, "/skip");
    o.screenshot = (out / "end.png").string();
    o.wav = (out / "end.wav").string();
    HeadlessRun run(o);
    ASSERT_EQ(run.Run(), 0);
    pictures[i] = ReadFile(o.screenshot);
    sounds[i] = ReadFile(o.wav);
  }
  EXPECT_FALSE(pictures[0].empty());
  EXPECT_GT(sounds[0].size(), 48000u);  // seconds of tunes and blows
  EXPECT_EQ(pictures[0], pictures[1]);
  EXPECT_EQ(sounds[0], sounds[1]);
  fs::remove_all(out);
}

// A match in the headless runner, inspected on the screen and in the state.
struct Match {
  explicit Match(const std::string& keys) : run(HeadlessOptions(keys, "/skip")) {
    code = run.Run();
  }
  const Screen& screen() { return run.runtime().screen(); }
  HeadlessRun run;
  int code = -1;
};

TEST(PlayGameHeadless, NamesOf25AreTakenAndOf26Refused) {
  const std::string n25(25, 'n'), n26(26, 'm');
  Match m("<enter>" + n26 + "<enter>" + n25 + "<enter>" + n26 + "<enter>r<enter>");
  EXPECT_EQ(m.code, 0);
  EXPECT_EQ(m.run.game().state.leftName, n25);
  EXPECT_EQ(m.run.game().state.rightName, "r");
}

TEST(PlayGameHeadless, RefusalsShowTheLineAndRepeatOnlyThatPrompt) {
  const std::string n26(26, 'm');
  Match p("<enter>L<enter>" + n26 + "<enter>");
  EXPECT_EQ(p.screen().RowText(1), "Left player's name: L");
  EXPECT_EQ(p.screen().RowText(2), "Right player's name: " + n26);
  EXPECT_EQ(p.screen().RowText(3), "Name is too long!");
  EXPECT_EQ(p.screen().RowText(4), "Right player's name:");
}

TEST(PlayGameHeadless, BannerThenSignalOnRowFive) {
  // The run ends at the start signal's first look, after "Round 1" and its tune.
  Match m("<enter>L<enter>R<enter>");
  EXPECT_EQ(m.screen().RowText(5).substr(35), " FIGHT!");
  EXPECT_EQ(m.screen().CharAt(5, 36), ' ');
  EXPECT_EQ(m.screen().CharAt(5, 37), 'F');
}

TEST(PlayGameHeadless, TheKeyEndingTheSignalDoesNotPunch) {
  // "x" ends the signal; four more walking keys bring nothing near.
  Match m("<enter>L<enter>R<enter>x4");
  EXPECT_EQ(m.run.game().state.comboKeys, "4");
  EXPECT_EQ(m.run.game().state.rightX, 613);
}

TEST(PlayGameHeadless, EmptyNameWinnerLineStartsAtColumn37) {
  Match m("<enter><enter>R<enter>q" + KnockoutByLeftScript());
  EXPECT_EQ(m.run.game().state.rightHealth, 0);
  EXPECT_EQ(m.screen().RowText(5).substr(36), " Wins!");
  EXPECT_EQ(m.screen().CharAt(5, 37), ' ');
  EXPECT_EQ(m.screen().CharAt(5, 38), 'W');
}

TEST(PlayGameHeadless, ScriptsEndWhereThePlayerWouldLookNext) {
  // The keyboard is emptied after the fight without taking script keys, and
  // the run ends at the next real look: the winner's wait, the fresh menu.
  const std::string fight = "<enter>A<enter>B<enter>x";
  const struct {
    std::string keys;
    int row;
    std::string text;
  } cases[] = {
      {fight + KnockoutByLeftScript(), 5, "A Wins!"},
      {fight + "dd<esc>", 10, ">Play Game<"},
      {fight + KnockoutByLeftScript() + "k", 10, ">Play Game<"},
  };
  for (const auto& c : cases) {
    Match m(c.keys);
    EXPECT_EQ(m.code, 0);
    EXPECT_NE(m.screen().RowText(c.row).find(c.text), std::string::npos)
        << c.keys.substr(c.keys.size() - 8) << ": row " << c.row << " is \""
        << m.screen().RowText(c.row) << "\"";
  }
}

// The right fighter walks onto the left one's place, where no blow lands,
// and the players go on waiting: the run stops at its bound of fight time
// with one line and code 1. The menu before the fight does not count.
TEST(PlayGameHeadless, AFightThatCannotEndStopsAtItsBound) {
  auto options = ParseOptions(
      {"--headless", "/skip", "--max-game-time", "20", "--keys",
       "<wait 30000><enter><enter><enter>k" + std::string(295, '4') + "<wait 100000>x"});
  ASSERT_TRUE(options) << options.Error();
  HeadlessRun run(*options);
  EXPECT_EQ(run.Run(), 1);
  EXPECT_EQ(run.session().endText(),
            "the fight went 20 s of game time without a knockout (--max-game-time)");
  EXPECT_EQ(run.game().state.rightX, run.game().state.leftX);
  const double seconds =
      static_cast<double>(run.runtime().queue().Now()) / HeadlessHost::kSampleRate;
  // The 30 s of the menu, the banner's tune, then 20 s of fight.
  EXPECT_GT(seconds, 50);
  EXPECT_LT(seconds, 55);
}

TEST(PlayGameHeadless, EveryBlowIsOnTheDisplayForOneRefresh) {
  // From the left fighter's start: a punch, a kick, then a walk and the
  // bolt punch ("adzxx": its kick and first punch are ordinary blows).
  HeadlessRun run(
      HeadlessOptions("<enter>A<enter>B<enter>q"
                      "x"
                      "z"
                      "adzxx",
                      "/skip"));
  struct Frame {
    int64_t at;
    bool punch, kick, bolt;
  };
  std::vector<Frame> frames;
  run.host().onFrame = [&](const Screen& s, int64_t at) {
    const int x = run.game().state.leftX;
    // The punching arm at y 230 and the kicking leg at y 260 reach past the
    // stance's 25 pixels; the bolt is light blue (9) in front of the fighter.
    frames.push_back(
        {at, s.At(x + 35, 230) == 15, s.At(x + 30, 260) == 15, s.At(x + 35, 240) == 9});
  };
  ASSERT_EQ(run.Run(), 0);
  int punches = 0, kicks = 0, bolts = 0;
  for (size_t i = 0; i + 1 < frames.size(); ++i) {
    const Frame& f = frames[i];
    if (!f.punch && !f.kick) continue;
    punches += f.punch;
    kicks += f.kick;
    bolts += f.bolt;
    EXPECT_EQ(frames[i + 1].at - f.at, HeadlessHost::kRefreshSamples) << "frame " << i;
    EXPECT_FALSE(frames[i + 1].punch || frames[i + 1].kick) << "the stance follows";
  }
  EXPECT_EQ(punches, 3);
  EXPECT_EQ(kicks, 2);
  EXPECT_EQ(bolts, 1);
  // The run ends at the look after the bolt, on the stance.
  EXPECT_FALSE(frames.back().punch || frames.back().kick);
}

TEST(PlayGameHeadless, ManyAbandonedMatchesInARow) {
  std::string script;
  for (int i = 0; i < 200; ++i) script += "<enter>a<enter>b<enter>qd<esc>";
  Match m(script);
  EXPECT_EQ(m.code, 0);
  EXPECT_EQ(m.screen().RowText(10).substr(33), ">Play Game<");
  EXPECT_LE(m.run.game().state.comboKeys.size(), 8u);  // six kept, then one key appended
}

// The program as a process: exit codes and the files it writes.
int RunBinary(const std::string& args) {
  std::string command = std::string(VX_BINARY) + " " + args + " >/dev/null 2>&1 </dev/null";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CommandLine, ExitCodes) {
  const fs::path out = TempDir("cli");
  const std::string shot = (out / "x.png").string();
  EXPECT_EQ(RunBinary("--headless --screenshot " + shot), 0);
  std::vector<uint8_t> pixels;
  int w = 0, h = 0;
  EXPECT_TRUE(ReadPng(shot, pixels, w, h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(RunBinary("--bogus"), 2);
  EXPECT_EQ(RunBinary("--headless --keys '<nope>'"), 2);
  EXPECT_EQ(RunBinary("--help"), 0);
  // An output that cannot be written: code 1 and no file left behind.
  EXPECT_EQ(RunBinary("--headless --screenshot /nonexistent/dir/x.png"), 1);
  EXPECT_EQ(RunBinary("--headless --wav /nonexistent/dir/x.wav"), 1);
  fs::remove_all(out);
}

}  // namespace
}  // namespace vx
