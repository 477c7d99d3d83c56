/*
 * Decides what one SDL key press means to the game: a PC key, a character left to the text event,
 * the fullscreen hotkey, or nothing. TranslateSdlKey tries the hotkeys, then the key's place on
 * the keyboard, then the layout's character, and the first match wins. SdlKeyName and
 * WithoutMovedModifiers serve the settings' key map: SdlInput::KeyDown looks for a moved key by
 * name first, and strips the moved modifiers before it translates. Nothing is remembered between
 * calls.
 */
#include "hosts/sdl/keymap.h"

namespace vx {

namespace {

// Keys known by where they are on the keyboard.
PcKey ByScancode(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_ESCAPE:
      return PcKey::kEsc;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_RETURN2:
      return PcKey::kEnter;
    case SDL_SCANCODE_BACKSPACE:
      return PcKey::kBackspace;
    case SDL_SCANCODE_TAB:
      return PcKey::kTab;
    case SDL_SCANCODE_UP:
      return PcKey::kUp;
    case SDL_SCANCODE_DOWN:
      return PcKey::kDown;
    case SDL_SCANCODE_LEFT:
      return PcKey::kLeft;
    case SDL_SCANCODE_RIGHT:
      return PcKey::kRight;
    case SDL_SCANCODE_HOME:
      return PcKey::kHome;
    case SDL_SCANCODE_END:
      return PcKey::kEnd;
    case SDL_SCANCODE_PAGEUP:
      return PcKey::kPgUp;
    case SDL_SCANCODE_PAGEDOWN:
      return PcKey::kPgDn;
    case SDL_SCANCODE_INSERT:
      return PcKey::kIns;
    case SDL_SCANCODE_DELETE:
      return PcKey::kDel;
    case SDL_SCANCODE_F1:
      return PcKey::kF1;
    case SDL_SCANCODE_F2:
      return PcKey::kF2;
    case SDL_SCANCODE_F3:
      return PcKey::kF3;
    case SDL_SCANCODE_F4:
      return PcKey::kF4;
    case SDL_SCANCODE_F5:
      return PcKey::kF5;
    case SDL_SCANCODE_F6:
      return PcKey::kF6;
    case SDL_SCANCODE_F7:
      return PcKey::kF7;
    case SDL_SCANCODE_F8:
      return PcKey::kF8;
    case SDL_SCANCODE_F9:
      return PcKey::kF9;
    case SDL_SCANCODE_F10:
      return PcKey::kF10;
    // The modifiers are not looked at, so keypad 4 is kKp4 with Num Lock on or off, and stays
    // apart from the 4 of the top row.
    case SDL_SCANCODE_KP_0:
      return PcKey::kKp0;
    case SDL_SCANCODE_KP_1:
      return PcKey::kKp1;
    case SDL_SCANCODE_KP_2:
      return PcKey::kKp2;
    case SDL_SCANCODE_KP_3:
      return PcKey::kKp3;
    case SDL_SCANCODE_KP_4:
      return PcKey::kKp4;
    case SDL_SCANCODE_KP_5:
      return PcKey::kKp5;
    case SDL_SCANCODE_KP_6:
      return PcKey::kKp6;
    case SDL_SCANCODE_KP_7:
      return PcKey::kKp7;
    case SDL_SCANCODE_KP_8:
      return PcKey::kKp8;
    case SDL_SCANCODE_KP_9:
      return PcKey::kKp9;
    case SDL_SCANCODE_KP_PERIOD:
    case SDL_SCANCODE_KP_DECIMAL:
      return PcKey::kKpDot;
    case SDL_SCANCODE_KP_ENTER:
      return PcKey::kKpEnter;
    case SDL_SCANCODE_KP_PLUS:
      return PcKey::kKpPlus;
    case SDL_SCANCODE_KP_MINUS:
      return PcKey::kKpMinus;
    case SDL_SCANCODE_KP_MULTIPLY:
      return PcKey::kKpStar;
    case SDL_SCANCODE_KP_DIVIDE:
      return PcKey::kKpSlash;
    case SDL_SCANCODE_NUMLOCKCLEAR:
      return PcKey::kNumLock;
    case SDL_SCANCODE_CAPSLOCK:
      return PcKey::kCapsLock;
    // Not known by place: TranslateSdlKey goes on to the layout's character.
    default:
      return PcKey::kNone;
  }
}

SdlKeyAction Key(PcKey key, char ch = 0, bool shifted = false) {
  return {SdlKeyAction::Kind::kKey, key, ch, shifted};
}

}  // namespace

