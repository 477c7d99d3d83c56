// SDL key events as PC keys. Letters, digits and unshifted punctuation come
// from the key event (the layout's character for the key), so no input method
// can swallow the fight keys; the keypad and the special keys are told apart
// by their scan codes, never by the host's Num Lock. What a key event cannot
// give (shifted punctuation, accented letters, AltGr characters) is left to
// the text event that follows it.
#pragma once

#include <SDL_keyboard.h>

#include <cstdint>

#include "hosts/common/key_map.h"
#include "platform/keyboard.h"

namespace vx {

struct SdlKeyAction {
  enum class Kind {
    kNone,        // the key types nothing, and any text it makes is dropped
    kKey,         // type `key` (with `ch`, `shifted`); its text is dropped
    kText,        // the text event that follows gives the character
    kFullscreen,  // the window's own hotkey: Alt+Enter or F11
  } kind = Kind::kNone;
  PcKey key = PcKey::kNone;
  char ch = 0;
  bool shifted = false;
};

SdlKeyAction TranslateSdlKey(SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod);

// A key's name as the settings' key map has it: the keypad's keys by their
// place ("Keypad 4", whatever Num Lock makes of them), every other key by
// what the layout makes of it ("A" is the key that types a).
const char* SdlKeyName(SDL_Scancode scancode, SDL_Keycode sym);

// `mod` without the modifier keys the key map moved a game key to: such a
// key plays, so holding it changes no other key.
uint16_t WithoutMovedModifiers(uint16_t mod, const KeyMap& map);

}  // namespace vx
