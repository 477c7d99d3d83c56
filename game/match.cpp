#include <string>

#include "game/game.h"

namespace vx {

namespace {

// The status bar prints each name in a 25-column field.
constexpr size_t kLongestName = 25;

std::string AskName(Game& game, std::string_view prompt, Site site) {
  for (;;) {
    game.At(site);
    std::string name = game.io().ReadLine(prompt);
    if (name.size() <= kLongestName) return name;
    game.screen().PrintText("Name is too long!");
    game.screen().NewLine();
  }
}

}  // namespace

MatchOutcome Game::PlayGame() {
  if (Runs(Site::kLeftName, Site::kRightName)) {
    if (!Resuming()) {
      state.leftHealth = kFullHealth;
      state.rightHealth = kFullHealth;
      state.leftX = kLeftStartX;
      state.rightX = kRightStartX;
      screen().ClearScreen();
    }
    if (!Resumes(Site::kRightName))
      state.leftName = AskName(*this, "Left player's name: ", Site::kLeftName);
    state.rightName = AskName(*this, "Right player's name: ", Site::kRightName);
    screen().ClearScreen();
  }

  if (Runs(Site::kRoundTune, Site::kRoundTune)) {
    if (!Resuming()) {
      state.laneColor = DrawArena();
      DrawFighter(Player::kLeft, Pose::kStance);
      DrawFighter(Player::kRight, Pose::kStance);
      DrawStatus();
      screen().Locate(5, std::nullopt);
      PrintCentered("Round 1");
    }
    // Foreground: the banner's tune plays out before the fight can start.
    // Its tempo of 255 stays in force for the rest of the match.
    At(Site::kRoundTune);
    io().PlayMusic("MFO1T255L1DL2EFL1D");

    state.laneColor = DrawArena();
    DrawFighter(Player::kLeft, Pose::kStance);
    DrawFighter(Player::kRight, Pose::kStance);
    DrawStatus();
    for (int i = 0; i < 6; ++i) io().PlayMusic("MBL8AL32G");
  }

  if (Runs(Site::kStartSignal, Site::kStartSignal)) {
    // The start signal flashes until a key; that key only starts the fight.
    std::string key;
    do {
      if (!Resuming()) {
        screen().Locate(5, std::nullopt);
        screen().SetColor(1 + RandomBelow(15));  // any colour but black
        PrintCentered(" FIGHT!");
      }
      At(Site::kStartSignal);
      key = io().ReadKey();
    } while (key.empty());
    screen().SetColor(kWhite);
  }

  // Re-entered after the fight, the fight ended by a knockout (Esc leaves
  // with no wait after it).
  const std::string lastKey = Runs(Site::kFight, Site::kFight) ? FightLoop() : std::string();

  if (!Resuming()) {
    // Keys still waiting from the fight must not end the final wait.
    io().DiscardWaitingKeys();
  }

  if (state.leftHealth <= 0) {
    if (Runs(Site::kBurst, Site::kBurst)) KnockoutBurst(Player::kLeft);
    if (!Resuming()) {
      screen().Locate(5, std::nullopt);
      TypeCentered(state.rightName + " Wins!");
    }
  }
  if (state.rightHealth <= 0) {
    if (Runs(Site::kBurst, Site::kBurst)) KnockoutBurst(Player::kRight);
    if (!Resuming()) {
      screen().Locate(5, std::nullopt);
      TypeCentered(state.leftName + " Wins!");
    }
  }
  // An abandoned match ends here; the menu starts afresh from its first step.
  if (lastKey == kEsc) return MatchOutcome::kAbandoned;

  At(Site::kWinnerWait);
  io().WaitKeys(1);
  screen().ClearScreen();
  return MatchOutcome::kKnockout;
}

}  // namespace vx
