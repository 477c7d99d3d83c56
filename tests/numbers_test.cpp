/*
 * Checks that WholeNumber and DecimalNumber accept a text only when all of it is a number within
 * the bounds, and otherwise return an empty optional instead of a partial, wrapped or clamped
 * value.
 */
#include "platform/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vx {
namespace {

TEST(Numbers, AWholeNumberIsAllOfItsTextWithinItsBounds) {
  const struct {
    const char* text;
    std::optional<int> want;
  } cases[] = {
      {"0", 0},
      {"100", 100},
      {"-5", std::nullopt},
      {"101", std::nullopt},
      {"", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"+5", std::nullopt},
      {"5x", std::nullopt},
      {"0x10", std::nullopt},
      {"99999999999999999999", std::nullopt},  // beyond int, not wrapped
  };
  // Both bounds are inclusive: "0" and "100" pass, "101" does not.
  for (const auto& c : cases) EXPECT_EQ(WholeNumber(c.text, 0, 100), c.want) << c.text;
  // Without bounds the type's whole range is open, here up to its largest value.
  EXPECT_EQ(WholeNumber<uint64_t>("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(WholeNumber<uint64_t>("ff", 0, UINT64_MAX, 16), 255u);
}

TEST(Numbers, ADecimalIsAllOfItsTextFiniteAndWithinItsBounds) {
  const struct {
    const char* text;
    std::optional<double> want;
  } cases[] = {
      {"10.9", 10.9},        {"500", 500},          {"5e2", 500},           {".5", 0.5},
      {"0.1", 0.1},          {"1e4", 1e4},          {"0.09", std::nullopt}, {"1e5", std::nullopt},
      {"", std::nullopt},    {" 1", std::nullopt},  {"1 ", std::nullopt},   {"+1", std::nullopt},
      {"inf", std::nullopt}, {"nan", std::nullopt}, {"0x10", std::nullopt}, {"e5", std::nullopt},
      {"1,5", std::nullopt},
  };
  // The comparison is exact, so "10.9" must parse to the same double as the literal. Both bounds,
  // 0.1 and 10000, are themselves accepted.
  for (const auto& c : cases) EXPECT_EQ(DecimalNumber(c.text, 0.1, 10000), c.want) << c.text;
}

}  // namespace
}  // namespace vx
