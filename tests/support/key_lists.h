// Keys to type, as the tests build them: lists of keys for FakeIo (one text
// per keystroke) and key-script text for the headless runner.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// `n` copies of a key.
inline std::vector<std::string> Repeat(const std::string& key, int n) {
  return std::vector<std::string>(static_cast<size_t>(n), key);
}
inline std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// `n` copies of a piece of key script ("d", "<up>").
inline std::string RepeatScript(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// From the start positions, 281 steps of 2 bring the walker to a gap of 28,
// inside a kick's reach of 30; 20 kicks of 5 take the other's 100 health.
constexpr int kStepsIntoKickRange = 281, kKicksToKnockOut = 20;

// The left fighter walks up to the right one and kicks it down (or the right
// fighter the left one), as key script.
inline std::string KnockoutByLeftScript() {
  return RepeatScript("d", kStepsIntoKickRange) + RepeatScript("z", kKicksToKnockOut);
}
inline std::string KnockoutByRightScript() {
  return RepeatScript("4", kStepsIntoKickRange) + RepeatScript("0", kKicksToKnockOut);
}
// The same for FakeIo.
inline std::vector<std::string> KnockoutByLeftKeys() {
  return Concat({Repeat("d", kStepsIntoKickRange), Repeat("z", kKicksToKnockOut)});
}

}  // namespace vx
