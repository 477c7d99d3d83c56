/*
 * Turns a host's key events and typed text into the keystrokes a PC program reads, and holds them
 * until they are read. Keystroke and the two code-page functions keep no state: their result
 * depends on their arguments alone. KeyBuffer is a ring with a read and a write index, and
 * Typematic remembers at most one held key with the time of its next repeat. Neither class calls
 * the other, so the host carries text from Keystroke to both. Pop answers "" when nothing waits,
 * so a key whose text is "" should not be pushed.
 */
#include "platform/keyboard.h"

namespace vx {

namespace {

// Built from a character list because a string literal would end at its NUL; the result is two
// characters long, such as NUL and 'H' for Up.
std::string Extended(char scan) {
  return std::string{'\0', scan};
}

// The keypad's digit keys and the cursor or editing key each doubles as.
struct KeypadKey {
  PcKey key;
  char digit;
  char scan;  // 0: no key of its own (keypad 5)
};
// The scan characters match those Keystroke gives the separate cursor keys, so keypad 8 as a
// cursor key and kUp both give NUL and 'H'.
constexpr KeypadKey kKeypad[] = {
    {PcKey::kKp0, '0', 'R'}, {PcKey::kKp1, '1', 'O'},   {PcKey::kKp2, '2', 'P'},
    {PcKey::kKp3, '3', 'Q'}, {PcKey::kKp4, '4', 'K'},   {PcKey::kKp5, '5', 0},
    {PcKey::kKp6, '6', 'M'}, {PcKey::kKp7, '7', 'G'},   {PcKey::kKp8, '8', 'H'},
    {PcKey::kKp9, '9', 'I'}, {PcKey::kKpDot, '.', 'S'},
};

}  // namespace

// The switch settles the keys that ignore Num Lock; the keypad's digits and dot drop through to
// the table below it. Only the Shift, Caps Lock and Num Lock bits count here, so Ctrl and Alt
// change nothing.
std::string Keystroke(PcKey key, char ch, uint8_t shiftState) {
  const bool shifted = (shiftState & (shift::kLeftShift | shift::kRightShift)) != 0;
  switch (key) {
    case PcKey::kNone:
    case PcKey::kNumLock:
    case PcKey::kCapsLock:
      return "";
    case PcKey::kChar: {
      // A lone NUL would look like an extended key cut short.
      if (ch == 0) return "";
      if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
        // Caps Lock turns Shift around for letters only.
        const bool upper = shifted != ((shiftState & shift::kCapsLock) != 0);
        // Setting bit 0x20 makes an ASCII letter lower case ('A' 0x41 becomes 'a' 0x61), so the
        // case the host sent does not matter.
        const char lower = static_cast<char>(ch | 0x20);
        return std::string(1, upper ? static_cast<char>(lower - 'a' + 'A') : lower);
      }
      return std::string(1, ch);
    }
    case PcKey::kEsc:
      return "\x1b";
    case PcKey::kEnter:
    case PcKey::kKpEnter:
      return "\r";
    case PcKey::kBackspace:
      return "\b";
    case PcKey::kTab:
      return "\t";
    case PcKey::kUp:
      return Extended('H');
    case PcKey::kDown:
      return Extended('P');
    case PcKey::kLeft:
      return Extended('K');
    case PcKey::kRight:
      return Extended('M');
    case PcKey::kHome:
      return Extended('G');
    case PcKey::kEnd:
      return Extended('O');
    case PcKey::kPgUp:
      return Extended('I');
    case PcKey::kPgDn:
      return Extended('Q');
    case PcKey::kIns:
      return Extended('R');
    case PcKey::kDel:
      return Extended('S');
    case PcKey::kF1:
    case PcKey::kF2:
    case PcKey::kF3:
    case PcKey::kF4:
    case PcKey::kF5:
    case PcKey::kF6:
    case PcKey::kF7:
    case PcKey::kF8:
    case PcKey::kF9:
    case PcKey::kF10:
      // Needs kF1 to kF10 to stay consecutive in PcKey: F1 gives ';' (59) and F10 gives 59 + 9 =
      // 68, 'D'.
      return Extended(
          static_cast<char>(';' + (static_cast<int>(key) - static_cast<int>(PcKey::kF1))));
    case PcKey::kKpPlus:
      return "+";
    case PcKey::kKpMinus:
      return "-";
    case PcKey::kKpStar:
      return "*";
    case PcKey::kKpSlash:
      return "/";
    default:
      break;
  }
  for (const KeypadKey& k : kKeypad) {
    if (k.key != key) continue;
    // Shift turns the keypad's meaning around for as long as it is held.
    const bool digits = ((shiftState & shift::kNumLock) != 0) != shifted;
    // For keypad 8, Num Lock alone or Shift alone gives "8"; both together, or neither, give NUL
    // and 'H'.
    if (digits) return std::string(1, k.digit);
    return k.scan ? Extended(k.scan) : "";
  }
  return "";
}

