#include <string>

#include "game/game.h"

namespace vx {

namespace {

// Both printed forms of an entry have the same length, so centring puts them
// at the same column and either one overwrites the other completely.
struct Entry {
  const char* highlighted;
  const char* plain;
};

constexpr Entry kMainEntries[] = {
    {">Play Game<", " Play Game "},
    {">Select Arena<", " Select Arena "},
    {">Instructions<", " Instructions "},
    {">Credits<", " Credits "},
    {">Quit<", " Quit "},
};

constexpr Entry kArenaEntries[] = {
    {">Daytime<", " Daytime "},
    {">Nighttime<", " Nighttime "},
    {">SNES<", " SNES "},
    {">Mars<", " Mars "},
    {">Alien Planet Daytime<", " Alien Planet Daytime "},
    {">Alien Planet Nighttime<", " Alien Planet Nighttime "},
    {">The Void<", " The Void "},
    {">Random<", " Random "},
};

constexpr int16_t kMainCount = kQuitEntry;
// The seven arenas, then "Random".
constexpr int16_t kRandomArenaEntry = kArenaCount + 1;

// The keypad's 8 and 2 with Num Lock on, or the cursor keys.
bool IsUp(const std::string& key) {
  return key == std::string("\0H", 2) || key == "8";
}
bool IsDown(const std::string& key) {
  return key == std::string("\0P", 2) || key == "2";
}

// One of the seven arenas, drawn now.
int16_t RandomArena(Game& game) {
  return static_cast<int16_t>(kDaytime + game.RandomBelow(kArenaCount));
}

}  // namespace

void Game::MainMenu() {
  // Every entry into the menu starts here, including the one after an
  // abandoned match: PlayGame returns instead of calling the menu again, so
  // any number of abandoned matches leave the stack as it was.
  for (;;) {
    if (!Resuming()) {
      state.mainChoice = kPlayGameEntry;
      state.arenaChoice = 1;
      state.arena = RandomArena(*this);
    }

    bool restart = false;
    bool clear = !Resuming();
    while (!restart) {
      if (clear) screen().ClearScreen();
      clear = false;

      if (!Resuming()) {
        // Redrawn over itself on every pass; the keyboard is polled.
        screen().SetColor(kWhite);
        screen().Locate(9, 1);
        screen().PrintText("Main Menu");
        screen().NewLine();
        screen().Locate(10, std::nullopt);
        for (int16_t i = kPlayGameEntry; i <= kMainCount; ++i) {
          const Entry& entry = kMainEntries[i - 1];
          PrintCentered(i == state.mainChoice ? entry.highlighted : entry.plain);
        }
      }

      // Re-entered further in, the entry chosen is the one being played.
      std::string key = "\r";
      if (Runs(Site::kMainMenu, Site::kMainMenu)) {
        At(Site::kMainMenu);
        key = io().ReadKey();
      }
      if (IsUp(key)) {
        if (state.mainChoice != kPlayGameEntry) --state.mainChoice;
      } else if (IsDown(key)) {
        if (state.mainChoice != kMainCount) ++state.mainChoice;
      } else if (key == "\r") {
        switch (state.mainChoice) {
          case kPlayGameEntry:
            // A finished match has cleared the screen itself.
            if (PlayGame() == MatchOutcome::kAbandoned) restart = true;
            break;
          case kSelectArenaEntry:
            ArenaMenu();
            clear = true;
            break;
          case kInstructionsEntry:
            InstructionsScreen();
            clear = true;
            break;
          case kCreditsEntry:
            CreditsScreen();
            clear = true;
            break;
          case kQuitEntry:
            QuitScreen();
        }
      }
    }
  }
}

void Game::ArenaMenu() {
  if (!Resuming()) {
    screen().ClearScreen();
    screen().Locate(9, std::nullopt);
    screen().PrintText("Arena Menu");
    screen().NewLine();
    screen().PrintText("Press Esc for main menu");
    screen().NewLine();
  }

  for (;;) {
    if (!Resuming()) {
      // The first entry shares row 10 with the hint, which ends at column 23.
      screen().Locate(10, std::nullopt);
      for (int16_t i = 1; i <= kRandomArenaEntry; ++i) {
        const Entry& entry = kArenaEntries[i - 1];
        PrintCentered(i == state.arenaChoice ? entry.highlighted : entry.plain);
      }
    }

    At(Site::kArenaMenu);
    const std::string key = io().ReadKey();
    if (IsUp(key)) {
      if (state.arenaChoice != 1) --state.arenaChoice;
    } else if (IsDown(key)) {
      if (state.arenaChoice != kRandomArenaEntry) ++state.arenaChoice;
    } else if (key == "\r") {
      // "Random" is drawn now, so every later match uses that same arena.
      state.arena = state.arenaChoice != kRandomArenaEntry ? state.arenaChoice : RandomArena(*this);
      return;
    } else if (key == kEsc) {
      return;
    }
  }
}

}  // namespace vx
