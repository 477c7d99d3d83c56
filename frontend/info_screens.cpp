#include "game/game.h"
#include "platform/errors.h"

namespace vx {

namespace {

constexpr const char* kInstructions[] = {
    "V E X A R O O N",
    "",
    "This is a VERY simplified fighting game for two players.",
    "Controls (make sure Num Lock is on):",
    "Left player:",
    "z - kick",
    "x - punch",
    "a - left",
    "d - right",
    "Right player:",
    "keypad 0 - kick",
    "keypad . - punch",
    "keypad 4 - left",
    "keypad 6 - right",
};

constexpr const char* kCredits[] = {
    "Producer: Morvel",
    "Programmer: Morvel",
    "Graphics: Morvel",
    "Designer: Morvel",
    "THE RULER OF THE UNIVERSE: Morvel :) What? It's my game! I can put that there!",
    "Beta Testing: Morvel, Ulvra, and Dad",
    "Thanks to Vorlanthep for the keyboard buffer clearing routine",
    "This game is a Draloq production.",
};

}  // namespace

void Game::InstructionsScreen() {
  if (!Resuming()) {
    // No colour of its own: the menu has set white.
    screen().ClearScreen();
    for (const char* line : kInstructions) {
      if (*line != '\0') screen().PrintText(line);  // row 2 is only a line end
      screen().NewLine();
    }
  }
  At(Site::kInstructions);
  io().WaitKeys(1);
}

void Game::CreditsScreen() {
  if (!Resuming()) {
    screen().ClearScreen();
    for (const char* line : kCredits) {
      screen().PrintText(line);
      screen().NewLine();
    }
  }
  At(Site::kCredits);
  io().WaitKeys(1);
}

void Game::QuitScreen() {
  if (!Resuming()) {
    screen().SetMode(0);
    screen().SetWidth(80);
    // Cleared before the colour is set, so only the goodbye line's own cells
    // get the blue background.
    screen().ClearScreen();
    screen().SetColor(kYellow, kBlue);
    screen().PrintText("Thank you for playing Draloq Vexaroon!");
    screen().NewLine();
  }
  At(Site::kQuit);
  io().WaitKeys(1);
  io().EndProgram();
  // Not reached: the call above ends the program by unwinding. The compiler
  // cannot see that through the virtual call.
  throw ProgramExit{};
}

}  // namespace vx
