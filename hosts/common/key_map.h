// The players' keys on the host's keyboard. Each key the game reads (the
// fighters' four keys each, the menu's keys and Esc) is typed by its own key
// unless the settings move it to another, named as SDL names keys ("F",
// "Right Ctrl", "Keypad 4"). A moved key types the game's key; the game's own
// key still types itself unless it is moved too, so names can still be typed.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace vx {

// A key of the game: its name in the settings ("left.punch"), the PC key it
// is and the host key that types it by default.
struct GameKey {
  const char* name;
  PcKey key;
  char ch;  // for PcKey::kChar
  const char* hostKey;
};

std::span<const GameKey> GameKeys();

// SDL's spelling of a key name given in any case ("keypad 4" is "Keypad 4"),
// if it names a key of a PC keyboard.
std::optional<std::string> HostKeyName(std::string_view name);

// The host key a key script's key stands for ("x" is "X", <kp.> "Keypad .").
std::string ScriptKeyHostName(PcKey key, char ch);

class KeyMap {
 public:
  // `hostKey` as HostKeyName spells it; `gameKey` an index of GameKeys().
  void Bind(const std::string& hostKey, size_t gameKey);
  // The game key a host key types instead of its own, if it was moved.
  const GameKey* Find(std::string_view hostKey) const;
  bool empty() const { return bound_.empty(); }

 private:
  std::vector<std::pair<std::string, size_t>> bound_;  // lower-case names
};

}  // namespace vx
