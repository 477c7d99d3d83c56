/*
 * Ties together three ways of naming a key: the game's own table, SDL's names and the keys of a
 * parsed key script. A KeyMap holds pairs of a lower-cased host key name and an index into the
 * table, so Bind and Find have to lower names in the same way. HostKeyName and ScriptKeyHostName
 * both answer in SDL's spelling, so the result of either can go to a KeyMap. The tables are
 * constant; what changes is each KeyMap's own list.
 */
#include "hosts/common/key_map.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vx {
namespace {

// A KeyMap stores positions in this array, so an index given to Bind is good only for this order
// of rows.
constexpr std::array<GameKey, 12> kGameKeys{{
    {"left.left", PcKey::kChar, 'a', "A"},
    {"left.right", PcKey::kChar, 'd', "D"},
    {"left.punch", PcKey::kChar, 'x', "X"},
    {"left.kick", PcKey::kChar, 'z', "Z"},
    {"right.left", PcKey::kKp4, 0, "Keypad 4"},
    {"right.right", PcKey::kKp6, 0, "Keypad 6"},
    {"right.punch", PcKey::kKpDot, 0, "Keypad ."},
    {"right.kick", PcKey::kKp0, 0, "Keypad 0"},
    {"menu.up", PcKey::kUp, 0, "Up"},
    {"menu.down", PcKey::kDown, 0, "Down"},
    {"menu.choose", PcKey::kEnter, 0, "Return"},
    {"esc", PcKey::kEsc, 0, "Escape"},
}};

// SDL's names of the keys of a PC keyboard that are not a letter or a digit.
constexpr const char* kNamedKeys[] = {
    "Return",     "Escape",     "Backspace", "Tab",      "Space",      "-",
    "=",          "[",          "]",         "\\",       ";",          "'",
    "`",          ",",          ".",         "/",        "CapsLock",   "F1",
    "F2",         "F3",         "F4",        "F5",       "F6",         "F7",
    "F8",         "F9",         "F10",       "F11",      "F12",        "PrintScreen",
    "ScrollLock", "Pause",      "Insert",    "Home",     "PageUp",     "Delete",
    "End",        "PageDown",   "Right",     "Left",     "Down",       "Up",
    "Numlock",    "Keypad /",   "Keypad *",  "Keypad -", "Keypad +",   "Keypad Enter",
    "Keypad 0",   "Keypad 1",   "Keypad 2",  "Keypad 3", "Keypad 4",   "Keypad 5",
    "Keypad 6",   "Keypad 7",   "Keypad 8",  "Keypad 9", "Keypad .",   "Application",
    "Left Ctrl",  "Left Shift", "Left Alt",  "Left GUI", "Right Ctrl", "Right Shift",
    "Right Alt",  "Right GUI",  "Menu",
};

// std::tolower is undefined for negative values other than EOF, hence the cast: where char is
// signed, a byte above 127 would be one.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::span<const GameKey> GameKeys() {
  return kGameKeys;
}

std::optional<std::string> HostKeyName(std::string_view name) {
  // A letter or digit is its own name in upper case ("f" gives "F"); any other single character,
  // such as "-", has to be in the list.
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))));
  const std::string lower = Lower(name);
  for (const char* known : kNamedKeys)
    if (Lower(known) == lower) return std::string(known);
  return std::nullopt;
}

std::string ScriptKeyHostName(PcKey key, char ch) {
  switch (key) {
    case PcKey::kChar:
      if (ch == ' ') return "Space";
      // 'x' gives "X"; digits and punctuation have no upper case and stay as they are.
      return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
    case PcKey::kEsc:
      return "Escape";
    case PcKey::kEnter:
      return "Return";
    case PcKey::kBackspace:
      return "Backspace";
    case PcKey::kTab:
      return "Tab";
    case PcKey::kUp:
      return "Up";
    case PcKey::kDown:
      return "Down";
    case PcKey::kLeft:
      return "Left";
    case PcKey::kRight:
      return "Right";
    case PcKey::kHome:
      return "Home";
    case PcKey::kEnd:
      return "End";
    case PcKey::kPgUp:
      return "PageUp";
    case PcKey::kPgDn:
      return "PageDown";
    case PcKey::kIns:
      return "Insert";
    case PcKey::kDel:
      return "Delete";
    case PcKey::kKpDot:
      return "Keypad .";
    case PcKey::kKpEnter:
      return "Keypad Enter";
    case PcKey::kKpPlus:
      return "Keypad +";
    case PcKey::kKpMinus:
      return "Keypad -";
    case PcKey::kKpStar:
      return "Keypad *";
    case PcKey::kKpSlash:
      return "Keypad /";
    case PcKey::kNumLock:
      return "Numlock";
    case PcKey::kCapsLock:
      return "CapsLock";
    default:
      break;
  }
  // The subtraction needs kF1 to kF10 to be consecutive: two past kF1 gives 2 + 1, "F3". The
  // keypad's digits count from 0, so they need no + 1.
  if (key >= PcKey::kF1 && key <= PcKey::kF10)
    return "F" + std::to_string(static_cast<int>(key) - static_cast<int>(PcKey::kF1) + 1);
  if (key >= PcKey::kKp0 && key <= PcKey::kKp9)
    return "Keypad " + std::to_string(static_cast<int>(key) - static_cast<int>(PcKey::kKp0));
  return "";
}

// `gameKey` must be below GameKeys().size(), since Find indexes the table with it. If a host key
// is bound twice, the earlier binding holds, as Find returns the first match.
void KeyMap::Bind(const std::string& hostKey, size_t gameKey) {
  bound_.emplace_back(Lower(hostKey), gameKey);
}

const GameKey* KeyMap::Find(std::string_view hostKey) const {
  if (bound_.empty()) return nullptr;
  const std::string lower = Lower(hostKey);
  for (const auto& [name, index] : bound_)
    if (name == lower) return &kGameKeys[index];
  return nullptr;
}

}  // namespace vx
