// How well the computer plays, in whole headless matches: against a panel
// of simple players a person might try (each a hand that types one pattern
// at its own pace, whatever the computer does), and against its own levels.
// Each test prints its table.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cpu/cpu_player.h"
#include "game/rules.h"
#include "hosts/headless/headless.h"

namespace vx {
namespace {

constexpr int kRate = HeadlessHost::kSampleRate;
constexpr int kSeeds = 10;

// One pattern of play: the key its hand types at a beat of the fight, or
// nothing, from what the screen shows (the fighters' places). `beat` counts
// the hand's beats since the fight began.
struct Pattern {
  const char* name;
  double keysPerSecond;  // the hand's pace
  bool strikes;          // it throws blows at all
  std::function<std::optional<char>(const GameState& state, Player side, uint64_t beat)> key;
};

int Gap(const GameState& state) {
  return state.rightX - state.leftX;
}

// A held key repeats 10.9 times a second, the fastest a hand types.
constexpr double kFullSpeed = 10.9;

const std::vector<Pattern>& Panel() {
  static const std::vector<Pattern> panel = {
      {"hammer punch", kFullSpeed, true,
       [](const GameState&, Player side, uint64_t) { return KeysOf(side).punch; }},
      {"hammer kick", kFullSpeed, true,
       [](const GameState&, Player side, uint64_t) { return KeysOf(side).kick; }},
      {"walk in, punch", kFullSpeed, true,
       [](const GameState& s, Player side, uint64_t) {
         return Gap(s) >= kPunchReach ? TowardKey(side) : KeysOf(side).punch;
       }},
      {"walk in, kick", kFullSpeed, true,
       [](const GameState& s, Player side, uint64_t) {
         return Gap(s) >= kKickReach ? TowardKey(side) : KeysOf(side).kick;
       }},
      // Walks up, then a fixed round of blows and steps.
      {"rhythm", 8, true,
       [](const GameState& s, Player side, uint64_t beat) {
         if (Gap(s) >= kPunchReach) return TowardKey(side);
         const char round[] = {KeysOf(side).kick, KeysOf(side).punch, AwayKey(side),
                               TowardKey(side), KeysOf(side).punch};
         return round[beat % std::size(round)];
       }},
      {"stand still", 1, false,
       [](const GameState&, Player, uint64_t) { return std::optional<char>(); }},
      // Holds the key that walks it away, at the edge too.
      {"retreat", kFullSpeed, false,
       [](const GameState&, Player side, uint64_t) { return AwayKey(side); }},
  };
  return panel;
}

// The headless host with a hand of the panel at the keyboard beside the
// computer's seat: the hand types on its beat whether or not the game is
// ready for the key, so a key that comes while a blow is being struck is
// lost to the blow's emptying of the keyboard, as a person's is. It also
// watches the special moves that fire.
class PanelHost final : public SessionHost {
 public:
  PanelHost(const Pattern* pattern, Player side) : pattern_(pattern), side_(side) {}

  int SampleRate() const override { return inner_.SampleRate(); }
  void Attach(Session& session) override {
    session_ = &session;
    inner_.Attach(session);
  }
  void Start() override { inner_.Start(); }
  void Stop() noexcept override { inner_.Stop(); }
  bool EndsWithScript() const override { return true; }
  RunFigures Figures(const Runtime& rt) const override { return inner_.Figures(rt); }

  void PollInput(Runtime& rt) override {
    Watch();
    Type(rt);
    inner_.PollInput(rt);
  }
  void ShowForLook(Runtime& rt) override { inner_.ShowForLook(rt); }
  void WaitForSound(Runtime& rt, int atMost) override {
    // The hand goes on typing through the wait.
    const int64_t end = rt.queue().Now() + rt.queue().SamplesUntilAtMost(atMost);
    while (nextBeat_ && *nextBeat_ < end) {
      inner_.AdvanceTo(rt, *nextBeat_);
      Type(rt);
    }
    inner_.WaitForSound(rt, atMost);
  }
  void Idle(Runtime& rt) override { inner_.Idle(rt); }
  void HoldPicture(Runtime& rt) override { inner_.HoldPicture(rt); }
  void AdvanceTo(Runtime& rt, int64_t clock) override { inner_.AdvanceTo(rt, clock); }

  // The special moves that fired, by side and kind.
  std::map<std::pair<Player, SpecialKind>, int> specials;

 private:
  void Type(Runtime& rt) {
    if (!pattern_) return;
    const GameState& state = session_->game().state;
    const CpuSight sight = see_(rt.screen(), state);
    const bool myPrompt =
        sight == (side_ == Player::kLeft ? CpuSight::kLeftPrompt : CpuSight::kRightPrompt);
    if (myPrompt && rt.keys().Size() == 0 && !session_->ScriptTyping()) {
      session_->TypeLive(PcKey::kEnter);  // no name
      return;
    }
    if (sight != CpuSight::kFight) {
      nextBeat_.reset();
      return;
    }
    const int64_t now = rt.queue().Now();
    // The hand sets in half a second after the fight's screen shows.
    if (!nextBeat_) {
      beat_ = 0;
      nextBeat_ = now + kRate / 2;
    }
    while (*nextBeat_ <= now) {
      if (auto key = pattern_->key(state, side_, beat_++)) session_->TypeLive(PcKey::kChar, *key);
      nextBeat_ = *nextBeat_ + static_cast<int64_t>(kRate / pattern_->keysPerSecond);
    }
  }

