#include "hosts/common/key_input.h"

#include "hosts/common/session.h"

namespace vx {

bool KeyInput::Live() const {
  return session_ && !session_->ScriptTyping();
}

void KeyInput::Type(const std::string& keystroke) {
  if (Live()) session_->TypeLiveKeystroke(keystroke);
}

void KeyInput::Press(const KeyPress& press) {
  swallowText_ = true;
  textKey_.reset();
  if (!Live()) return;
  // Caps Lock follows the keyboard's where the host knows it, so its light
  // tells the truth.
  if (press.capsLock) session_->LiveLock(shift::kCapsLock, *press.capsLock);
  // Every press, even of a key that types nothing, becomes the key held
  // last: the one before stops repeating.
  if (press.textFollows) {
    swallowText_ = false;
    textKey_ = press.id;
    textKeyMs_ = press.atMs;
    typematic_.Press(press.id, "", press.atMs);
    return;
  }
  if (press.key == PcKey::kNumLock || press.key == PcKey::kCapsLock) {
    const bool num = press.key == PcKey::kNumLock;
    const std::optional<bool> on = num ? press.numLock : press.capsLock;
    if (on) {
      session_->LiveLock(num ? shift::kNumLock : shift::kCapsLock, *on);
    } else {
      session_->TypeLive(press.key);  // toggles the game's
    }
    typematic_.Press(press.id, "", press.atMs);
    return;
  }
  std::string keystroke;
  if (press.key != PcKey::kNone) {
    const uint8_t state = static_cast<uint8_t>(session_->runtime().ShiftState() |
                                               (press.shifted ? shift::kLeftShift : 0));
    keystroke = Keystroke(press.key, press.ch, state);
    session_->TypeLiveKeystroke(keystroke);
  }
  typematic_.Press(press.id, std::move(keystroke), press.atMs);
}

void KeyInput::Text(std::string_view utf8) {
  if (swallowText_) {
    swallowText_ = false;
    return;
  }
  if (!Live()) {
    textKey_.reset();
    return;
  }
  const std::string text = Utf8ToCp437(utf8);
  for (char ch : text) session_->TypeLiveKeystroke(std::string(1, ch));
  // A key that gives one character repeats it while held.
  if (textKey_ && text.size() == 1) typematic_.Press(*textKey_, text, textKeyMs_);
  textKey_.reset();
}

void KeyInput::Interrupt() {
  swallowText_ = false;
  textKey_.reset();
}

void KeyInput::Ignore() {
  swallowText_ = true;
  textKey_.reset();
}

void KeyInput::Release(int id) {
  typematic_.Release(id);
}

void KeyInput::FocusLost() {
  typematic_.ReleaseAll();
}

void KeyInput::Poll(double nowMs) {
  typematic_.Poll(nowMs, [&](const std::string& keystroke) { Type(keystroke); });
}

}  // namespace vx
