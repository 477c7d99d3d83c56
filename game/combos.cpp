#include <string>

#include "game/game.h"

namespace vx {

namespace {

struct SpecialMove {
  const char* sequence;
  int16_t attacker;  // 1 left, 2 right; the other one is the defender
  int16_t pose;      // 1 punch, 2 kick
  int16_t reach;
  int16_t damage;
  bool bolt;
};

// Tested in this order. The first keys of each sequence are ordinary keys
// when typed (walking, blows); only the last one is taken by the move.
constexpr SpecialMove kMoves[] = {
    {"4646460", 2, 2, 30, 10, false},  // special kick, right
    {"adadadz", 1, 2, 30, 10, false},  // special kick, left
    {"444666.", 2, 1, 75, 7, false},   // special punch, right
    {"aaadddx", 1, 1, 75, 7, false},   // special punch, left
    {"460..", 2, 1, 90, 15, true},     // bolt punch, right
    {"adzxx", 1, 1, 90, 15, true},     // bolt punch, left
};

constexpr const char* kBoltTune = "MBO0L32EFGEFDCO3";

}  // namespace

void Game::SpecialMoves() {
  for (const SpecialMove& move : kMoves) {
    if (state.comboKeys.find(move.sequence) == std::string::npos) continue;
    state.comboKeys.clear();
    state.comboFlag = 1;

    const int16_t defender = move.attacker == 1 ? 2 : 1;
    DrawArena();
    DrawStatus();
    DrawFighter(defender, 0);
    DrawFighter(move.attacker, move.pose);

    if (move.bolt) {
      // Six diagonal strokes of 10 pixels towards the defender; the far end
      // lies exactly at the bolt's reach. Near the left edge the start x is
      // negative and "BM-3,235" becomes a relative move from the pen, which
      // takes the bolt below the screen; the range test is unaffected.
      if (move.attacker == 2) {
        screen().DrawTurtle("C9 BM" + DecimalText(state.rightX - 30) + ",235 G10H10G10H10G10H10");
      } else {
        screen().DrawTurtle("C9 BM" + DecimalText(state.leftX + 30) + ",235 F10E10F10E10F10E10");
      }
    }

    if (state.leftX < state.rightX && state.rightX - state.leftX < move.reach) {
      if (move.bolt) {
        io().PlayMusic(kBoltTune);
      } else {
        HitSound();
      }
      int16_t& health = defender == 1 ? state.leftHealth : state.rightHealth;
      health = static_cast<int16_t>(health - move.damage);
    }
    ClearKeyBuffer();
    // comboKeys is empty now, so no later row can match in this call.
  }
}

}  // namespace vx
