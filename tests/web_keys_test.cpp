/*
 * Checks how browser key events become the keystrokes the game reads, which of them the page keeps
 * from the browser, and which control a replay. Typing takes two steps: TranslateWebKey turns an
 * event into a key without seeing the emulated lock state, then Keystroke combines that key with
 * the state byte. The replay check feeds the same translation into WebReplayKey, while the
 * default-action check passes the raw event to WebKeyTakesDefault. The cases share no mutable
 * state, so they can run in any order.
 */
#include "hosts/common/web_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/keyboard.h"

namespace vx {
namespace {

// The two-byte form of keys without a character: a zero, then a scan code. Ext('H') is what the Up
// row expects.
std::string Ext(char scan) {
  // The braces build the string from two chars, so the leading zero counts; a C string literal
  // would end at it and give an empty string.
  return std::string{'\0', scan};
}

struct WebKeyCase {
  const char* name;
  // In order: the physical key's code, the `key` the layout made of it, then the Shift, Ctrl, Alt
  // and Cmd flags; trailing flags a row leaves out keep their defaults.
  WebKeyEvent event;
  uint8_t state;         // the emulated shift-state byte
  std::string expected;  // the keystroke the game reads ("" for none)
};

// GoogleTest prints parameters through this operator. It must stay in the namespace of WebKeyCase
// to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const WebKeyCase& c) {
  return os << c.name;
}

// What the game reads for the event, typed as the runtime types a host key.
std::string Typed(const WebKeyEvent& event, uint8_t state) {
  WebKey key = TranslateWebKey(event);
  // An empty result does not prove that translation gave kNone: Num Lock translates to a key of
  // its own and still types nothing.
  if (key.key == PcKey::kNone) return "";
  // Shift comes from the translated key, the locks from `state`. With kCaps and a shifted A both
  // bits are set and cancel out, giving "a".
  return Keystroke(key.key, key.ch, state | (key.shifted ? shift::kLeftShift : 0));
}

class WebKeyTable : public ::testing::TestWithParam<WebKeyCase> {};

TEST_P(WebKeyTable, TypesWhatTheWindowTypes) {
  const WebKeyCase& c = GetParam();
  EXPECT_EQ(Typed(c.event, c.state), c.expected);
}

// A state of 0 in a row means both emulated locks are off.
constexpr uint8_t kNum = shift::kNumLock, kCaps = shift::kCapsLock;

// The name of each row becomes the suffix of its test name, so it must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    WebKeys, WebKeyTable,
    ::testing::Values(
        // Letters by layout, unshifted; Shift and the emulated Caps Lock decide.
        WebKeyCase{"Letter", {"KeyA", "a"}, kNum, "a"},
        WebKeyCase{"ShiftLetter", {"KeyA", "A", true}, kNum, "A"},
        WebKeyCase{"HostCapsLockIgnored", {"KeyA", "A"}, kNum, "a"},
        WebKeyCase{"EmulatedCapsLock", {"KeyA", "a"}, kNum | kCaps, "A"},
        WebKeyCase{"ShiftUnderCapsLock", {"KeyA", "A", true}, kCaps, "a"},
        WebKeyCase{"AzertyA", {"KeyQ", "a"}, kNum, "a"},
        WebKeyCase{"CtrlLetter", {"KeyC", "c", false, true}, kNum, "\x03"},
        WebKeyCase{"AltLetter", {"KeyX", "x", false, false, true}, kNum, ""},
        WebKeyCase{"CmdLetter", {"KeyR", "r", false, false, false, true}, kNum, ""},
        // Other characters as the layout shifted them.
        WebKeyCase{"Digit", {"Digit4", "4"}, 0, "4"},
        WebKeyCase{"ShiftedDigit", {"Digit1", "!", true}, kNum, "!"},
        WebKeyCase{"Space", {"Space", " "}, kNum, " "},
        WebKeyCase{"Period", {"Period", "."}, 0, "."},
        WebKeyCase{"AltGrCharacter", {"Digit2", "@", false, true, true}, kNum, "@"},
        WebKeyCase{"CtrlDigit", {"Digit4", "4", false, true}, kNum, ""},
        WebKeyCase{"DeadKey", {"BracketLeft", "Dead"}, kNum, ""},
        WebKeyCase{"AccentedLetter", {"Semicolon", "\xc3\xa9"}, kNum, ""},
        WebKeyCase{"ShiftAlone", {"ShiftLeft", "Shift", true}, kNum, ""},
        WebKeyCase{"F11", {"F11", "F11"}, kNum, ""},
        // The keypad by code, whatever the host's Num Lock made of `key`.
        WebKeyCase{"Keypad4NumLockOn", {"Numpad4", "4"}, kNum, "4"},
        WebKeyCase{"Keypad4HostNumLockOff", {"Numpad4", "ArrowLeft"}, kNum, "4"},
        WebKeyCase{"Keypad4NumLockOff", {"Numpad4", "4"}, 0, Ext('K')},
        WebKeyCase{"Keypad5NumLockOff", {"Numpad5", "5"}, 0, ""},
        WebKeyCase{"KeypadDot", {"NumpadDecimal", "."}, kNum, "."},
        WebKeyCase{"KeypadDotNumLockOff", {"NumpadDecimal", "Delete"}, 0, Ext('S')},
        WebKeyCase{"Keypad0", {"Numpad0", "0"}, kNum, "0"},
        WebKeyCase{"KeypadEnter", {"NumpadEnter", "Enter"}, kNum, "\r"},
        WebKeyCase{"NumLockTypesNothing", {"NumLock", "NumLock"}, kNum, ""},
        // Specials by code.
        WebKeyCase{"Up", {"ArrowUp", "ArrowUp"}, kNum, Ext('H')},
        WebKeyCase{"Down", {"ArrowDown", "ArrowDown"}, kNum, Ext('P')},
        WebKeyCase{"Enter", {"Enter", "Enter"}, kNum, "\r"},
        WebKeyCase{"Escape", {"Escape", "Escape"}, kNum, "\x1b"},
        WebKeyCase{"Backspace", {"Backspace", "Backspace"}, kNum, "\b"},
        WebKeyCase{"Tab", {"Tab", "Tab"}, kNum, "\t"},
        WebKeyCase{"F1", {"F1", "F1"}, kNum, Ext(';')},
        WebKeyCase{"F10", {"F10", "F10"}, kNum, Ext('D')}),
    [](const auto& info) { return std::string(info.param.name); });

