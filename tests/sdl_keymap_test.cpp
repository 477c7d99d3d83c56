// The window's key translation, without a display: SDL key events in, PC
// keys out, and on through the keyboard to the keystroke the game reads.
#ifdef VX_HAVE_SDL

#include <gtest/gtest.h>

#include <string>

#include "hosts/common/key_map.h"
#include "hosts/sdl/keymap.h"

namespace vx {
namespace {

using Kind = SdlKeyAction::Kind;

struct SdlCase {
  const char* name;
  SDL_Scancode scancode;
  SDL_Keycode sym;
  uint16_t mod;
  Kind kind;
  PcKey key = PcKey::kNone;
  char ch = 0;
  bool shifted = false;
};

std::ostream& operator<<(std::ostream& os, const SdlCase& c) {
  return os << c.name;
}

class SdlKeymapTable : public ::testing::TestWithParam<SdlCase> {};

TEST_P(SdlKeymapTable, Translates) {
  const SdlCase& c = GetParam();
  const SdlKeyAction a = TranslateSdlKey(c.scancode, c.sym, c.mod);
  EXPECT_EQ(a.kind, c.kind);
  if (c.kind != Kind::kKey) return;
  EXPECT_EQ(a.key, c.key);
  EXPECT_EQ(a.ch, c.ch);
  EXPECT_EQ(a.shifted, c.shifted);
}

INSTANTIATE_TEST_SUITE_P(
    SdlKeymap, SdlKeymapTable,
    ::testing::Values(
        // Letters by the layout's character: the AZERTY key at Q's place is "a".
        SdlCase{"Letter", SDL_SCANCODE_Q, SDLK_a, KMOD_NONE, Kind::kKey, PcKey::kChar, 'a'},
        SdlCase{"ShiftLetter", SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, Kind::kKey, PcKey::kChar, 'a',
                true},
        // Caps Lock is the shift byte's business, not the event's.
        SdlCase{"CapsLetter", SDL_SCANCODE_A, SDLK_a, KMOD_CAPS, Kind::kKey, PcKey::kChar, 'a'},
        SdlCase{"NumLockedHostLetter", SDL_SCANCODE_X, SDLK_x, KMOD_NUM, Kind::kKey, PcKey::kChar,
                'x'},
        SdlCase{"CtrlLetter", SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, Kind::kKey, PcKey::kChar, 3},
        SdlCase{"AltLetter", SDL_SCANCODE_X, SDLK_x, KMOD_LALT, Kind::kNone},
        SdlCase{"AltGrLetter", SDL_SCANCODE_Q, SDLK_q, KMOD_MODE, Kind::kText},
        SdlCase{"CtrlAltIsAltGr", SDL_SCANCODE_E, SDLK_e, KMOD_LCTRL | KMOD_LALT, Kind::kText},
        // Digits and punctuation of the main keyboard: unshifted from the key,
        // shifted from the text the layout makes.
        SdlCase{"Digit", SDL_SCANCODE_4, SDLK_4, KMOD_NONE, Kind::kKey, PcKey::kChar, '4'},
        SdlCase{"Dot", SDL_SCANCODE_PERIOD, SDLK_PERIOD, KMOD_NONE, Kind::kKey, PcKey::kChar, '.'},
        SdlCase{"Space", SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_NONE, Kind::kKey, PcKey::kChar, ' '},
        SdlCase{"ShiftDigit", SDL_SCANCODE_1, SDLK_1, KMOD_RSHIFT, Kind::kText},
        SdlCase{"AltGrDigit", SDL_SCANCODE_2, SDLK_2, KMOD_RALT, Kind::kText},
        SdlCase{"AccentedKey", SDL_SCANCODE_2, 0xE9, KMOD_NONE, Kind::kText},
        // Special keys by where they are.
        SdlCase{"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, Kind::kKey, PcKey::kEsc},
        SdlCase{"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, Kind::kKey, PcKey::kEnter},
        SdlCase{"ShiftEnter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LSHIFT, Kind::kKey,
                PcKey::kEnter},
        SdlCase{"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, Kind::kKey,
                PcKey::kBackspace},
        SdlCase{"Up", SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, Kind::kKey, PcKey::kUp},
        SdlCase{"Delete", SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, Kind::kKey, PcKey::kDel},
        SdlCase{"F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, Kind::kKey, PcKey::kF1},
        SdlCase{"F10", SDL_SCANCODE_F10, SDLK_F10, KMOD_NONE, Kind::kKey, PcKey::kF10},
        // The keypad by scan code, whatever the host's Num Lock made its symbol.
        SdlCase{"Kp4HostNumOn", SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NUM, Kind::kKey, PcKey::kKp4},
        SdlCase{"Kp4HostNumOff", SDL_SCANCODE_KP_4, SDLK_LEFT, KMOD_NONE, Kind::kKey, PcKey::kKp4},
        SdlCase{"KpDotHostNumOff", SDL_SCANCODE_KP_PERIOD, SDLK_DELETE, KMOD_NONE, Kind::kKey,
                PcKey::kKpDot},
        SdlCase{"Kp0", SDL_SCANCODE_KP_0, SDLK_KP_0, KMOD_NUM, Kind::kKey, PcKey::kKp0},
        SdlCase{"KpEnter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NONE, Kind::kKey,
                PcKey::kKpEnter},
        SdlCase{"KpPlus", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, KMOD_NONE, Kind::kKey,
                PcKey::kKpPlus},
        SdlCase{"NumLock", SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, KMOD_NONE, Kind::kKey,
                PcKey::kNumLock},
        // The window's own hotkeys, and keys with nothing to type.
        SdlCase{"AltEnter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, Kind::kFullscreen},
        SdlCase{"AltKpEnter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_RALT, Kind::kFullscreen},
        SdlCase{"F11", SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE, Kind::kFullscreen},
        SdlCase{"F12", SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE, Kind::kNone},
        SdlCase{"ShiftAlone", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, Kind::kNone},
        SdlCase{"AltAlone", SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT, Kind::kNone}),
    [](const ::testing::TestParamInfo<SdlCase>& info) { return info.param.name; });

// The whole road of a right-player key: the host's Num Lock is off (SDL says
// "left arrow"), the game's is on, so the fight loop reads "4".
TEST(SdlKeymap, KeypadFollowsTheGamesNumLockNotTheHosts) {
  const SdlKeyAction a = TranslateSdlKey(SDL_SCANCODE_KP_4, SDLK_LEFT, KMOD_NONE);
  ASSERT_EQ(a.kind, Kind::kKey);
  EXPECT_EQ(Keystroke(a.key, a.ch, shift::kNumLock), "4");
  const SdlKeyAction b = TranslateSdlKey(SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NUM);
  EXPECT_EQ(Keystroke(b.key, b.ch, 0), std::string("\0K", 2));
}

TEST(SdlKeymap, KeysGoByTheNamesOfTheSettingsAndMovedModifiersStopShifting) {
  // Every game key's own key has the name SDL gives it, Num Lock or not.
  EXPECT_STREQ(SdlKeyName(SDL_SCANCODE_X, SDLK_x), "X");
  EXPECT_STREQ(SdlKeyName(SDL_SCANCODE_KP_4, SDLK_LEFT), "Keypad 4");
  EXPECT_STREQ(SdlKeyName(SDL_SCANCODE_KP_PERIOD, SDLK_DELETE), "Keypad .");
  EXPECT_STREQ(SdlKeyName(SDL_SCANCODE_RCTRL, SDLK_RCTRL), "Right Ctrl");
  for (const GameKey& g : GameKeys()) {
    const SDL_Keycode sym = SDL_GetKeyFromName(g.hostKey);
    ASSERT_NE(sym, SDLK_UNKNOWN) << g.hostKey;
    EXPECT_EQ(HostKeyName(SdlKeyName(SDL_GetScancodeFromKey(sym), sym)), g.hostKey);
  }
  KeyMap map;
  map.Bind("Right Ctrl", 2);  // left.punch
  // Right Ctrl held: d still walks, Left Ctrl still makes a control code.
  const SdlKeyAction d =
      TranslateSdlKey(SDL_SCANCODE_D, SDLK_d, WithoutMovedModifiers(KMOD_RCTRL, map));
  EXPECT_EQ(d.ch, 'd');
  EXPECT_EQ(TranslateSdlKey(SDL_SCANCODE_D, SDLK_d, WithoutMovedModifiers(KMOD_LCTRL, map)).ch, 4);
}

}  // namespace
}  // namespace vx

#endif  // VX_HAVE_SDL
