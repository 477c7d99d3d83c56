// Which of each fighter's keys reached the game a moment ago, for a display
// outside the game's picture (the window's title or the border beside the
// picture, a line below the page's canvas): in a replay and in live play
// alike, since it sees the keystrokes as the game's keyboard gets them (the
// players', a script's, the computer's, a recording's). A key stays lit a
// little longer than the keyboard's repeat takes, so a key held down shows
// lit throughout. Not part of the run: it only shows what the run did.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vx {

class InputDisplay {
 public:
  // Longer than the default repeat's 92 ms between keystrokes (10.9 a
  // second), shorter than a glance.
  static constexpr int kLitMs = 150;

  // `keystroke` reached the game's keyboard at the clock `now` (samples of
  // `rate` a second).
  void Typed(const std::string& keystroke, int64_t now, int rate);
  // "A D - -  - - . 0": the left fighter's walk left, walk right, punch and
  // kick keys, then the right one's, each by its name while lit, else "-".
  std::string Line(int64_t now) const;
  // The next clock at which a lit key goes out, if one is lit at `now`.
  std::optional<int64_t> NextChange(int64_t now) const;

 private:
  std::array<int64_t, 8> litUntil_{-1, -1, -1, -1, -1, -1, -1, -1};
};

}  // namespace vx
