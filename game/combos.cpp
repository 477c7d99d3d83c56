#include <string>

#include "game/game.h"

namespace vx {

void Game::SpecialMoves() {
  for (const SpecialMove& move : kSpecialMoves) {
    if (state.comboKeys.find(move.sequence) == std::string::npos) continue;
    state.comboKeys.clear();
    state.comboFlag = kComboFired;

    const Blow& blow = move.blow;
    const bool bolt = move.kind == SpecialKind::kBolt;
    const Player defender = Opponent(blow.attacker);
    state.laneColor = DrawArena();
    DrawStatus();
    DrawFighter(defender, Pose::kStance);
    DrawFighter(blow.attacker, blow.pose);

    if (bolt) {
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
      if (bolt) {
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
