// The computer player in the headless runner: it wins by level, ends every
// match by a knockout, never types faster than its level allows, types its
// name at its prompt, gives the keyboard back in the demo, and leaves the
// game's random sequence as it would be with people at the keyboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cpu/cpu_player.h"
#include "hosts/common/options.h"
#include "hosts/common/replay.h"
#include "hosts/headless/headless.h"
#include "platform/errors.h"
#include "platform/png.h"

namespace vx {
namespace {

constexpr int64_t kSecond = HeadlessHost::kSampleRate;

Options Demo(int leftLevel, int rightLevel, uint64_t seed, int matches,
             std::string tail = "/skip") {
  Options options;
  options.headless = true;
  options.commandTail = std::move(tail);
  options.cpu.left = options.cpu.right = true;
  options.cpu.leftLevel = leftLevel;
  options.cpu.rightLevel = rightLevel;
  options.cpu.seed = seed;
  options.cpu.matches = matches;
  return options;
}

TEST(Cpu, AStrongerLevelWins) {
  struct Case {
    int strong, weak, atLeast;  // wins of the stronger side out of 10
  } cases[] = {{5, 1, 8}, {3, 1, 6}};
  for (const Case& c : cases) {
    // Five matches on each side of the keyboard.
    int strongWins = 0;
    for (bool strongLeft : {true, false}) {
      HeadlessRun run(strongLeft ? Demo(c.strong, c.weak, 11, 5) : Demo(c.weak, c.strong, 12, 5));
      ASSERT_EQ(run.Run(), 0);
      const MatchTally& tally = run.session().cpu().tally();
      ASSERT_EQ(tally.total(), 5);
      strongWins += strongLeft ? tally.left() : tally.right();
    }
    EXPECT_GE(strongWins, c.atLeast) << "level " << c.strong << " against level " << c.weak;
  }
}

// A match of the computer against itself, from the main menu to the winner's
// name. Two fighters walking up to each other from the start take some 300
// keys, the slowest level at 3 a second; the game looks for a key at least
// once a display refresh (60 a second), and a few times more per key read.
TEST(Cpu, EveryMatchEndsByAKnockoutWithinBoundedLooks) {
  constexpr uint64_t kMaxLooks = 60 * 60 * 10;  // ten minutes of game time at 60 looks a second
  const std::pair<int, int> levels[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {1, 5}, {4, 2}};
  for (auto [left, right] : levels) {
    for (uint64_t seed : {1, 2, 3}) {
      HeadlessRun run(Demo(left, right, seed, 1));
      ASSERT_EQ(run.Run(), 0);
      EXPECT_EQ(run.session().cpu().tally().total(), 1) << left << "," << right << " seed " << seed;
      EXPECT_LT(run.runtime().keyLooks(), kMaxLooks) << left << "," << right << " seed " << seed;
      EXPECT_NE(run.runtime().screen().RowText(5).find("Wins!"), std::string::npos);
    }
  }
}

// At most its level's keys in any second of game time; a walking key held
// down repeats faster, at most at the keyboard's repeat rate, which no key
// ever exceeds.
TEST(Cpu, NeverTypesFasterThanItsLevel) {
  const std::pair<int, int> levels[] = {{5, 1}, {2, 4}, {3, 3}};
  for (auto [left, right] : levels) {
    // From the splash on: the menus, the names and the fights.
    HeadlessRun run(Demo(left, right, 99, 3, ""));
    run.session().cpu().KeepLog(true);
    ASSERT_EQ(run.Run(), 0);
    const auto& log = run.session().cpu().log();
    // Each seat's keys, and those of its choosing (not a held key's repeat).
    std::map<Player, std::vector<int64_t>> all, chosen;
    uint64_t lastLook = 0;
    std::map<Player, uint64_t> lastLookOf;
    std::map<Player, char> lastChar;
    for (const CpuTyped& typed : log) {
      // At most one keystroke per look from each seat.
      if (!all[typed.side].empty()) {
        EXPECT_GT(typed.look, lastLookOf[typed.side]);
      }
      lastLookOf[typed.side] = typed.look;
      EXPECT_GE(typed.look, lastLook);
      lastLook = typed.look;
      const FighterKeys& keys = KeysOf(typed.side);
      const bool walking = typed.key.ch == keys.walkLeft || typed.key.ch == keys.walkRight;
      all[typed.side].push_back(typed.at);
      if (!walking || typed.key.ch != lastChar[typed.side]) chosen[typed.side].push_back(typed.at);
      lastChar[typed.side] = typed.key.ch;
    }
    // Every second of game time, wherever it starts, holds at most `limit`.
    auto mostInASecond = [](const std::vector<int64_t>& at) {
      size_t first = 0, most = 0;
      for (size_t i = 0; i < at.size(); ++i) {
        while (at[i] - at[first] >= kSecond) ++first;
        most = std::max(most, i - first + 1);
      }
      return static_cast<int>(most);
    };
    for (auto& [side, at] : all) {
      SCOPED_TRACE(side == Player::kLeft ? "left" : "right");
      ASSERT_GT(at.size(), 100u);
      EXPECT_LE(mostInASecond(chosen[side]),
                CpuLevelOf(side == Player::kLeft ? left : right).keysPerSecond);
      EXPECT_LE(mostInASecond(at), static_cast<int>(std::ceil(kRepeatPerSecond)));
    }
  }
}

// No level types faster or reacts sooner than these, its limits.
TEST(Cpu, EachLevelKeepsItsSpeedLimits) {
  const struct {
    int keysPerSecond, reactionMs;
  } limits[kCpuLevels] = {{3, 700}, {4, 500}, {6, 350}, {8, 250}, {10, 170}};
  for (int level = 1; level <= kCpuLevels; ++level) {
    EXPECT_LE(CpuLevelOf(level).keysPerSecond, limits[level - 1].keysPerSecond) << level;
    EXPECT_GE(CpuLevelOf(level).reactionMs, limits[level - 1].reactionMs) << level;
  }
}

// The fighting mind answers what it saw a reaction time ago: the other
// fighter jumps into its kick's reach, and the kick comes only once the
// level's reaction time has passed, then at once.
TEST(Cpu, EachLevelReactsNoSoonerThanItsReactionTime) {
  for (int level = 1; level <= kCpuLevels; ++level) {
    SCOPED_TRACE(level);
    CpuStyle style = CpuLevelOf(level).style;
    style.mistakes = 0;
    const int64_t reaction = kSecond * CpuLevelOf(level).reactionMs / 1000;
    CpuFighter fighter(Player::kRight, style, reaction, static_cast<int>(kSecond));
    CpuRandom random(1);
    GameState state;
    state.leftX = 101;
    state.rightX = 401;
    const int64_t jump = 2 * kSecond;
    std::optional<int64_t> kicked;
    for (int64_t t = 0; t < jump + kSecond && !kicked; t += kSecond / 120) {
      if (t >= jump) state.leftX = 381;  // 20 pixels away
      fighter.Watch(state, t);
      if (fighter.Next(state, t, random) == KeysOf(Player::kRight).kick) kicked = t;
    }
    ASSERT_TRUE(kicked);
    EXPECT_GE(*kicked, jump + reaction);
    EXPECT_LE(*kicked, jump + reaction + kSecond / 60);
  }
}

// On top of the other or a few steps through it, where no blow lands
// either way, every level walks back to its own side, into its kick's
// reach, within two seconds (its reaction time among them), from either
// seat. The other stands still; only walking keys move anyone here.
TEST(Cpu, EachLevelWalksOutOfAClinch) {
  Screen screen;
  screen.Locate(5, 36);
  screen.PrintText(" FIGHT!");
  constexpr int16_t kOther = 301;
  for (int level = 1; level <= kCpuLevels; ++level) {
    for (Player side : {Player::kLeft, Player::kRight}) {
      for (int16_t through : {0, 10}) {
        for (uint64_t seed = 1; seed <= 5; ++seed) {
          SCOPED_TRACE(testing::Message()
                       << "level " << level << ", " << (side == Player::kLeft ? "left" : "right")
                       << ", " << through << " through, seed " << seed);
          CpuConfig config;
          (side == Player::kLeft ? config.left : config.right) = true;
          config.leftLevel = config.rightLevel = level;
          CpuSeats seats(config, seed, HeadlessHost::kSampleRate);
          GameState state;
          state.X(Opponent(side)) = kOther;
          state.X(side) =
              static_cast<int16_t>(side == Player::kLeft ? kOther + through : kOther - through);
          std::optional<int64_t> out;
          for (int64_t t = 0; t < 3 * kSecond && !out; t += kSecond / 60) {
            for (const CpuKey& key : seats.Look(screen, state, t, true, 0))
              state.X(side) = WalkedTo(side, state.X(side), key.ch);
            const int gap = state.rightX - state.leftX;
            if (gap > 0 && gap < kKickReach) out = t;
          }
          ASSERT_TRUE(out);
          EXPECT_LE(*out, 2 * kSecond);
        }
      }
    }
  }
}

// Two demos with other seeds are other matches.
TEST(Cpu, DemosWithOtherSeedsLookDifferent) {
  std::vector<std::vector<uint8_t>> pictures;
  for (uint64_t seed : {1, 2}) {
    HeadlessRun run(Demo(5, 4, seed, 1));
    ASSERT_EQ(run.Run(), 0);
    const Screen& screen = run.runtime().screen();
    pictures.emplace_back(screen.Pixels(), screen.Pixels() + 640 * 480);
  }
  EXPECT_NE(pictures[0], pictures[1]);
}

// Replays the keys one run's computer typed, at the same looks, with no
// computer seat: the game's generator ends in the same state and the screen
// is the same, so the computer drew nothing from the game's generator. Time
// passes as in the headless host: a sound wait to its end, an idle wait to
// the next refresh.
class ReplayDriver final : public RuntimeDriver {
 public:
  ReplayDriver(const std::vector<CpuTyped>& log, uint64_t endLook) : log_(log), endLook_(endLook) {}
  void LookForKey(Runtime& rt) override {
    if (rt.keyLooks() == endLook_) throw ProgramExit{};
    while (next_ < log_.size() && log_[next_].look == rt.keyLooks()) {
      const CpuKey& key = log_[next_++].key;
      rt.TypeKey(key.key, key.ch, key.shifted);
    }
  }
  void WaitForSound(Runtime& rt, int atMost) override {
    rt.queue().Advance(static_cast<int>(rt.queue().SamplesUntilAtMost(atMost)), nullptr);
  }
  void Idle(Runtime& rt) override {
    rt.queue().Advance(static_cast<int>(HeadlessHost::kRefreshSamples), nullptr);
  }

