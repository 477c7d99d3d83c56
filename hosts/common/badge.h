// A word the window shows beside the game's picture, never in it: the Pause
// key's "Paused", and in fullscreen the note its hidden title would show
// (where a replay stands), which a fullscreen window's title cannot show. It
// goes into the black border around the picture where there is room for it,
// else over the picture's corner; either way only into the window's pixels,
// never into the screen, so no screenshot, video or recording holds it.
#pragma once

#include <cstdint>
#include <string>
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

// A note (UTF-8, such as "Replay 0:42 / 1:30, \u00d72, paused") in the PC
// font's code page: "\u00bd" and "\u00bc" are its own, "\u00d7" is "x";
// any other character outside ASCII is "?", one letter each.
std::string BadgeText(std::string_view utf8);
std::vector<uint32_t> BadgePixels(std::string_view text, const BadgePlace& place);

}  // namespace vx
