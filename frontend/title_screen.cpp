#include <string>

#include "game/game.h"

namespace vx {

namespace {

// The title in block letters, '#' standing for the full block (code 219).
// "Vex" on top and "aroon" below; every letter five rows high, at most five
// columns wide, strokes one cell thick, six blank columns between letters.
// The lines are padded so that centring puts the blocks at columns 18-61
// and 7-71, the second block ending one column before the version.
constexpr const char* kFirstBlock[5] = {
    "        #   #       ###       #   #         ", "        #   #      #   #       # #          ",
    "        #   #      #####        #           ", "         # #       #           # #          ",
    "          #         ####      #   #         ",
};
constexpr const char* kSecondBlock[5] = {
    "         ###       # ##       ###        ###       ####          ",
    "            #      ##        #   #      #   #      #   #         ",
    "         ####      #         #   #      #   #      #   #         ",
    "        #   #      #         #   #      #   #      #   #         ",
    "         ####      #          ###        ###       #   #         ",
};

std::string Blocks(const char* pattern) {
  std::string line(pattern);
  for (char& c : line) {
    if (c == '#') c = '\xDB';
  }
  return line;
}

constexpr const char* kFirstPhrase =
    "o2t250l4 e p8 e p8 e p8 edge p8 e p8 e p8 ed o1b o2 e p8 e p8 e p8 edge p8 e p16 e p32 "
    "t255l6 ee p24 ee p4";
// These two set no octave: they play on in the octave 2 of the first.
constexpr const char* kSecondPhrase =
    "t230 l7 e b p 24 e g p24 e f p 24 t200 l6 e g p24 f p 24 d p 24";
constexpr const char* kThirdPhrase = "t250l4 e p 16 e p 16 e p32 t255l6 ee p24 ee";

}  // namespace

void Game::TitleScreen() {
  if (!Resuming()) {
    screen().ClearScreen();
    screen().SetColor(kBlue);
    for (const char* line : kFirstBlock) PrintCentered(Blocks(line));
    screen().NewLine();
    for (const char* line : kSecondBlock) PrintCentered(Blocks(line));

    screen().Locate(11, 73);
    screen().SetColor(kWhite);
    screen().PrintText("v4.4");
    screen().NewLine();
    TypeCentered("A Draloq Production");

    // From here the tune is only queued; a key is looked for between
    // phrases and, once the whole tune is queued, waited for.
    io().PlayMusic("MB");
  }
  // The phrase being queued: two of the first, three of the second, then
  // the third; the place's, so a snapshot can hold it.
  int16_t& phrase = state.place.count;
  constexpr int16_t kLookedPhrases = 5;
  [&] {
    if (!Resuming()) phrase = 0;
    for (; phrase < kLookedPhrases; ++phrase) {
      if (!Resumes(Site::kTitleLook)) {
        At(Site::kTitlePhrase);
        io().PlayMusic(phrase < 2 ? kFirstPhrase : kSecondPhrase);
      }
      At(Site::kTitleLook);
      if (!io().ReadKey().empty()) return;
    }
    if (!Resumes(Site::kTitleWait)) {
      At(Site::kTitlePhrase);
      io().PlayMusic(kThirdPhrase);
    }
    At(Site::kTitleWait);
    io().WaitKeys(1);
  }();
  screen().SetColor(kWhite);
}

}  // namespace vx
