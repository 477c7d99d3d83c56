#include "hosts/common/input_display.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

constexpr int kRate = 48000;
constexpr int64_t kLit = int64_t{kRate} * InputDisplay::kLitMs / 1000;

// Each fighter's keys lit from the keystroke on for kLitMs, each again from
// its latest; anything else is none of them.
TEST(InputDisplay, EachFightersKeysLitForAMomentAfterTheyReachTheGame) {
  InputDisplay display;
  EXPECT_EQ(display.Line(0), "- - - -  - - - -");
  EXPECT_EQ(display.NextChange(0), std::nullopt);
  display.Typed("d", 1000, kRate);
  display.Typed("X", 1000, kRate);  // Shift or Caps Lock: the same key
  display.Typed("0", 2000, kRate);
  display.Typed(std::string("\0K", 2), 2000, kRate);  // the cursor key: no fighter's
  display.Typed("q", 2000, kRate);
  EXPECT_EQ(display.Line(2000), "- D X -  - - - 0");
  EXPECT_EQ(display.NextChange(2000), 1000 + kLit);
  display.Typed("d", 1000 + kLit - 1, kRate);  // a repeat keeps it lit
  EXPECT_EQ(display.Line(1000 + kLit), "- D - -  - - - 0");
  EXPECT_EQ(display.Line(2000 + kLit), "- D - -  - - - -");
  EXPECT_EQ(display.Line(1000 + 2 * kLit), "- - - -  - - - -");
  EXPECT_EQ(display.NextChange(1000 + 2 * kLit), std::nullopt);
}

}  // namespace
}  // namespace vx
