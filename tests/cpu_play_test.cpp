// How well the computer plays, in whole headless matches: against a panel
// of simple players a person might try (each a hand that types one pattern
// at its own pace, whatever the computer does), and against its own levels.
// Each test prints its table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tests/support/cpu_panel.h"

namespace vx {
namespace {

constexpr int kSeeds = 10;
// Every fight of the panel ends by a knockout well within this: no pattern
// stalls it.
constexpr int kFightBoundSeconds = 120;
// The beginner's level wins against a player who does nothing within this.
constexpr double kStillWinSeconds = 60;

// Walks in until it stands this close, then strikes: on top of the other.
constexpr int kUpClose = 10;

const std::vector<Pattern>& Panel() {
  static const std::vector<Pattern> panel = {
      {"hammer punch", kFullSpeed, Blows::kPunches,
       [](const GameState&, Player side, uint64_t) { return KeysOf(side).punch; }},
      {"hammer kick", kFullSpeed, Blows::kKicks,
       [](const GameState&, Player side, uint64_t) { return KeysOf(side).kick; }},
      {"walk in, punch", kFullSpeed, Blows::kPunches,
       [](const GameState& s, Player side, uint64_t) {
         return Gap(s) >= kPunchReach ? TowardKey(side) : KeysOf(side).punch;
       }},
      {"walk in, kick", kFullSpeed, Blows::kKicks,
       [](const GameState& s, Player side, uint64_t) {
         return Gap(s) >= kKickReach ? TowardKey(side) : KeysOf(side).kick;
       }},
      {"punch up close", kFullSpeed, Blows::kPunches,
       [](const GameState& s, Player side, uint64_t) {
         return Gap(s) >= kUpClose ? TowardKey(side) : KeysOf(side).punch;
       }},
      {"kick up close", kFullSpeed, Blows::kKicks,
       [](const GameState& s, Player side, uint64_t) {
         return Gap(s) >= kUpClose ? TowardKey(side) : KeysOf(side).kick;
       }},
      // Walks up, then a fixed round of blows and steps.
      {"rhythm", 8, Blows::kKicks,
       [](const GameState& s, Player side, uint64_t beat) {
         if (Gap(s) >= kPunchReach) return TowardKey(side);
         const char round[] = {KeysOf(side).kick, KeysOf(side).punch, AwayKey(side),
                               TowardKey(side), KeysOf(side).punch};
         return round[beat % std::size(round)];
       }},
      // Ten steps in, five kicks, wherever the other stands: it ends up on
      // top of the other, and through it.
      {"rush", kFullSpeed, Blows::kKicks,
       [](const GameState&, Player side, uint64_t beat) {
         return beat % 15 < 10 ? TowardKey(side) : KeysOf(side).kick;
       }},
      {"stand still", 1, Blows::kNone,
       [](const GameState&, Player, uint64_t) { return std::optional<char>(); }},
      // Holds the key that walks it away, at the edge too.
      {"retreat", kFullSpeed, Blows::kNone,
       [](const GameState&, Player side, uint64_t) { return AwayKey(side); }},
  };
  return panel;
}

const Pattern& PatternNamed(std::string_view name) {
  for (const Pattern& p : Panel())
    if (name == p.name) return p;
  throw std::logic_error("no pattern " + std::string(name));
}

MatchResult PlayPanel(const Pattern* pattern, bool cpuLeft, bool cpuRight, int leftLevel,
                      int rightLevel, uint64_t seed) {
  return PlayMatch(pattern, cpuLeft, cpuRight, leftLevel, rightLevel, seed, kFightBoundSeconds);
}

// Every pattern against a level from one seat, ten seeds each, every fight
// bounded: each ends by a knockout, one way or the other. From level 4 up
// the computer loses to no pattern more than once in ten, level 3 wins 9 of
// 10 against most patterns, level 1 loses to every pattern that kicks and
// level 2 to every one that kicks at full pace (one that only punches they
// may beat), and level 1 beats a player who does nothing within a minute. Each level and seat is a
// test of its own, so CTest spreads them.
class CpuPanel : public testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(CpuPanel, EveryPatternByLevelAndSeat) {
  const auto [level, left] = GetParam();
  std::printf("level %d, the computer on the %s: wins/losses/no knockout over %d seeds\n", level,
              left ? "left" : "right", kSeeds);
  int beaten = 0;  // patterns won 9 of 10 against
  for (const Pattern& pattern : Panel()) {
    int wins = 0, losses = 0, none = 0;
    double longest = 0;
    for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
      const MatchResult r = PlayPanel(&pattern, left, !left, level, level, seed);
      const std::string what = std::string(pattern.name) + ", seed " + std::to_string(seed);
      EXPECT_NE(r.winner, 0) << what << ": no knockout in " << kFightBoundSeconds << " s";
      wins += r.winner == (left ? 1 : 2);
      none += r.winner == 0;
      losses += r.winner == (left ? 2 : 1);
      longest = std::max(longest, r.fightSeconds);
      if (level == 1 && pattern.blows == Blows::kNone && r.winner != 0) {
        EXPECT_LT(r.fightSeconds, kStillWinSeconds) << what << ": a beginner that plays";
      }
    }
    std::printf("  %-16s %2d/%d/%d   longest fight %5.1f s\n", pattern.name, wins, losses, none,
                longest);
    if (level >= 4) {
      EXPECT_LE(losses, 1) << pattern.name;
    }
    const bool kicker = pattern.blows == Blows::kKicks;
    if ((level == 1 && kicker) || (level == 2 && kicker && pattern.keysPerSecond == kFullSpeed)) {
      EXPECT_LE(wins, 3) << pattern.name << ": a beginner's level";
    }
    if (level == 1 && std::string_view(pattern.name) == "walk in, kick") {
      EXPECT_GT(losses, kSeeds / 2) << "a walk-in and kick beats the first level most times";
    }
    if (pattern.blows == Blows::kNone) {
      EXPECT_EQ(wins, kSeeds) << pattern.name << ": it needs only to walk up and strike";
    }
    beaten += wins >= 9;
  }
  if (level == 3) {
    EXPECT_GT(2 * beaten, static_cast<int>(Panel().size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, CpuPanel,
                         testing::Combine(testing::Range(1, kCpuLevels + 1), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<int, bool>>& info) {
                           return "Level" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "Left" : "Right");
                         });

// Each level against the one below it, ten seeds from each seat: the
// stronger wins clearly more than half from the left and from the right.
TEST(CpuPlay, EachLevelBeatsTheOneBelowFromBothSeats) {
  for (int level = 2; level <= kCpuLevels; ++level) {
    int asLeft = 0, asRight = 0;
    for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
      asLeft += PlayPanel(nullptr, true, true, level, level - 1, seed).winner == 1;
      asRight += PlayPanel(nullptr, true, true, level - 1, level, seed).winner == 2;
    }
    std::printf("level %d against %d: %2d/%d on the left, %2d/%d on the right\n", level, level - 1,
                asLeft, kSeeds, asRight, kSeeds);
    EXPECT_GE(asLeft, 7) << "level " << level << " on the left";
    EXPECT_GE(asRight, 7) << "level " << level << " on the right";
  }
}

// Level 5 shows all three of its side's special moves in a match against a
// player whose hands are still (a key typed between a sequence's keys
// breaks it), from either seat.
TEST(CpuPlay, LevelFiveUsesAllThreeSpecialMoves) {
  const Pattern& still = PatternNamed("stand still");
  for (bool left : {true, false}) {
    int all = 0;
    for (uint64_t seed = 1; seed <= 5; ++seed) {
      const MatchResult r = PlayPanel(&still, left, !left, 5, 5, seed);
      const Player side = left ? Player::kLeft : Player::kRight;
      bool each = true;
      for (SpecialKind kind : {SpecialKind::kKick, SpecialKind::kPunch, SpecialKind::kBolt})
        each = each && r.specials.count({side, kind}) > 0;
      all += each;
    }
    EXPECT_GE(all, 4) << (left ? "left" : "right");
  }
}

}  // namespace
}  // namespace vx