 private:
  const std::vector<CpuTyped>& log_;
  uint64_t endLook_;
  size_t next_ = 0;
};

TEST(Cpu, TheGamesRandomSequenceIsAsWithPeople) {
  // From the splash (whose colours come from the game's generator) through
  // two matches with the arena chosen in the menu.
  HeadlessRun withCpu(Demo(3, 4, 5, 2, ""));
  withCpu.session().cpu().KeepLog(true);
  ASSERT_EQ(withCpu.Run(), 0);
  const auto& log = withCpu.session().cpu().log();
  ASSERT_GT(log.size(), 100u);

  ReplayDriver host(log, withCpu.runtime().keyLooks());
  Runtime rt(host, "", HeadlessHost::kSampleRate);
  Game game(rt.screen(), rt);
  try {
    game.Main();
  } catch (const ProgramExit&) {
  }
  EXPECT_EQ(rt.keyLooks(), withCpu.runtime().keyLooks());
  EXPECT_EQ(rt.RandomState(), withCpu.runtime().RandomState());
  EXPECT_EQ(game.state.arena, withCpu.game().state.arena);
  EXPECT_EQ(std::vector<uint8_t>(rt.screen().Pixels(), rt.screen().Pixels() + 640 * 480),
            std::vector<uint8_t>(withCpu.runtime().screen().Pixels(),
                                 withCpu.runtime().screen().Pixels() + 640 * 480));
}

// One computer seat beside a person (here a key script): the person's keys
// at the computer's prompt are rubbed out, the computer names itself and
// fights the idle left fighter to a knockout; the run ends at the winner.
TEST(Cpu, OneSeatTypesItsNameAndFights) {
  Options options;
  options.headless = true;
  options.commandTail = "/skip";
  options.script = ParseKeyScript("<enter>Me<enter>Zq").Take();
  options.cpu.right = true;
  options.cpu.rightLevel = 4;
  options.cpu.seed = 3;
  HeadlessRun run(options);
  ASSERT_EQ(run.Run(), 0);
  EXPECT_EQ(run.game().state.leftName, "Me");
  EXPECT_EQ(run.game().state.rightName, "CPU");
  EXPECT_EQ(run.session().cpu().tally().right(), 1);
  EXPECT_EQ(run.runtime().screen().RowText(5).find("CPU Wins!") != std::string::npos, true)
      << run.runtime().screen().RowText(5);
  EXPECT_EQ(run.session().cpu().StatsText().substr(run.session().cpu().StatsText().find("wins:")),
            "wins: left 0, right 1");
}

TEST(Cpu, DemoNamesBothSeatsAndHandsTheKeyboardBack) {
  HeadlessRun run(Demo(3, 3, 8, 1));
  ASSERT_EQ(run.Run(), 0);
  EXPECT_EQ(run.game().state.leftName, "CPU");
  EXPECT_EQ(run.game().state.rightName, "CPU 2");

  // The same seats at a fight: both type until a person presses a key.
  Screen screen;
  GameState state;
  screen.Locate(5, 36);
  screen.PrintText(" FIGHT!");
  for (bool demo : {true, false}) {
    CpuConfig config;
    config.left = demo;
    config.right = true;
    CpuSeats seats(config, 1, HeadlessHost::kSampleRate);
    auto typedIn = [&](int64_t from) {
      size_t n = 0;
      for (int64_t t = from; t < from + 2 * kSecond; t += kSecond / 60)
        n += seats.Look(screen, state, t, true, 0).size();
      return n;
    };
    EXPECT_GT(typedIn(0), 0u);
    seats.PersonPressed();
    // The demo stops for good; a single seat plays on beside the person.
    EXPECT_EQ(typedIn(2 * kSecond) > 0, !demo);
    EXPECT_EQ(seats.KeepsRunning(), !demo);
  }
}

TEST(Cpu, WinsAreCountedForTwoPeopleToo) {
  Options options;
  options.headless = true;
  options.commandTail = "/skip";
  // 281 steps bring the left fighter within a kick of the right one.
  options.script = ParseKeyScript("<enter>a<enter>b<enter>q" + std::string(281, 'd') +
                                  std::string(20, 'z') + "k<enter>c<enter>d<enter>q" +
                                  std::string(281, '4') + std::string(20, '0') + "k")
                       .Take();
  HeadlessRun run(options);
  ASSERT_EQ(run.Run(), 0);
  EXPECT_EQ(run.session().cpu().StatsText(), "wins: left 1, right 1");
}

// The README's picture of the demo, made by `make pictures` with the same
// options (DEMO_PICTURE in the Makefile).
TEST(Cpu, TheDemoMatchesItsPicture) {
  const std::string shot = testing::TempDir() + "vexaroon-demo.png";
  auto options = ParseOptions({"--headless", "/skip", "--cpu", "both", "--cpu-level", "5,4",
                               "--cpu-seed", "3", "--keys", "<wait 26500><shot " + shot + ">"});
  ASSERT_TRUE(options) << options.Error();
  HeadlessRun run(*options);
  ASSERT_EQ(run.Run(), 0);
  std::vector<uint8_t> want, got;
  int ww = 0, wh = 0, gw = 0, gh = 0;
  ASSERT_TRUE(ReadPng(std::string(VX_SOURCE_DIR) + "/tests/golden/cpu/demo.png", want, ww, wh));
  ASSERT_TRUE(ReadPng(shot, got, gw, gh));
  EXPECT_EQ(gw, ww);
  EXPECT_EQ(gh, wh);
  EXPECT_TRUE(got == want) << "the demo differs from tests/golden/cpu/demo.png";
  std::remove(shot.c_str());
}

TEST(Cpu, OptionsAreParsedAndBadOnesAreOneLine) {
  auto o = ParseOptions({"--cpu", "right", "--cpu-level", "5", "--cpu-seed=42", "--matches", "3"});
  ASSERT_TRUE(o) << o.Error();
  EXPECT_FALSE(o->cpu.left);
  EXPECT_TRUE(o->cpu.right);
  EXPECT_EQ(o->cpu.leftLevel, 5);
  EXPECT_EQ(o->cpu.rightLevel, 5);
  EXPECT_EQ(o->cpu.seed, 42u);
  EXPECT_EQ(o->cpu.matches, 3);
  o = ParseOptions({"--cpu", "both", "--cpu-level", "1,4"});
  ASSERT_TRUE(o) << o.Error();
  EXPECT_TRUE(o->cpu.left && o->cpu.right);
  EXPECT_EQ(o->cpu.leftLevel, 1);
  EXPECT_EQ(o->cpu.rightLevel, 4);
  EXPECT_EQ(DescribeCpu(o->cpu, 7), "--cpu both --cpu-level 1,4 --cpu-seed 7");

  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--cpu", "middle"}, "--cpu needs left, right, both or none"},
      {{"--cpu"}, "--cpu needs a value"},
      {{"--cpu-level", "0"}, "--cpu-level needs a level from 1 to 5"},
      {{"--cpu-level", "6"}, "--cpu-level needs a level from 1 to 5"},
      {{"--cpu-level", "3,"}, "--cpu-level needs a level from 1 to 5"},
      {{"--cpu-level", "3,4,5"}, "--cpu-level needs a level from 1 to 5"},
      {{"--cpu-seed", "-1"}, "--cpu-seed needs a whole number"},
      {{"--cpu-seed", "18446744073709551616"}, "--cpu-seed needs a whole number"},
      {{"--matches", "0"}, "--matches needs a whole number from 1"},
      {{"--headless", "--replay", "x.vxr", "--cpu", "both"}, "--take gives the computer a seat"},
  };
  for (const Case& c : cases) {
    auto parsed = ParseOptions(c.args);
    EXPECT_FALSE(parsed);
    EXPECT_NE(parsed.Error().find(c.message), std::string::npos) << parsed.Error();
    EXPECT_EQ(parsed.Error().find('\n'), std::string::npos);
  }
}

// A recording of a computer's run names its seats and seed, and plays back
// without the computer: its keys are in the recording like a person's.
TEST(Cpu, ARecordingKeepsTheSeedAndPlaysBack) {
  const std::string file = testing::TempDir() + "vexaroon-cpu.vxr";
  Options options = Demo(4, 2, 9, 1);
  options.record = file;
  std::string shown;
  {
    HeadlessRun run(options);
    ASSERT_EQ(run.Run(), 0);
    shown = run.runtime().screen().RowText(5);
  }
  const Replay replay = ReadReplay(file).Take();
  EXPECT_EQ(replay.cpu, "--cpu both --cpu-level 4,2 --cpu-seed 9");
  Options playback;
  playback.headless = true;
  playback.replay = file;
  HeadlessRun run(playback);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.runtime().screen().RowText(5), shown);
  EXPECT_NE(shown.find("Wins!"), std::string::npos);
  std::remove(file.c_str());
}

}  // namespace
}  // namespace vx
