#include "hosts/common/input_display.h"

#include <cctype>

#include "game/rules.h"

namespace vx {
namespace {

// The keys in the display's order: each fighter's as its FighterKeys.
std::array<char, 8> DisplayedKeys() {
  std::array<char, 8> keys{};
  for (int seat = 0; seat < 2; ++seat) {
    const FighterKeys& k = KeysOf(seat == 0 ? Player::kLeft : Player::kRight);
    keys[4 * seat + 0] = k.walkLeft;
    keys[4 * seat + 1] = k.walkRight;
    keys[4 * seat + 2] = k.punch;
    keys[4 * seat + 3] = k.kick;
  }
  return keys;
}

}  // namespace

void InputDisplay::Typed(const std::string& keystroke, int64_t now, int rate) {
  if (keystroke.size() != 1) return;  // an extended key: none of the fighters'
  // Shift or Caps Lock gives a letter in capitals; the fight reads it the same.
  const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(keystroke[0])));
  const std::array<char, 8> keys = DisplayedKeys();
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == c) litUntil_[i] = now + int64_t{rate} * kLitMs / 1000;
}

std::string InputDisplay::Line(int64_t now) const {
  const std::array<char, 8> keys = DisplayedKeys();
  std::string line;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) line += i == 4 ? "  " : " ";
    line += now < litUntil_[i]
                ? static_cast<char>(std::toupper(static_cast<unsigned char>(keys[i])))
                : '-';
  }
  return line;
}

std::optional<int64_t> InputDisplay::NextChange(int64_t now) const {
  std::optional<int64_t> next;
  for (int64_t until : litUntil_)
    if (until > now && (!next || until < *next)) next = until;
  return next;
}

}  // namespace vx