// Checked on the translated key because the typing table cannot tell a lock key from an ignored
// one: both read as "".
TEST(WebKeys, LockKeysAreTheEmulatedOnes) {
  EXPECT_EQ(TranslateWebKey({"NumLock", "NumLock"}).key, PcKey::kNumLock);
  EXPECT_EQ(TranslateWebKey({"CapsLock", "CapsLock"}).key, PcKey::kCapsLock);
}

struct DefaultCase {
  const char* name;
  WebKeyEvent event;
  // True where the page must suppress the browser's own action for the key.
  bool prevented;
};

std::ostream& operator<<(std::ostream& os, const DefaultCase& c) {
  return os << c.name;
}

class WebKeyDefault : public ::testing::TestWithParam<DefaultCase> {};

// Ctrl, Alt or Cmd hands a key back to the browser: ArrowDown alone is taken, ArrowLeft with Ctrl
// is not.
TEST_P(WebKeyDefault, PreventsOnlyScrollingAndNavigation) {
  EXPECT_EQ(WebKeyTakesDefault(GetParam().event), GetParam().prevented);
}

INSTANTIATE_TEST_SUITE_P(
    WebKeys, WebKeyDefault,
    ::testing::Values(
        DefaultCase{"Backspace", {"Backspace", "Backspace"}, true},
        DefaultCase{"Tab", {"Tab", "Tab"}, true}, DefaultCase{"Enter", {"Enter", "Enter"}, true},
        DefaultCase{"Space", {"Space", " "}, true},
        DefaultCase{"Arrow", {"ArrowDown", "ArrowDown"}, true},
        DefaultCase{"Keypad", {"Numpad4", "4"}, true},
        DefaultCase{"KeypadDot", {"NumpadDecimal", "."}, true},
        DefaultCase{"Letter", {"KeyD", "d"}, false},
        DefaultCase{"Escape", {"Escape", "Escape"}, false}, DefaultCase{"F5", {"F5", "F5"}, false},
        DefaultCase{"F11", {"F11", "F11"}, false}, DefaultCase{"F12", {"F12", "F12"}, false},
        DefaultCase{"CtrlArrow", {"ArrowLeft", "ArrowLeft", false, true}, false},
        DefaultCase{"AltArrow", {"ArrowLeft", "ArrowLeft", false, false, true}, false},
        DefaultCase{"CmdKeypad", {"Numpad4", "4", false, false, false, true}, false},
        DefaultCase{"CtrlSpace", {"Space", " ", false, true}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebKeys, ReplayKeysAreTheWindowsAndNoBrowserShortcut) {
  const struct {
    WebKeyEvent event;
    // nullopt means that the key controls nothing in a replay.
    std::optional<ReplayKey> key;
  } cases[] = {
      {{"Space", " "}, ReplayKey::kPause},
      {{"ArrowLeft", "ArrowLeft"}, ReplayKey::kBack},
      {{"ArrowRight", "ArrowRight"}, ReplayKey::kForward},
      {{"Period", "."}, ReplayKey::kStep},
      {{"NumpadDecimal", "Delete"}, ReplayKey::kStep},  // whatever the host's Num Lock
      {{"Equal", "+", true}, ReplayKey::kFaster},
      {{"Equal", "="}, ReplayKey::kFaster},
      {{"NumpadAdd", "+"}, ReplayKey::kFaster},
      {{"Minus", "-"}, ReplayKey::kSlower},
      {{"NumpadSubtract", "-"}, ReplayKey::kSlower},
      {{"Home", "Home"}, ReplayKey::kHome},
      {{"Numpad4", "ArrowLeft"}, std::nullopt},     // the right player's walk
      {{"Minus", "-", false, true}, std::nullopt},  // Ctrl+-: the browser's zoom
      {{"Equal", "=", false, false, false, true}, std::nullopt},
      {{"KeyD", "d"}, std::nullopt},
  };
  // WebReplayKey sees only the translated key, so translation must keep Numpad4 distinct from
  // ArrowLeft even when both report `key` as "ArrowLeft". The rows have no names, so a failure
  // prints the event's code and key instead.
  for (const auto& c : cases)
    EXPECT_EQ(WebReplayKey(TranslateWebKey(c.event)), c.key) << c.event.code << " " << c.event.key;
}

}  // namespace
}  // namespace vx
