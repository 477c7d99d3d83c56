// Whole headless matches of the computer against simple players: a hand that
// types one pattern at its own pace through the session, as a person's keys
// come, whatever the computer does. tests/cpu_play_test.cpp plays its panel
// with it, tools/cpu_panel.cpp (`make bench`) a second panel and the
// variety of the computer's play.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cpu/cpu_player.h"
#include "game/rules.h"
#include "hosts/common/session.h"
#include "hosts/headless/headless.h"
#include "platform/keyscript.h"

namespace vx {

// One pattern of play: the key its hand types at a beat of the fight, or
// nothing, from what the screen shows (the fighters' places). `beat` counts
// the hand's beats since the fight began.
enum class Blows : uint8_t { kNone, kPunches, kKicks };  // the blows it throws, at most
struct Pattern {
  const char* name;
  double keysPerSecond;  // the hand's pace
  Blows blows;
  std::function<std::optional<char>(const GameState& state, Player side, uint64_t beat)> key;
};

inline int Gap(const GameState& state) {
  return state.rightX - state.leftX;
}

// A held key repeats 10.9 times a second, the fastest a hand types.
inline constexpr double kFullSpeed = 10.9;

// The headless host with a hand of the panel at the keyboard beside the
// computer's seat: the hand types on its beat whether or not the game is
// ready for the key, so a key that comes while a blow is being struck is
// lost to the blow's emptying of the keyboard, as a person's is. It also
// watches the special moves that fire and how long the fight lasts.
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
    Watch(rt);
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
  // Game time (samples) from the fight's screen to the first knockout.
  std::optional<int64_t> fightStart, knockout;
  // The gap between the fighters from each game time on (samples) where it
  // changed in the fight.
  std::vector<std::pair<int64_t, int>> gaps;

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
      nextBeat_ = now + HeadlessHost::kSampleRate / 2;
    }
    while (*nextBeat_ <= now) {
      if (auto key = pattern_->key(state, side_, beat_++)) session_->TypeLive(PcKey::kChar, *key);
      nextBeat_ =
          *nextBeat_ + static_cast<int64_t>(HeadlessHost::kSampleRate / pattern_->keysPerSecond);
    }
  }

  // Which special move fired since the last look: comboKeys was emptied,
  // and what it held before ends in all but the last key of one sequence.
  void Watch(const Runtime& rt) {
    const GameState& state = session_->game().state;
    const CpuSight sight = watch_(rt.screen(), state);
    if (sight == CpuSight::kFight && !fightStart) fightStart = rt.queue().Now();
    if (sight == CpuSight::kFight && (gaps.empty() || gaps.back().second != Gap(state)))
      gaps.emplace_back(rt.queue().Now(), Gap(state));
    if (sight == CpuSight::kKnockout && !knockout) knockout = rt.queue().Now();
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
  CpuSightCache see_, watch_;
};

struct MatchResult {
  int winner = 0;  // 1 left, 2 right, 0 no knockout within the bound
  std::map<std::pair<Player, SpecialKind>, int> specials;
  double fightSeconds = 0;  // to the knockout (or the bound)
  // The fight keys the computer typed (its first seat) within a bolt's reach
  // of the other, on either side of it: where it has choices to make.
  std::string nearKeys;
};

// One match: the computer at `levels` on the sides it plays, a hand of the
// panel (if any) on the other. A fight that has not ended by
// `maxFightSeconds` of game time stops there, with no winner.
inline MatchResult PlayMatch(const Pattern* pattern, bool cpuLeft, bool cpuRight, int leftLevel,
                             int rightLevel, uint64_t seed, int maxFightSeconds) {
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
  options.maxGameSeconds = maxFightSeconds;
  PanelHost host(pattern, cpuLeft ? Player::kRight : Player::kLeft);
  Session session(options, host);
  session.cpu().KeepLog(true);
  const int code = session.Run();
  MatchResult result;
  const Player seat = cpuLeft ? Player::kLeft : Player::kRight;
  const FighterKeys& keys = KeysOf(seat);
  for (const CpuTyped& typed : session.cpu().log()) {
    const char c = typed.key.ch;
    const auto gap = std::upper_bound(host.gaps.begin(), host.gaps.end(),
                                      std::pair<int64_t, int>(typed.at, INT_MAX));
    if (typed.side == seat && typed.key.key == PcKey::kChar && gap != host.gaps.begin() &&
        std::abs(std::prev(gap)->second) < kBoltReach &&
        (c == keys.walkLeft || c == keys.walkRight || c == keys.punch || c == keys.kick))
      result.nearKeys += c;
  }
  if (host.fightStart) {
    const int64_t end = host.knockout.value_or(
        int64_t{maxFightSeconds} * HeadlessHost::kSampleRate + *host.fightStart);
    result.fightSeconds = static_cast<double>(end - *host.fightStart) / HeadlessHost::kSampleRate;
  }
  result.specials = host.specials;
  if (code != 0) return result;
  const MatchTally& tally = session.cpu().tally();
  result.winner = tally.left() > 0 ? 1 : tally.right() > 0 ? 2 : 0;
  return result;
}

}  // namespace vx
