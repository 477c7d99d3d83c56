#include <optional>
#include <string>

#include "game/game.h"

namespace vx {

namespace {

// Longest tail of comboKeys worth keeping; see FightLoop.
constexpr size_t kComboTail = kLongestSequence - 1;

// The blow of a key, if it is one of the four blow keys.
std::optional<Blow> BlowOf(const std::string& key) {
  if (key.size() != 1) return std::nullopt;
  for (Player player : {Player::kLeft, Player::kRight}) {
    if (key[0] == KeysOf(player).kick) return KickOf(player);
    if (key[0] == KeysOf(player).punch) return PunchOf(player);
  }
  return std::nullopt;
}

// Walks a fighter if the key is one of its walking keys, within the lane.
void Walk(GameState& state, const std::string& key) {
  if (key.size() != 1) return;
  for (Player player : {Player::kLeft, Player::kRight})
    state.X(player) = WalkedTo(player, state.X(player), key[0]);
}

}  // namespace

void Game::ClearKeyBuffer() {
  io().ClearKeyBuffer();
}

std::string Game::FightLoop() {
  std::string lastKey;
  for (;;) {
    if (!Resuming()) {
      state.laneColor = DrawArena();
      DrawFighter(Player::kRight, Pose::kStance);
      DrawFighter(Player::kLeft, Pose::kStance);
      DrawStatus();
    }

    // Every look of the loop is the same place, with nothing on the stack
    // but the key it returns: a snapshot taken at one restores in place at
    // any other.
    do {
      At(Site::kFight);
      lastKey = io().ReadKey();
    } while (lastKey.empty());

    // comboKeys would otherwise grow by a key per keystroke for as long as no
    // special move fires, over any number of matches. SpecialMoves runs after
    // every appended key and empties comboKeys whenever it finds a sequence,
    // so the text before the new key never holds a whole sequence: a match
    // always ends at the newest key. The longest sequence has 7 keys
    // (kLongestSequence), so only the 6 characters before the new key can
    // take part in it (a two-character key starts with NUL, which no
    // sequence contains, so it never completes one). Dropping everything
    // older fires exactly the same moves at exactly the same keys.
    if (state.comboKeys.size() > kComboTail)
      state.comboKeys.erase(0, state.comboKeys.size() - kComboTail);
    state.comboKeys += lastKey;

    SpecialMoves();

    if (state.comboFlag == kComboFired) {
      // The key that completed a special move has no action of its own.
      state.comboFlag = kNoCombo;
    } else {
      Walk(state, lastKey);
      if (const std::optional<Blow> blow = BlowOf(lastKey)) {
        const Player defender = Opponent(blow->attacker);
        state.laneColor = DrawArena();
        // Drawn before the hit test: the bar still shows the health before
        // this blow until the next pass redraws it.
        DrawStatus();
        DrawFighter(defender, Pose::kStance);
        DrawFighter(blow->attacker, blow->pose);
        if (state.WithinReach(blow->reach)) {
          HitSound();
          int16_t& health = state.Health(defender);
          health = static_cast<int16_t>(health - blow->damage);
        }
        // Keys hammered in during the blow are dropped, whether it landed
        // or not, so a held key does not queue up a string of attacks.
        ClearKeyBuffer();
      }
    }

    // A blow's or a special move's picture is painted over by the next pass
    // (or the knockout) at once: it gets its one refresh on the display.
    io().ShowPicture();

    if (!(state.leftHealth > 0 && state.rightHealth > 0 && lastKey != kEsc)) return lastKey;
  }
}

}  // namespace vx