// tail_ is the next slot to fill and head_ the oldest keystroke, so equal indexes mean empty. With
// head_ 0 and tail_ 15, next wraps to 0 and the push is refused with 15 waiting.
bool KeyBuffer::Push(const std::string& keystroke) {
  const int next = (tail_ + 1) % kSlots;
  if (next == head_) return false;  // full: the BIOS drops it
  ring_[tail_] = keystroke;
  tail_ = next;
  return true;
}

std::string KeyBuffer::Pop() {
  if (head_ == tail_) return "";
  std::string keystroke = std::move(ring_[head_]);
  head_ = (head_ + 1) % kSlots;
  return keystroke;
}

// Only sets up the repeat: the first keystroke of the press is the caller's to type. Pressing the
// same key again starts the delay afresh.
void Typematic::Press(int keyId, std::string keystroke, double nowMs) {
  // A new key takes over the repeat, even while the earlier one is still down.
  held_ = Held{keyId, std::move(keystroke), nowMs + delay_};
}

// Letting go of an earlier key leaves the newer one repeating; once the newer one goes, the
// earlier does not resume.
void Typematic::Release(int keyId) {
  if (held_ && held_->keyId == keyId) held_.reset();
}

}  // namespace vx

namespace vx {

namespace {

// Unicode code points of code-page-437 characters 128-255.
constexpr char16_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

}  // namespace

std::optional<char> Cp437FromUnicode(char32_t codePoint) {
  if (codePoint >= 32 && codePoint < 127) return static_cast<char>(codePoint);
  // 0xA0 is the smallest value in the table, so DEL and the control characters above it need no
  // search.
  if (codePoint < 0xA0) return std::nullopt;
  for (int i = 0; i < 128; ++i)
    if (kUpperHalf[i] == codePoint) return static_cast<char>(128 + i);
  return std::nullopt;
}

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte's top bits tell the length; a continuation byte (0x80 to 0xBF) or one from
    // 0xF8 up gives 0.
    int length = lead < 0x80         ? 1
                 : (lead >> 5) == 6  ? 2
                 : (lead >> 4) == 14 ? 3
                 : (lead >> 3) == 30 ? 4
                                     : 0;
    if (length == 0 || i + length > utf8.size()) {
      ++i;  // a stray byte: skip it and find the next character
      continue;
    }
    // The mask keeps the lead's payload bits, 0x1F for two bytes. C3 A9 gives 3, then 3 << 6 |
    // 0x29 = 0xE9.
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    bool valid = true;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (next & 0x3F);
    }
    if (!valid) {
      // Only the lead is skipped, so the byte that broke the sequence is read again as a start: C3
      // followed by "A" still gives "A".
      ++i;
      continue;
    }
    i += length;
    if (auto ch = Cp437FromUnicode(cp)) out.push_back(*ch);
  }
  return out;
}

}  // namespace vx
