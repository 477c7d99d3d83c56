// The 16 colours of the standard palette by name, each with its VGA index:
// the number the drawing and text services take (Screen::kPalette holds
// their RGB values). A drawing colour counts modulo 16, so 16 draws kBlack.
#pragma once

namespace vx {

enum Colour : int {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kWhite = 15,
};

}  // namespace vx
