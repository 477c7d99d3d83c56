#include "game/game.h"

namespace vx {

namespace {

// Every arena repaints the lane band (y 190-286) as one filled box on each
// call: that box is what wipes the fighters' previous poses. The sky is
// filled only by painting from (0, 180), which does nothing once the sky has
// its colour, so text printed there survives every redraw.

void Box(ScreenServices& s, int x1, int y1, int x2, int y2, int colour) {
  s.DrawLine(x1, y1, x2, y2, colour, LineStyle::kFilledBox);
}

// Fills a circle outline of the same colour: a disc.
void Disc(ScreenServices& s, int x, int y, int radius, int colour) {
  s.DrawCircle(x, y, radius, colour);
  s.Paint(x, y, colour);
}

void Daytime(ScreenServices& s) {
  Box(s, 0, 190, 639, 286, 1);
  Box(s, 0, 286, 639, 479, 6);
  s.Paint(0, 180, 1);
  Disc(s, 320, 20, 20, 14);
}

void Nighttime(ScreenServices& s) {
  Box(s, 0, 190, 639, 286, 0);
  Box(s, 0, 286, 639, 479, 8);
  s.Paint(0, 180, 0);
  // (305, 20) lies in the crescent: white means the moon is already there,
  // and a redraw skips the full disc that the shadow would only cover again.
  if (s.PointColour(305, 20) != 15) Disc(s, 320, 20, 20, 15);
  // The shadow, 10 pixels to the right, leaves the crescent on its left.
  Disc(s, 330, 20, 20, 0);
}

void GamePad(ScreenServices& s) {
  Box(s, 0, 190, 639, 285, 0);
  s.DrawLine(0, 286, 639, 286, 8);  // horizon
  s.Paint(0, 288, 8);               // the ground below it
  // The pad's two round ends, each filled from just inside its top.
  s.DrawCircle(275, 356, 30, 7);
  s.Paint(275, 327, 7);
  s.DrawCircle(365, 356, 30, 7);
  s.Paint(365, 327, 7);
  // The red oval's centre tells whether the pad is already drawn; its grey
  // body would otherwise cover the oval, the cross and the buttons.
  if (s.PointColour(320, 356) != 4) Box(s, 275, 336, 365, 376, 7);
  Box(s, 272, 346, 277, 366, 0);  // direction cross
  Box(s, 265, 354, 283, 358, 0);
  s.DrawCircle(320, 356, 10, 4, 0.5);  // oval, 20 wide and 10 high
  s.Paint(320, 356, 4);
  Disc(s, 365, 340, 7, 1);  // buttons
  Disc(s, 365, 356, 7, 2);
  Disc(s, 365, 372, 7, 4);
}

void Mars(ScreenServices& s) {
  Box(s, 0, 190, 639, 286, 12);
  Box(s, 0, 286, 639, 479, 4);
  s.Paint(0, 180, 12);
  Disc(s, 320, 20, 17, 14);
}

void AlienDaytime(ScreenServices& s) {
  Box(s, 0, 190, 639, 286, 1);
  Box(s, 0, 286, 639, 479, 4);
  s.Paint(0, 180, 1);
  Disc(s, 290, 20, 10, 14);
  Disc(s, 350, 20, 10, 14);
}

void AlienNighttime(ScreenServices& s) {
  Box(s, 0, 190, 639, 286, 0);
  Box(s, 0, 286, 639, 479, 4);
  s.Paint(0, 180, 0);
  Disc(s, 320, 20, 20, 1);
  s.DrawCircle(320, 20, 30, 1, 0.5);  // the planet's ring, left unfilled
}

void TheVoid(ScreenServices& s) {
  Box(s, 0, 190, 639, 479, 0);
  s.Paint(0, 180, 0);
}

}  // namespace

void Game::DrawArena() {
  ScreenServices& s = screen();
  switch (state.arena) {
    case 1:
      Daytime(s);
      state.laneColor = 1;
      break;
    case 2:
      Nighttime(s);
      state.laneColor = 0;
      break;
    case 3:
      GamePad(s);
      state.laneColor = 0;
      break;
    case 4:
      Mars(s);
      state.laneColor = 12;
      break;
    case 5:
      AlienDaytime(s);
      state.laneColor = 1;
      break;
    case 6:
      AlienNighttime(s);
      state.laneColor = 0;
      break;
    case 7:
      TheVoid(s);
      state.laneColor = 0;
      break;
    default:
      break;  // no such arena: the screen and laneColor stay as they are
  }
}

}  // namespace vx
