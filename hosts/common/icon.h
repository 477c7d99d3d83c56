// The program's icon: the maker's monogram of the logo splash, drawn by the
// game's own turtle and thickened into a rounded square of any size. The
// window shows it, and the build renders the installed icons and the page's
// icons with it (tools/render_icon.cpp); no picture of it is stored.
#pragma once

#include <cstdint>
#include <vector>

namespace vx {

inline constexpr int kMaxIconSize = 1024;

// `size` x `size` pixels of R, G, B, A bytes, row-major, for 1 <= size <=
// kMaxIconSize (std::invalid_argument otherwise). Edges are antialiased.
std::vector<uint8_t> IconPixels(int size);

}  // namespace vx
