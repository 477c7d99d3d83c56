/*
 * Browser callbacks carry the WebInput in their data pointer and forward each event to one of its
 * methods. Key and blur events become PageKey records that go through Take, which either queues
 * them while the host is keeping or applies them to keys_ at once. Poll runs on the host's looks
 * instead, feeding controllers and due repeats into the same keyboard. Attach has to come before
 * Start, because a key press asks the session whether a replay is running.
 */
#include "hosts/web/input.h"

#include <emscripten.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "hosts/common/session.h"
#include "hosts/web/audio.h"
#include "hosts/web/pause.h"

extern "C" {
// library_vx.js
void vx_wake();
}

namespace vx {
namespace {

// The event as the translation sees it.
WebKeyEvent Event(const EmscriptenKeyboardEvent& e) {
  return {e.code, e.key, e.shiftKey != 0, e.ctrlKey != 0, e.altKey != 0, e.metaKey != 0};
}

// An id for the typematic: the same physical key gives the same id.
int KeyId(std::string_view code) {
  // FNV-1a over the code's characters, with the top bit masked off so the id is never negative.
  // KeyUp hashes the same code, which is how a release finds its press.
  uint32_t hash = 2166136261u;
  for (char c : code) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  return static_cast<int>(hash & 0x7fffffff);
}

WebInput& Of(void* data) {
  return *static_cast<WebInput*>(data);
}

EM_BOOL OnKeyDown(int, const EmscriptenKeyboardEvent* e, void* data) {
  return Of(data).KeyDown(*e);
}
EM_BOOL OnKeyUp(int, const EmscriptenKeyboardEvent* e, void* data) {
  Of(data).KeyUp(*e);
  return EM_FALSE;
}
EM_BOOL OnBlur(int, const EmscriptenFocusEvent*, void* data) {
  Of(data).Blur();
  return EM_FALSE;
}
EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* data) {
  // Only hiding matters here: coming back into view does not end the pause, a key does.
  if (e->hidden) Of(data).Hidden();
  return EM_FALSE;
}

}  // namespace

void WebInput::Start() {
  emscripten_set_visibilitychange_callback(this, EM_TRUE, OnVisibility);
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, this, EM_TRUE, OnKeyDown);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, this, EM_TRUE, OnKeyUp);
  emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_TRUE, OnBlur);
  live_ = true;
}

void WebInput::Stop() {
  // Cleared first, so a key or visibility event arriving from here on neither types nor pauses.
  live_ = false;
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, nullptr);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, nullptr);
  emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, nullptr);
  emscripten_set_visibilitychange_callback(nullptr, EM_TRUE, nullptr);
}

void WebInput::Poll() {
  if (pause_.Paused()) {  // nothing is typed or repeats while paused
    keys_.FocusLost();
    return;
  }
  pads_.Poll(emscripten_get_now(), keys_.typematic(),
             [&](const std::string& keystroke) { keys_.Type(keystroke); });
  keys_.Poll(emscripten_get_now());
}

void WebInput::TakeKept() {
  // Must be cleared before the loop, or Take would put each event straight back into kept_.
  keeping_ = false;
  std::vector<PageKey> events;
  events.swap(kept_);
  for (const PageKey& k : events) Take(k);
}

bool WebInput::KeyDown(const EmscriptenKeyboardEvent& e) {
  const bool take = WebKeyTakesDefault(Event(e));
  if (!live_) return take;
  vx_wake();
  if (pause_.EndByKey()) return true;  // the key that ends a pause is not typed
  // The answer is still given for a repeat, so the browser's own action stays suppressed while a
  // key is held.
  if (e.repeat) return take;           // the PC's own typematic repeats, not the browser's
  PageKey k;
  k.typed = TranslateWebKey(Event(e));
  // Replay keys bypass Take, so they are queued at once even while other events are being kept.
  if (session_->Replaying()) {
    if (const std::optional<ReplayKey> key = WebReplayKey(k.typed)) {
      replayKeys_.push_back(*key);
      return true;  // Space, the arrows and Home would scroll the page
    }
  }
  if (k.typed.key == PcKey::kNumLock) {
    // The keyboard's Num Lock after the press, where the browser tells it.
    k.numLock = EM_ASM_INT({
      const e = typeof window !== 'undefined' ? window.event : null;
      return e && e.getModifierState ? (e.getModifierState('NumLock') ? 1 : 0) : -1;
    });
  }
  k.id = KeyId(e.code);
  // Stamped on arrival, so a kept press still carries the time it came.
  k.ms = emscripten_get_now();
  Take(k);
  return take;
}

void WebInput::KeyUp(const EmscriptenKeyboardEvent& e) {
  PageKey k;
  k.kind = PageKey::Kind::kUp;
  k.id = KeyId(e.code);
  Take(k);
}

void WebInput::Blur() {
  PageKey k;
  k.kind = PageKey::Kind::kBlur;
  Take(k);
}

void WebInput::Hidden() {
  if (live_ && !session_->ScriptTyping()) pause_.Hide(audio_);
}

void WebInput::Take(const PageKey& k) {
  if (keeping_) {
    kept_.push_back(k);
    return;
  }
  switch (k.kind) {
    case PageKey::Kind::kUp:
      keys_.Release(k.id);
      return;
    case PageKey::Kind::kBlur:
      keys_.FocusLost();  // nothing stays held, nothing repeats
      return;
    case PageKey::Kind::kDown:
      break;
  }
  KeyPress press;
  press.id = k.id;
  press.atMs = k.ms;
  press.key = k.typed.key;
  press.ch = k.typed.ch;
  press.shifted = k.typed.shifted;
  // An unknown state (-1) leaves press.numLock untouched; 1 gives true and 0 gives false.
  if (k.numLock >= 0) press.numLock = k.numLock == 1;
  keys_.Press(press);
}

}  // namespace vx
