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
  Box(s, 0, 190, 639, 286, kBlue);
  Box(s, 0, 286, 639, 479, kBrown);
  s.Paint(0, 180, kBlue);
  Disc(s, 320, 20, 20, kYellow);  // the sun
}

void Nighttime(ScreenServices& s) {
  Box(s, 0, 190, 639, 286, kBlack);
  Box(s, 0, 286, 639, 479, kDarkGrey);
  s.Paint(0, 180, kBlack);
  // (305, 20) lies in the crescent: white means the moon is already there,
  // and a redraw skips the full disc that the shadow would only cover again.
  if (s.PointColour(305, 20) != kWhite) Disc(s, 320, 20, 20, kWhite);
  // The shadow, 10 pixels to the right, leaves the crescent on its left.
  Disc(s, 330, 20, 20, kBlack);
}

void GamePad(ScreenServices& s) {
  Box(s, 0, 190, 639, 285, kBlack);
  s.DrawLine(0, 286, 639, 286, kDarkGrey);  // horizon
  s.Paint(0, 288, kDarkGrey);               // the ground below it
  // The pad's two round ends, each filled from just inside its top.
  s.DrawCircle(275, 356, 30, kLightGrey);
  s.Paint(275, 327, kLightGrey);
  s.DrawCircle(365, 356, 30, kLightGrey);
  s.Paint(365, 327, kLightGrey);
  // The red oval's centre tells whether the pad is already drawn; its grey
  // body would otherwise cover the oval, the cross and the buttons.
  if (s.PointColour(320, 356) != kRed) Box(s, 275, 336, 365, 376, kLightGrey);
  Box(s, 272, 346, 277, 366, kBlack);  // direction cross
  Box(s, 265, 354, 283, 358, kBlack);
  s.DrawCircle(320, 356, 10, kRed, 0.5);  // oval, 20 wide and 10 high
  s.Paint(320, 356, kRed);
  Disc(s, 365, 340, 7, kBlue);  // buttons
  Disc(s, 365, 356, 7, kGreen);
  Disc(s, 365, 372, 7, kRed);
}

void Mars(ScreenServices& s) {
  Box(s, 0, 190, 639, 286, kLightRed);
  Box(s, 0, 286, 639, 479, kRed);
  s.Paint(0, 180, kLightRed);
  Disc(s, 320, 20, 17, kYellow);  // a smaller sun
}

void AlienDaytime(ScreenServices& s) {
  Box(s, 0, 190, 639, 286, kBlue);
  Box(s, 0, 286, 639, 479, kRed);
  s.Paint(0, 180, kBlue);
  Disc(s, 290, 20, 10, kYellow);  // two suns
  Disc(s, 350, 20, 10, kYellow);
}

void AlienNighttime(ScreenServices& s) {
  Box(s, 0, 190, 639, 286, kBlack);
  Box(s, 0, 286, 639, 479, kRed);
  s.Paint(0, 180, kBlack);
  Disc(s, 320, 20, 20, kBlue);            // a planet
  s.DrawCircle(320, 20, 30, kBlue, 0.5);  // its ring, left unfilled
}

void TheVoid(ScreenServices& s) {
  Box(s, 0, 190, 639, 479, kBlack);
  s.Paint(0, 180, kBlack);
}

// Each arena with the colour of its lane band (the knockout burst paints
// over in it), in the order of the arena menu.
struct Backdrop {
  void (*draw)(ScreenServices&);
  Colour lane;
};

constexpr Backdrop kBackdrops[] = {
    {Daytime, kBlue},      {Nighttime, kBlack},      {GamePad, kBlack}, {Mars, kLightRed},
    {AlienDaytime, kBlue}, {AlienNighttime, kBlack}, {TheVoid, kBlack},
};

}  // namespace

int16_t Game::DrawArena() {
  // No such arena: the screen stays as it is, and so does the lane colour.
  if (state.arena < kDaytime || state.arena > kTheVoid) return state.laneColor;
  const Backdrop& backdrop = kBackdrops[state.arena - 1];
  backdrop.draw(screen());
  return backdrop.lane;
}

}  // namespace vx