SdlKeyAction TranslateSdlKey(SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod) {
  using Kind = SdlKeyAction::Kind;
  const bool shift = (mod & KMOD_SHIFT) != 0;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  const bool leftAlt = (mod & KMOD_LALT) != 0;
  // AltGr shows as Mode, as Right Alt, or (on some systems) as Ctrl+Alt.
  const bool altGr = (mod & (KMOD_MODE | KMOD_RALT)) != 0 || (ctrl && leftAlt);

  const bool enter = scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER;
  // Must come before the lookup by place, which would make this Enter an ordinary kEnter or
  // kKpEnter. Either Alt key counts.
  if ((enter && (mod & KMOD_ALT)) || scancode == SDL_SCANCODE_F11) return {Kind::kFullscreen};
  // A modifier pressed by itself types nothing. Caps Lock and Num Lock lie outside this range of
  // scan codes and reach ByScancode.
  if (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) return {};

  const PcKey special = ByScancode(scancode);
  // Modifiers are not passed on with these keys: Shift+F1 is kF1 with `shifted` false.
  if (special != PcKey::kNone) return Key(special);

  // Alt with a character key is a DOS program's menu shortcut: nothing here.
  if (leftAlt && !altGr) return {};
  // AltGr is tested before Ctrl because it may show as Ctrl+Alt, and its character would then be
  // lost to a control code. With Ctrl alone, C is 99 & 31 = 3.
  if (sym >= 'a' && sym <= 'z') {
    if (altGr) return {Kind::kText};
    // Ctrl+letter gives the letter's control code, as on a PC.
    if (ctrl) return Key(PcKey::kChar, static_cast<char>(sym & 31));
    // `ch` stays lower case: Shift+A gives 'a' with `shifted` set.
    return Key(PcKey::kChar, static_cast<char>(sym), shift);
  }
  // Printable ASCII, space to "~": a plain 5 goes out at once, while Shift+5 waits for its text
  // event.
  if (sym >= 32 && sym < 127) {
    // Only the layout knows what Shift or AltGr makes of this key.
    if (shift || ctrl || altGr) return {Kind::kText};
    return Key(PcKey::kChar, static_cast<char>(sym));
  }
  // Keys with no character (F11-F24, media keys...) mean nothing to the game.
  if (sym & SDLK_SCANCODE_MASK) return {};
  // Accented letters and dead keys: their characters come as text.
  return {Kind::kText};
}

const char* SdlKeyName(SDL_Scancode scancode, SDL_Keycode sym) {
  if (scancode >= SDL_SCANCODE_KP_DIVIDE && scancode <= SDL_SCANCODE_KP_PERIOD)
    return SDL_GetScancodeName(scancode);
  // SDL may reuse the buffer behind this name, so use or copy it before the next call.
  return SDL_GetKeyName(sym);
}

uint16_t WithoutMovedModifiers(uint16_t mod, const KeyMap& map) {
  if (map.empty()) return mod;
  // The names must be spelled as SdlKeyName gives them, since both are looked up in the same map.
  static constexpr struct {
    uint16_t bit;
    const char* name;
  } kModifiers[] = {
      {KMOD_LCTRL, "Left Ctrl"},    {KMOD_RCTRL, "Right Ctrl"}, {KMOD_LSHIFT, "Left Shift"},
      {KMOD_RSHIFT, "Right Shift"}, {KMOD_LALT, "Left Alt"},    {KMOD_RALT, "Right Alt"},
      {KMOD_LGUI, "Left GUI"},      {KMOD_RGUI, "Right GUI"},
  };
  // Left and right are separate: with only Left Ctrl moved, Left Ctrl+Left Shift (0x41) becomes
  // 0x01, and Right Ctrl still counts as Ctrl.
  for (const auto& m : kModifiers)
    if (map.Find(m.name)) mod = static_cast<uint16_t>(mod & ~m.bit);
  return mod;
}

}  // namespace vx