  // Which special move fired since the last look: comboKeys was emptied,
  // and what it held before ends in all but the last key of one sequence.
  void Watch() {
    const GameState& state = session_->game().state;
    if (state.comboKeys.empty() && !lastCombo_.empty()) {
      for (const SpecialMove& move : kSpecialMoves) {
        const std::string_view head = move.sequence.substr(0, move.sequence.size() - 1);
        if (lastCombo_.ends_with(head)) ++specials[{move.blow.attacker, move.kind}];
      }
    }
    lastCombo_ = state.comboKeys;
  }

  HeadlessHost inner_;
  Session* session_ = nullptr;
  const Pattern* pattern_;
  Player side_;
  std::optional<int64_t> nextBeat_;
  uint64_t beat_ = 0;
  std::string lastCombo_;
  CpuSightCache see_;
};

struct Result {
  int winner = 0;  // 1 left, 2 right, 0 none
  std::map<std::pair<Player, SpecialKind>, int> specials;
};

// One match: the computer at `levels` on the sides it plays, a hand of the
// panel (if any) on the other.
Result PlayMatch(const Pattern* pattern, bool cpuLeft, bool cpuRight, int leftLevel, int rightLevel,
                 uint64_t seed) {
  Options options;
  options.headless = true;
  options.commandTail = "/skip";
  options.cpu.left = cpuLeft;
  options.cpu.right = cpuRight;
  options.cpu.leftLevel = leftLevel;
  options.cpu.rightLevel = rightLevel;
  options.cpu.seed = seed;
  options.cpu.matches = 1;
  // Play Game from the menu, for the hand; the demo drives its own menus.
  if (pattern) options.script = ParseKeyScript("<enter>").Take();
  // A fight that could not end stops soon, and has no winner.
  options.maxGameSeconds = 600;
  PanelHost host(pattern, cpuLeft ? Player::kRight : Player::kLeft);
  Session session(options, host);
  const int code = session.Run();
  Result result;
  if (code != 0) return result;
  const MatchTally& tally = session.cpu().tally();
  result.winner = tally.left() > 0 ? 1 : tally.right() > 0 ? 2 : 0;
  result.specials = host.specials;
  return result;
}

// Every pattern against a level from both seats, ten seeds each. From
// level 4 up the computer wins at least 9 of 10 against every pattern from
// either seat, level 3 so against most patterns, while levels 1 and 2 lose
// to every pattern that strikes.
class CpuPanel : public testing::TestWithParam<int> {};

TEST_P(CpuPanel, WinsByLevel) {
  const int level = GetParam();
  std::printf("level %d          left    right   (the computer's wins)\n", level);
  int beatenLeft = 0, beatenRight = 0;  // patterns won 9 of 10 against
  for (const Pattern& pattern : Panel()) {
    std::printf("%-16s", pattern.name);
    for (bool left : {true, false}) {
      int wins = 0;
      for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
        const Result r = PlayMatch(&pattern, left, !left, level, level, seed);
        EXPECT_NE(r.winner, 0) << pattern.name << ", seed " << seed;
        wins += r.winner == (left ? 1 : 2);
      }
      std::printf(" %2d/%-4d", wins, kSeeds);
      const std::string what =
          std::string(pattern.name) + (left ? " on the left" : " on the right");
      if (level >= 4) {
        EXPECT_GE(wins, 9) << what;
      }
      if (level <= 2 && pattern.strikes) {
        EXPECT_LE(wins, 3) << what << ": a beginner's level";
      }
      (left ? beatenLeft : beatenRight) += wins >= 9;
    }
    std::printf("\n");
  }
  if (level == 3) {
    EXPECT_GT(2 * beatenLeft, static_cast<int>(Panel().size())) << "on the left";
    EXPECT_GT(2 * beatenRight, static_cast<int>(Panel().size())) << "on the right";
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, CpuPanel, testing::Range(1, kCpuLevels + 1));

// Each level against the one below it, ten seeds from each seat: the
// stronger wins clearly more than half from the left and from the right.
TEST(CpuPlay, EachLevelBeatsTheOneBelowFromBothSeats) {
  for (int level = 2; level <= kCpuLevels; ++level) {
    int asLeft = 0, asRight = 0;
    for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
      asLeft += PlayMatch(nullptr, true, true, level, level - 1, seed).winner == 1;
      asRight += PlayMatch(nullptr, true, true, level - 1, level, seed).winner == 2;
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
  const Pattern& still = Panel()[5];
  ASSERT_STREQ(still.name, "stand still");
  for (bool left : {true, false}) {
    int all = 0;
    for (uint64_t seed = 1; seed <= 5; ++seed) {
      const Result r = PlayMatch(&still, left, !left, 5, 5, seed);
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
