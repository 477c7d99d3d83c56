// A word the window shows beside the game's picture, never in it: the Pause
// key's "Paused", which a fullscreen window's hidden title cannot show. It
// goes into the black border around the picture where there is room for it,
// else over the picture's corner; either way only into the window's pixels,
// never into the screen, so no screenshot, video or recording holds it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "hosts/common/frame_blit.h"

namespace vx {

// Where the badge goes in a target, in target pixels: its box, and the size
// of one pixel of its 8x16 letters.
struct BadgePlace {
  int x = 0, y = 0, width = 0, height = 0;
  int scale = 1;
  bool overPicture = false;  // no border had room
};

// The box of `characters` letters, at the picture's own scale where the
// border below the picture, or the one at its right, has room for it, else
// smaller; over the picture's lower right corner when no border can hold it.
BadgePlace PlaceBadge(int targetWidth, int targetHeight, const Placement& picture, int characters);

// The badge's pixels, `place.width` by `place.height`, 0xAARRGGBB: the text
// in the game's light yellow on its blue, from the PC font.
std::vector<uint32_t> BadgePixels(std::string_view text, const BadgePlace& place);

}  // namespace vx
