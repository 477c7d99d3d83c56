#include <iterator>
#include <span>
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

static_assert(std::size(kMainEntries) == kQuitEntry);
// The seven arenas, then "Random".
constexpr int16_t kRandomArenaEntry = kArenaCount + 1;
static_assert(std::size(kArenaEntries) == kRandomArenaEntry);

// The keypad's 8 and 2 with Num Lock on, or the cursor keys.
bool IsUp(const std::string& key) {
  return key == std::string("\0H", 2) || key == "8";
}
bool IsDown(const std::string& key) {
  return key == std::string("\0P", 2) || key == "2";
}

// A menu's entries from row 10 down, the one at `choice` (counted from 1)
// in its highlighted form.
void PrintEntries(Game& game, std::span<const Entry> entries, int16_t choice) {
  game.screen().Locate(10, std::nullopt);
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    game.PrintCentered(static_cast<int16_t>(i + 1) == choice ? entry.highlighted : entry.plain);
  }
}

// An up or down key moves the cursor one entry, never past the first or the
// last (it does not wrap); whether `key` was one of them.
bool MoveCursor(const std::string& key, int16_t& choice, std::span<const Entry> entries) {
  const int16_t last = static_cast<int16_t>(entries.size());
  if (IsUp(key)) {
    if (choice != 1) --choice;
  } else if (IsDown(key)) {
    if (choice != last) ++choice;
  } else {
    return false;
  }
  return true;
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
        PrintEntries(*this, kMainEntries, state.mainChoice);
      }

      // Re-entered further in, the entry chosen is the one being played.
      std::string key = "\r";
      if (Runs(Site::kMainMenu, Site::kMainMenu)) {
        At(Site::kMainMenu);
        key = io().ReadKey();
      }
      if (!MoveCursor(key, state.mainChoice, kMainEntries) && key == "\r") {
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
      PrintEntries(*this, kArenaEntries, state.arenaChoice);
    }

    At(Site::kArenaMenu);
    const std::string key = io().ReadKey();
    if (MoveCursor(key, state.arenaChoice, kArenaEntries)) continue;
    if (key == "\r") {
      // "Random" is drawn now, so every later match uses that same arena.
      state.arena = state.arenaChoice != kRandomArenaEntry ? state.arenaChoice : RandomArena(*this);
      return;
    } else if (key == kEsc) {
      return;
    }
  }
}

}  // namespace vx
