/*
 * Checks that DecimalText gives its number one leading sign character, zero included.
 */
#include <gtest/gtest.h>

#include "game/game.h"

namespace vx {
namespace {

TEST(DecimalText, BlankBeforeNonNegativeMinusBeforeNegative) {
  EXPECT_EQ(DecimalText(25), " 25");
  EXPECT_EQ(DecimalText(0), " 0");
  EXPECT_EQ(DecimalText(-3), "-3");
}

}  // namespace
}  // namespace vx
