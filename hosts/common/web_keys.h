// Browser key events as PC keys, for the web host. Kept free of any browser
// header so the translation is tested natively like the window's.
//
// The keypad and the special keys are told apart by the event's `code` (the
// physical key, never the host's Num Lock); everything else by its `key`, the
// character the player's layout gives. Letters arrive unshifted with Shift
// held noted, so Shift and the emulated Caps Lock apply as on a PC.
#pragma once

#include <optional>
#include <string_view>

#include "hosts/common/replay_controls.h"
#include "platform/keyboard.h"

namespace vx {

struct WebKeyEvent {
  std::string_view code;  // KeyboardEvent.code: "KeyA", "Numpad4", "ArrowUp"
  std::string_view key;   // KeyboardEvent.key: "a", "A", "4", "ArrowLeft"
  bool shift = false, ctrl = false, alt = false, meta = false;
};

struct WebKey {
  PcKey key = PcKey::kNone;  // kNone: the event types nothing
  char ch = 0;
  bool shifted = false;  // Shift held on a letter
};

WebKey TranslateWebKey(const WebKeyEvent& e);

// Whether the page's default action for the key is prevented: only for keys
// the game uses that would scroll or move the page (Backspace, Tab, Enter,
// space, the arrows, the keypad), never for the browser's own shortcuts.
bool WebKeyTakesDefault(const WebKeyEvent& e);

// What a key does while a replay plays, as in the window: Space, Left,
// Right, "." (or the keypad's), "+" ("=", the keypad's), "-", Home, End and
// T; by
// the key the event types, so no Ctrl, Alt or Cmd combination (the
// browser's zoom) is one.
std::optional<ReplayKey> WebReplayKey(const WebKey& typed);

}  // namespace vx
