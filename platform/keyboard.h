// The PC keyboard as the game sees it: keys identified by the host, turned
// into BIOS keystrokes (one code-page-437 character, or NUL and a scan-code
// character for an extended key), a 15-keystroke buffer, the shift-state
// byte with its Num Lock bit, and the typematic repeat. Every host (window,
// browser, key scripts) goes through this, so keys behave the same in all.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fields.h"
#include "platform/io_services.h"  // the bits of the shift-state byte

namespace vx {

// Keys by what they are, not by where the host's layout puts them. Letters,
// digits and punctuation of the main keyboard arrive as kChar with the
// character the player's layout gives for the key (unshifted for letters).
// clang-format off
enum class PcKey : uint8_t {
  kNone,
  kChar,
  kEsc, kEnter, kBackspace, kTab,
  kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10,
  kKp0, kKp1, kKp2, kKp3, kKp4, kKp5, kKp6, kKp7, kKp8, kKp9, kKpDot,
  kKpEnter, kKpPlus, kKpMinus, kKpStar, kKpSlash,
  kNumLock, kCapsLock,
};
// clang-format on

// The keystroke text a key gives under the shift-state byte, or "" when the
// key gives none (keypad 5 with Num Lock off, Num Lock itself). `ch` is the
// layout character for kChar (already shifted by the host for non-letters).
std::string Keystroke(PcKey key, char ch, uint8_t shiftState);

// The code-page-437 character of a Unicode code point, if the PC's font has
// a glyph for it (printable ASCII, accented letters, Greek, box drawing...).
std::optional<char> Cp437FromUnicode(char32_t codePoint);
// Text typed on the host (UTF-8) as code-page-437 characters; characters with
// no glyph, control characters and malformed bytes are left out.
std::string Utf8ToCp437(std::string_view utf8);

// The BIOS keyboard buffer: at most 15 keystrokes wait; a 16th is dropped.
class KeyBuffer {
 public:
  static constexpr int kCapacity = 15;
  // False when the buffer was full and the keystroke was dropped.
  bool Push(const std::string& keystroke);
  // The oldest waiting keystroke, or "".
  std::string Pop();
  // Head = tail: every keystroke waiting now is discarded.
  void Clear() { head_ = tail_; }
  int Size() const { return (tail_ - head_ + kSlots) % kSlots; }
  // The i-th waiting keystroke, oldest first (i < Size()).
  const std::string& Waiting(int i) const { return ring_[(head_ + i) % kSlots]; }

  // The BIOS's ring as it stands, its head and tail too: the game's machine.
  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("ring_", self.ring_);
    v("head_", self.head_);
    v("tail_", self.tail_);
  }

 private:
  static constexpr int kSlots = kCapacity + 1;  // one slot stays free, as in the BIOS ring
  std::array<std::string, kSlots> ring_;
  int head_ = 0, tail_ = 0;
};

// The typematic repeat of a PC keyboard: only the key pressed last repeats
// while it is held, after `delayMs`, at `perSecond` keystrokes a second.
// Time is in milliseconds of whatever clock the host runs on.
class Typematic {
 public:
  Typematic(double delayMs = 500, double perSecond = 10.9) : delay_(delayMs), rate_(perSecond) {}
  void Press(int keyId, std::string keystroke, double nowMs);
  void Release(int keyId);
  void ReleaseAll() { held_.reset(); }
  // Keystrokes due by `nowMs` (at most a few), oldest first, via `emit`.
  template <class F>
  void Poll(double nowMs, F&& emit) {
    if (!held_ || rate_ <= 0) return;
    while (held_->next <= nowMs) {
      emit(held_->keystroke);
      held_->next += 1000.0 / rate_;
    }
  }
  // The time of the next repeat, if a key is held.
  std::optional<double> NextDue() const {
    return held_ ? std::optional<double>(held_->next) : std::nullopt;
  }

 private:
  struct Held {
    int keyId;
    std::string keystroke;
    double next;
  };
  double delay_, rate_;
  std::optional<Held> held_;
};

}  // namespace vx
