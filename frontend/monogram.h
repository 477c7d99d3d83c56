// The maker's monogram, a "D" with an angled bowl and a slash across its
// upper half, as turtle strokes. The logo splash draws it from (310,240); the
// program's icons are drawn from the same strokes (hosts/common/icon.h).
#pragma once

#include <string>

namespace vx {

// Drawn from the pen's place P: the upper half of the stem (returning), the
// lower half and the bottom bar, the lower bowl up to the point at P + (50,0),
// the upper bowl and the top bar back to P - (0,25), and the slash down to
// the middle of the bowl (returning). Everything stays within the square
// P + (0,-25) .. P + (50,25).
inline constexpr const char* kMonogramStrokes[5] = {"NU25", "D25R25", "E25", "H25L25", "NF25"};

// All five strokes as one turtle string.
inline std::string Monogram() {
  std::string all;
  for (const char* stroke : kMonogramStrokes) all += stroke;
  return all;
}

}  // namespace vx
