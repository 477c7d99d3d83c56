/*
 * Turns a browser key event into the PC key and character the game reads, says whether the page
 * keeps the event from the browser, and maps translated keys to replay controls. The functions
 * share no state, and the order of the tests decides the result. WebReplayKey takes the output of
 * TranslateWebKey, so both paths see a key the same way.
 */
#include "hosts/common/web_keys.h"

namespace vx {

WebKey TranslateWebKey(const WebKeyEvent& e) {
  struct Named {
    std::string_view code;
    PcKey key;
  };
  static constexpr Named kByCode[] = {
      {"Escape", PcKey::kEsc},
      {"Enter", PcKey::kEnter},
      {"Backspace", PcKey::kBackspace},
      {"Tab", PcKey::kTab},
      {"ArrowUp", PcKey::kUp},
      {"ArrowDown", PcKey::kDown},
      {"ArrowLeft", PcKey::kLeft},
      {"ArrowRight", PcKey::kRight},
      {"Home", PcKey::kHome},
      {"End", PcKey::kEnd},
      {"PageUp", PcKey::kPgUp},
      {"PageDown", PcKey::kPgDn},
      {"Insert", PcKey::kIns},
      {"Delete", PcKey::kDel},
      {"F1", PcKey::kF1},
      {"F2", PcKey::kF2},
      {"F3", PcKey::kF3},
      {"F4", PcKey::kF4},
      {"F5", PcKey::kF5},
      {"F6", PcKey::kF6},
      {"F7", PcKey::kF7},
      {"F8", PcKey::kF8},
      {"F9", PcKey::kF9},
      {"F10", PcKey::kF10},
      {"Numpad0", PcKey::kKp0},
      {"Numpad1", PcKey::kKp1},
      {"Numpad2", PcKey::kKp2},
      {"Numpad3", PcKey::kKp3},
      {"Numpad4", PcKey::kKp4},
      {"Numpad5", PcKey::kKp5},
      {"Numpad6", PcKey::kKp6},
      {"Numpad7", PcKey::kKp7},
      {"Numpad8", PcKey::kKp8},
      {"Numpad9", PcKey::kKp9},
      {"NumpadDecimal", PcKey::kKpDot},
      {"NumpadEnter", PcKey::kKpEnter},
      {"NumpadAdd", PcKey::kKpPlus},
      {"NumpadSubtract", PcKey::kKpMinus},
      {"NumpadMultiply", PcKey::kKpStar},
      {"NumpadDivide", PcKey::kKpSlash},
      {"NumLock", PcKey::kNumLock},
      {"CapsLock", PcKey::kCapsLock},
  };
  // Cmd combinations belong to the browser.
  if (e.meta) return {};
  // This lookup must come before the tests on `key`: Numpad4 may carry "4" there and would
  // otherwise be typed as a plain digit.
  for (const Named& named : kByCode) {
    if (named.code == e.code) return {named.key, 0, false};
  }
  // Accented letters and dead keys have no single ASCII character here.
  if (e.key.size() != 1 || e.key[0] < 32 || e.key[0] >= 127) return {};
  char ch = e.key[0];
  // AltGr reaches the page as Ctrl+Alt, its character already in `key`.
  const bool altGr = e.ctrl && e.alt;
  // Alt with a character key is a DOS program's menu shortcut: nothing here.
  if (e.alt && !altGr) return {};
  if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
    // Bit 0x20 turns upper case into lower: 'C' is 0x43 and becomes 0x63, whose low five bits give
    // 3 for Ctrl+C.
    ch = static_cast<char>(ch | 0x20);
    // Ctrl+letter gives the letter's control code, as on a PC.
    if (e.ctrl && !altGr) return {PcKey::kChar, static_cast<char>(ch & 31), false};
    // Case is dropped and only Shift is passed on, so an "A" made by the host's Caps Lock arrives
    // as 'a', unshifted.
    return {PcKey::kChar, ch, e.shift};
  }
  // Digits and punctuation with Ctrl type nothing, while an AltGr character such as '@' goes
  // through.
  if (e.ctrl && !altGr) return {};
  return {PcKey::kChar, ch, false};  // already shifted by the layout
}

bool WebKeyTakesDefault(const WebKeyEvent& e) {
  // Shift is not tested, so Shift+Tab still stays in the page.
  if (e.ctrl || e.meta || e.alt) return false;
  static constexpr std::string_view kTaken[] = {
      "Backspace", "Tab", "Enter", "Space", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
  };
  for (std::string_view taken : kTaken) {
    if (e.code == taken) return true;
  }
  // The prefix also covers keypad keys missing from the table above, such as NumpadEqual.
  return e.code.starts_with("Numpad");
}

// Ctrl+T arrives as character 20, not 't', so it does not take over.
std::optional<ReplayKey> WebReplayKey(const WebKey& typed) {
  switch (typed.key) {
    case PcKey::kChar:
      switch (typed.ch) {
        case ' ':
          return ReplayKey::kPause;
        case '.':
          return ReplayKey::kStep;
        case '+':
        case '=':  // "+" with Shift on most layouts
          return ReplayKey::kFaster;
        case '-':
          return ReplayKey::kSlower;
        case 't':
        case 'T':
          return ReplayKey::kTakeOver;
        default:
          return std::nullopt;
      }
    case PcKey::kLeft:
      return ReplayKey::kBack;
    case PcKey::kRight:
      return ReplayKey::kForward;
    case PcKey::kKpDot:
      return ReplayKey::kStep;
    case PcKey::kKpPlus:
      return ReplayKey::kFaster;
    case PcKey::kKpMinus:
      return ReplayKey::kSlower;
    case PcKey::kHome:
      return ReplayKey::kHome;
    case PcKey::kEnd:
      return ReplayKey::kEnd;
    // Keypad digits end here too: Numpad4 is kKp4, not kLeft, and does not step back.
    default:
      return std::nullopt;
  }
}

}  // namespace vx
