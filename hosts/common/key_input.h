// A player's keyboard, as the window and the browser take it in: presses,
// releases, typed text and the loss of focus, turned into keystrokes typed
// into the game's key buffer through the session, and the typematic repeat
// of the key held last. The hosts only translate their own events (SDL's in
// hosts/sdl/input.*, the page's in hosts/web/web_host.cpp) into these calls,
// so a key behaves the same in both.
//
// One rule for a player's keys while a key script or a replay is typing:
// they are dropped, whole. A dropped press neither types nor repeats, so a
// key held down through the end of a script does not start repeating then.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keyboard.h"

namespace vx {

class Session;

// A key going down, as the host's translation gives it.
struct KeyPress {
  int id = 0;                // the physical key (a scan code, a hash of the page's code)
  double atMs = 0;           // on the clock the host polls the repeat with
  PcKey key = PcKey::kNone;  // kNone: types nothing (but is the key held last)
  char ch = 0;
  bool shifted = false;  // Shift held on a letter
  // The character comes with the text event that follows (shifted
  // punctuation, accented letters): `key` is ignored.
  bool textFollows = false;
  // The keyboard's lock lights after this press, where the host can tell:
  // the game's follow them. Unknown, a press of the lock key toggles the
  // game's own.
  std::optional<bool> capsLock, numLock;
};

class KeyInput {
 public:
  explicit KeyInput(double repeatDelayMs = 500, double repeatPerSecond = 10.9)
      : typematic_(repeatDelayMs, repeatPerSecond) {}

  // The session the keys are typed into; nothing is typed before.
  void Attach(Session& session) { session_ = &session; }

  // A key went down (never the host's own auto-repeat: the repeat is made
  // here, the same in every host).
  void Press(const KeyPress& press);
  // Text the host's input method typed (UTF-8). It belongs to the press just
  // before it: typed if that press said `textFollows`, dropped otherwise (a
  // key that typed already, or one that types nothing).
  void Text(std::string_view utf8);
  // An event that is neither a key nor text came between a press and its
  // text: no text belongs to the press any more.
  void Interrupt();
  // A key event that types nothing of its own (the host's auto-repeat, a
  // hotkey of the host's): the text it makes is dropped.
  void Ignore();
  void Release(int id);
  // Focus lost: nothing stays held, nothing repeats.
  void FocusLost();
  // Types the repeats due by `nowMs`.
  void Poll(double nowMs);
  // When the next repeat is due, if a key is held.
  std::optional<double> NextDue() const { return typematic_.NextDue(); }

  // A keystroke made elsewhere (a controller), under the same rule.
  void Type(const std::string& keystroke);
  // The repeat controllers share with the keyboard.
  Typematic& typematic() { return typematic_; }

 private:
  bool Live() const;

  Session* session_ = nullptr;
  Typematic typematic_;
  bool swallowText_ = false;  // the next text belongs to a key that typed already
  std::optional<int> textKey_;
  double textKeyMs_ = 0;
};

}  // namespace vx
