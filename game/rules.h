// The fight's rules as the players know them: each side's keys, the blows
// with their reach and damage, the special moves' key sequences and the
// limits of the lane. The fight loop and the special moves act by these
// tables, and the computer player reads them to know what it may type and
// what lands from where, so a rule is written down once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/state.h"

namespace vx {

// The three figures of a fighter, by the numbers the game gives them.
enum class Pose : int16_t { kStance = 0, kPunch = 1, kKick = 2 };

// One blow: who strikes, in which pose, and how it lands. A blow lands by
// distance, not by pixels: while the left fighter stands on the left and the
// gap between the two axes is under its reach (GameState::WithinReach).
struct Blow {
  Player attacker;  // the other one is the defender
  Pose pose;
  int16_t reach;   // pixels
  int16_t damage;  // points of the defender's health
};

// The lane: a fighter at the left limit does not step left, one at the
// right limit does not step right. The right fighter starts at 615, beyond
// the right limit: it cannot step right until it has walked down to 609 or
// less.
inline constexpr int16_t kLeftLimit = 25;
inline constexpr int16_t kRightLimit = 609;
inline constexpr int16_t kStep = 2;  // pixels a walking key moves

// The ordinary blows: a punch reaches 75 pixels and costs 1 point of health,
// a kick reaches 30 and costs 5.
inline constexpr int16_t kPunchReach = 75, kPunchDamage = 1;
inline constexpr int16_t kKickReach = 30, kKickDamage = 5;

// A side's four keys. The right side's are the keypad's with Num Lock on;
// the same characters from the main keyboard act the same.
struct FighterKeys {
  char walkLeft, walkRight, punch, kick;
};
inline constexpr FighterKeys kLeftKeys{'a', 'd', 'x', 'z'};
inline constexpr FighterKeys kRightKeys{'4', '6', '.', '0'};
constexpr const FighterKeys& KeysOf(Player player) {
  return player == Player::kLeft ? kLeftKeys : kRightKeys;
}

// The walking keys that take a fighter towards the other and away from it,
// while each stands on its own side.
constexpr char TowardKey(Player player) {
  return player == Player::kLeft ? kLeftKeys.walkRight : kRightKeys.walkLeft;
}
constexpr char AwayKey(Player player) {
  return player == Player::kLeft ? kLeftKeys.walkLeft : kRightKeys.walkRight;
}

// Where a key leaves a fighter standing at x: a walking key of its side
// takes it a step, within the lane; any other key leaves it where it is.
constexpr int16_t WalkedTo(Player player, int16_t x, char key) {
  if (key == KeysOf(player).walkLeft && x > kLeftLimit) return static_cast<int16_t>(x - kStep);
  if (key == KeysOf(player).walkRight && x < kRightLimit) return static_cast<int16_t>(x + kStep);
  return x;
}

constexpr Blow PunchOf(Player player) {
  return {player, Pose::kPunch, kPunchReach, kPunchDamage};
}
constexpr Blow KickOf(Player player) {
  return {player, Pose::kKick, kKickReach, kKickDamage};
}

// The special moves. The special kick and punch reach as far as the
// ordinary ones and cost more; the bolt punch reaches further still, and a
// bolt flies whether it lands or not.
enum class SpecialKind : int16_t { kKick, kPunch, kBolt };
inline constexpr int kSpecialKinds = 3;
inline constexpr int16_t kSpecialKickReach = kKickReach, kSpecialKickDamage = 10;
inline constexpr int16_t kSpecialPunchReach = kPunchReach, kSpecialPunchDamage = 7;
inline constexpr int16_t kBoltReach = 90, kBoltDamage = 15;

struct SpecialMove {
  std::string_view sequence;  // the keys typed one after the other
  SpecialKind kind;
  Blow blow;
};

// Tested in this order. The first keys of each sequence are ordinary keys
// when typed (walking, blows); only the last one is taken by the move. A
// key of the other player typed in between breaks the sequence.
inline constexpr SpecialMove kSpecialMoves[] = {
    {"4646460",
     SpecialKind::kKick,
     {Player::kRight, Pose::kKick, kSpecialKickReach, kSpecialKickDamage}},
    {"adadadz",
     SpecialKind::kKick,
     {Player::kLeft, Pose::kKick, kSpecialKickReach, kSpecialKickDamage}},
    {"444666.",
     SpecialKind::kPunch,
     {Player::kRight, Pose::kPunch, kSpecialPunchReach, kSpecialPunchDamage}},
    {"aaadddx",
     SpecialKind::kPunch,
     {Player::kLeft, Pose::kPunch, kSpecialPunchReach, kSpecialPunchDamage}},
    {"460..", SpecialKind::kBolt, {Player::kRight, Pose::kPunch, kBoltReach, kBoltDamage}},
    {"adzxx", SpecialKind::kBolt, {Player::kLeft, Pose::kPunch, kBoltReach, kBoltDamage}},
};

// The longest sequence, and so how many of the latest keys can take part
// in the next move.
constexpr size_t LongestSequence() {
  size_t longest = 0;
  for (const SpecialMove& move : kSpecialMoves)
    longest = move.sequence.size() > longest ? move.sequence.size() : longest;
  return longest;
}
inline constexpr size_t kLongestSequence = LongestSequence();

constexpr const SpecialMove& SpecialMoveOf(Player player, SpecialKind kind) {
  for (const SpecialMove& move : kSpecialMoves)
    if (move.blow.attacker == player && move.kind == kind) return move;
  return kSpecialMoves[0];  // not reached: every side has every kind
}

}  // namespace vx
