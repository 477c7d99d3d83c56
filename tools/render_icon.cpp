// Renders the program's icon (hosts/common/icon.h) as PNG files at build time:
//   vexaroon_icon SIZE FILE.png [SIZE FILE.png ...]
#include <cstdio>
#include <exception>
#include <string>

#include "hosts/common/icon.h"
#include "platform/png.h"

// Takes the pairs in order and stops at the first failure, so images from earlier pairs stay
// written; it returns 2 for bad arguments and 1 when rendering or writing throws.
int main(int argc, char** argv) {
  // argc counts the program name, so whole pairs make it odd: two pairs give 5.
  if (argc < 3 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: vexaroon_icon SIZE FILE.png [SIZE FILE.png ...]\n");
    return 2;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string text = argv[i];
    int size = 0;
    try {
      size_t used = 0;
      size = std::stoi(text, &used);
      // stoi stops at the first non-digit: "64px" yields 64 with used at 2 of 4, so it is refused.
      if (used != text.size()) size = 0;
    } catch (const std::exception&) {
      // No number, or one too big for int; 0 fails the range check below.
      size = 0;
    }
    if (size < 1 || size > vx::kMaxIconSize) {
      std::fprintf(stderr, "vexaroon_icon: the size must be 1 to %d, not \"%s\"\n",
                   vx::kMaxIconSize, text.c_str());
      return 2;
    }
    try {
      vx::WriteRgbaPng(argv[i + 1], size, size, vx::IconPixels(size));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vexaroon_icon: %s\n", e.what());
      return 1;
    }
  }
  return 0;
}
