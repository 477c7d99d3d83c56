#include <string>

#include "frontend/monogram.h"
#include "game/game.h"
#include "platform/sound.h"

namespace vx {

namespace {

// The monogram (frontend/monogram.h) is drawn from (310,240), so it stays
// within the square (310,215)-(360,265).
//
// One note after each stroke, each but the last in the foreground mode that
// the typed name's clicks leave behind; the last one rings on in the
// background while the monogram flickers.
constexpr const char* kNotes[5] = {"O0 B-1", "O1 F1", "O2 B-1", "O3 D4", "MBD-1"};

}  // namespace

void Game::LogoSplash() {
  auto keyPressed = [this] { return !io().ReadKey().empty(); };
  // The loops' counters are the place's, so a snapshot can hold them.
  int16_t& count = state.place.count;

  // Every key test that finds a key ends the splash at once, with its last
  // step, so the whole body is one block that is left early.
  [&] {
    if (Runs(Site::kLogoStreak, Site::kLogoStreak)) {
      // The streak: 200 flat ellipses, paced by silent quarter-tick tones
      // once the sound queue has filled.
      if (!Resuming()) count = 1;
      for (; count <= 200; ++count) {
        if (!Resuming()) {
          io().Tone(kSilentHz, 0.25);
          const int colour = RandomBelow(15);  // black too, but never white
          screen().DrawCircle(320, 200, count, colour, 0.01);
        }
        At(Site::kLogoStreak);
        if (keyPressed()) return;
      }
    }

    if (Runs(Site::kLogoName, Site::kLogoName)) {
      if (!Resuming()) {
        screen().Locate(12, std::nullopt);
        TypeCentered("Draloq");
        // Half a second of silence before the first note; it does not hold
        // up the drawing.
        io().Tone(kSilentHz, 9.1);
        screen().DrawTurtle("C3 BM310,240");
      }
      At(Site::kLogoName);
      if (keyPressed()) return;
    }

    if (Runs(Site::kLogoStrokeNote, Site::kLogoStrokeLook)) {
      if (!Resuming()) count = 0;
      for (; count < 5; ++count) {
        if (!Resuming()) screen().DrawTurtle(kMonogramStrokes[count]);
        if (!Resumes(Site::kLogoStrokeLook)) {
          At(Site::kLogoStrokeNote);
          io().PlayMusic(kNotes[count]);
        }
        if (count < 4) {
          At(Site::kLogoStrokeLook);
          if (keyPressed()) return;
        }
      }
    }

    const std::string monogram = Monogram();
    for (;;) {
      if (!Resuming()) {
        screen().DrawTurtle("BM310,240");
        const int strokeColour = 1 + RandomBelow(15);
        std::string commands = "C";
        commands += DecimalText(strokeColour);
        commands += monogram;
        screen().DrawTurtle(commands);
      }
      At(Site::kLogoFlicker);
      if (keyPressed()) return;
    }
  }();

  screen().SetColor(kLightGrey);
}

}  // namespace vx
