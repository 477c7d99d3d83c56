// The keyboard input the window and the browser share: presses, text,
// releases and focus, typed into a session's key buffer.
#include "hosts/common/key_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/headless/headless.h"
#include "platform/runtime.h"

namespace vx {
namespace {

// One step of a player's keyboard: a press, text, a release, focus lost, or
// time passing to `atMs` (the repeats due by then are typed).
struct Event {
  enum Kind { kPress, kText, kOther, kRelease, kFocusLost, kAt } kind;
  KeyPress press{};
  std::string text{};
  double atMs = 0;
};
Event Press(int id, double at, PcKey key, char ch = 0, bool shifted = false) {
  KeyPress p;
  p.id = id;
  p.atMs = at;
  p.key = key;
  p.ch = ch;
  p.shifted = shifted;
  return {Event::kPress, p};
}
Event PressForText(int id, double at) {
  Event e = Press(id, at, PcKey::kNone);
  e.press.textFollows = true;
  return e;
}
Event Text(const std::string& utf8) {
  return {Event::kText, {}, utf8};
}
Event Other() {
  return {Event::kOther};
}
Event Release(int id) {
  Event e{Event::kRelease};
  e.press.id = id;
  return e;
}
Event FocusLost() {
  return {Event::kFocusLost};
}
Event At(double ms) {
  return {Event::kAt, {}, {}, ms};
}

// The keystrokes a session's buffer holds after `events`, with the key
// script `script` typing (while it has keys left).
std::vector<std::string> Typed(const std::vector<Event>& events, const std::string& script = "") {
  HeadlessRun run(HeadlessOptions(script));
  KeyInput input(500, 10);  // a repeat every 100 ms after half a second
  input.Attach(run.session());
  for (const Event& e : events) {
    switch (e.kind) {
      case Event::kPress:
        input.Press(e.press);
        break;
      case Event::kText:
        input.Text(e.text);
        break;
      case Event::kOther:
        input.Interrupt();
        break;
      case Event::kRelease:
        input.Release(e.press.id);
        break;
      case Event::kFocusLost:
        input.FocusLost();
        break;
      case Event::kAt:
        input.Poll(e.atMs);
        break;
    }
  }
  std::vector<std::string> keys;
  for (std::string k = run.runtime().keys().Pop(); !k.empty(); k = run.runtime().keys().Pop())
    keys.push_back(k);
  return keys;
}

using Keys = std::vector<std::string>;
const std::string kLeftArrow = Keystroke(PcKey::kLeft, 0, 0);

TEST(KeyInput, TypesAndRepeatsAsAPcKeyboard) {
  struct Case {
    const char* what;
    std::vector<Event> events;
    Keys keys;
  };
  const Case cases[] = {
      {"a key types once", {Press(1, 0, PcKey::kChar, 'd')}, {"d"}},
      {"a shifted letter", {Press(1, 0, PcKey::kChar, 'j', true)}, {"J"}},
      {"an extended key", {Press(1, 0, PcKey::kLeft)}, {kLeftArrow}},
      {"held, it repeats after the delay at the rate",
       {Press(1, 0, PcKey::kChar, 'd'), At(499), At(700)},
       {"d", "d", "d", "d"}},
      {"released, it stops", {Press(1, 0, PcKey::kChar, 'd'), Release(1), At(700)}, {"d"}},
      {"only the key pressed last repeats",
       {Press(1, 0, PcKey::kChar, 'd'), Press(2, 100, PcKey::kChar, 'a'), At(700)},
       {"d", "a", "a", "a"}},
      {"a key that types nothing stops the repeat too",
       {Press(1, 0, PcKey::kChar, 'd'), Press(2, 100, PcKey::kNone), At(700)},
       {"d"}},
      {"focus lost: nothing repeats",
       {Press(1, 0, PcKey::kChar, 'd'), FocusLost(), At(700)},
       {"d"}},
      {"the text of a key that typed is dropped",
       {Press(1, 0, PcKey::kChar, 'd'), Text("d")},
       {"d"}},
      {"a key whose character comes as text types it and repeats it",
       {PressForText(1, 0), Text("!"), At(500)},
       {"!", "!"}},
      {"text in code page 437", {PressForText(1, 0), Text("\xc3\xa9")}, {"\x82"}},
      {"text after another event belongs to no key",
       {PressForText(1, 0), Other(), Text("!"), At(600)},
       {"!"}},
      {"text of a key that types nothing is dropped", {Press(1, 0, PcKey::kNone), Text("x")}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Typed(c.events), c.keys) << c.what;
}

TEST(KeyInput, WhileAScriptTypesAPlayersKeysAreDroppedWhole) {
  // The script's keys are the run; a press while it types neither types nor
  // starts a repeat that would go on once the script is used up.
  EXPECT_EQ(Typed({Press(1, 0, PcKey::kChar, 'd'), At(1000)}, "x"), Keys{});
  EXPECT_EQ(Typed({PressForText(1, 0), Text("!"), At(1000)}, "x"), Keys{});
}

TEST(KeyInput, LockKeysFollowTheKeyboardWhereItIsKnown) {
  HeadlessRun run(HeadlessOptions());
  KeyInput input;
  input.Attach(run.session());
  const uint8_t start = run.runtime().ShiftState();
  KeyPress num;
  num.id = 1;
  num.key = PcKey::kNumLock;
  input.Press(num);  // unknown: toggles the game's
  EXPECT_EQ(run.runtime().ShiftState() ^ start, shift::kNumLock);
  num.numLock = (start & shift::kNumLock) != 0;  // the keyboard's light: as at the start
  input.Press(num);
  EXPECT_EQ(run.runtime().ShiftState(), start);
  KeyPress letter;
  letter.id = 2;
  letter.key = PcKey::kChar;
  letter.ch = 'a';
  letter.capsLock = true;  // Caps Lock on at the keyboard: the game's follows
  input.Press(letter);
  EXPECT_EQ(run.runtime().keys().Pop(), "A");
}

}  // namespace
}  // namespace vx
