#include <string>

#include "game/game.h"

namespace vx {

namespace {

struct SpecialMove {
  const char* sequence;
  Blow blow;
  bool bolt;  // a bolt flies, and its tune sounds instead of the hit sound
};

// What each kind of special move reaches (in pixels, by distance) and costs.
// The special kick and punch reach as far as the ordinary ones.
constexpr int16_t kSpecialKickReach = kKickReach, kSpecialKickDamage = 10;
constexpr int16_t kSpecialPunchReach = kPunchReach, kSpecialPunchDamage = 7;
constexpr int16_t kBoltReach = 90, kBoltDamage = 15;

constexpr Player kLeft = Player::kLeft, kRight = Player::kRight;

// Tested in this order. The first keys of each sequence are ordinary keys
// when typed (walking, blows); only the last one is taken by the move.
constexpr SpecialMove kMoves[] = {
    {"4646460", {kRight, Pose::kKick, kSpecialKickReach, kSpecialKickDamage}, false},
    {"adadadz", {kLeft, Pose::kKick, kSpecialKickReach, kSpecialKickDamage}, false},
    {"444666.", {kRight, Pose::kPunch, kSpecialPunchReach, kSpecialPunchDamage}, false},
    {"aaadddx", {kLeft, Pose::kPunch, kSpecialPunchReach, kSpecialPunchDamage}, false},
    {"460..", {kRight, Pose::kPunch, kBoltReach, kBoltDamage}, true},
    {"adzxx", {kLeft, Pose::kPunch, kBoltReach, kBoltDamage}, true},
};

}  // namespace

void Game::SpecialMoves() {
  for (const SpecialMove& move : kMoves) {
    if (state.comboKeys.find(move.sequence) == std::string::npos) continue;
    state.comboKeys.clear();
    state.comboFlag = kComboFired;

    const Blow& blow = move.blow;
    const Player defender = Opponent(blow.attacker);
    state.laneColor = DrawArena();
    DrawStatus();
    DrawFighter(defender, Pose::kStance);
    DrawFighter(blow.attacker, blow.pose);

    if (move.bolt) {
      // Six diagonal strokes of 10 pixels towards the defender in colour 9
      // (light blue); the far end lies exactly at the bolt's reach. Near the
      // left edge the start x is negative and "BM-3,235" becomes a relative
      // move from the pen, which takes the bolt below the screen; the range
      // test is unaffected.
      if (blow.attacker == Player::kRight) {
        screen().DrawTurtle("C9 BM" + DecimalText(state.rightX - 30) + ",235 G10H10G10H10G10H10");
      } else {
        screen().DrawTurtle("C9 BM" + DecimalText(state.leftX + 30) + ",235 F10E10F10E10F10E10");
      }
    }

    if (state.WithinReach(blow.reach)) {
      if (move.bolt) {
        io().PlayMusic(kBoltTune);
      } else {
        HitSound();
      }
      int16_t& health = state.Health(defender);
      health = static_cast<int16_t>(health - blow.damage);
    }
    ClearKeyBuffer();
    // comboKeys is empty now, so no later row can match in this call.
  }
}

}  // namespace vx
