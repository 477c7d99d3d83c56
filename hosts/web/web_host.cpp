// The browser host: the game compiled to WebAssembly, its blocking waits
// turned into yields to the page by Asyncify. Every wait presents the screen
// on the canvas and sleeps; keys come from the page's key events and are
// typed into the keyboard buffer as they arrive, the sound queue is consumed
// by the page's audio clock (library_vx.js). Built only by the web build.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/session.h"
#include "hosts/web/web_gamepads.h"
#include "hosts/web_keys.h"
#include "platform/errors.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"

extern "C" {
// library_vx.js
char* vx_query(int which);
int vx_sample_rate();
void vx_present(const uint8_t* rgba, int height, int keep);
void vx_idle(int ms);
void vx_wake();
void vx_audio_begin();
void vx_end(int kind, const char* text);
}

namespace vx {
namespace {

// How long the game may run between two looks at the page's events. Looking
// is a yield to the browser and costs a few milliseconds, so a polling loop
// does not yield on every read; it still sees a key within a frame.
constexpr double kYieldMs = 8;
// A display refresh at 60 Hz.
constexpr double kRefreshMs = 1000.0 / 60;
// The longest sleep of an idle wait (a background tab gets no frames).
constexpr int kIdleMaxMs = 50;

std::string QueryText(int which) {
  char* text = vx_query(which);
  std::string result(text);
  std::free(text);
  return result;
}

// The event as the translation sees it.
WebKeyEvent Event(const EmscriptenKeyboardEvent& e) {
  return {e.code, e.key, e.shiftKey != 0, e.ctrlKey != 0, e.altKey != 0, e.metaKey != 0};
}

// An id for the typematic: the same physical key gives the same id.
int KeyId(std::string_view code) {
  uint32_t hash = 2166136261u;
  for (char c : code) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  return static_cast<int>(hash & 0x7fffffff);
}

class WebHost final : public SessionHost {
 public:
  int SampleRate() const override { return vx_sample_rate(); }
  void Attach(Session& session) override {
    session_ = &session;
    rt_ = &session.runtime();
  }
  void Start() override;
  // From here on the page's audio clock finds no runtime to advance.
  void Stop() noexcept override { running_ = false; }
  RunFigures Figures(const Runtime& rt) const override {
    RunFigures f;
    f.keysRead = rt.keysRead();
    return f;
  }
  Runtime* runtime() const { return running_ ? rt_ : nullptr; }

  void TakeInput(Runtime& rt) override {
    PollRepeat();
    typing_ = session_->ScriptTyping();
    (void)rt;
  }

  void ShowForLook(Runtime& rt) override {
    if (typing_ && !session_->ScriptTyping() && rt.keys().Size() == 0) {
      // The script is used up and the game looks for another key: the moment
      // a headless run of the same script takes its screenshot.
      Present(rt, /*keep=*/true);
      EM_ASM({ Module['vxTest'].scriptDone = true; });
    }
    typing_ = false;
    if (emscripten_get_now() - lastYieldMs_ >= kYieldMs) Yield(rt, 0);
  }

  void WaitForSound(Runtime& rt, int atMost) override {
    while (rt.queue().Size() > atMost) {
      PollRepeat();
      int64_t samples = rt.queue().SamplesUntilAtMost(atMost);
      double ms = samples * 1000.0 / rt.queue().SampleRate();
      // The audio clock consumes the queue a block at a time: sleep in short
      // steps, looking again after each.
      Yield(rt, static_cast<int>(std::clamp(ms, 1.0, 16.0)));
    }
  }

  void Idle(Runtime& rt) override {
    Present(rt, false);
    double now = emscripten_get_now();
    double ms = kIdleMaxMs;
    if (auto due = repeat_.NextDue()) ms = std::min(ms, *due - now);
    if (auto due = session_->NextScriptDue()) {
      ms = std::min(ms, (*due - rt.queue().Now()) * 1000.0 / rt.queue().SampleRate());
    }
    vx_idle(static_cast<int>(std::max(0.0, ms)));
    lastYieldMs_ = emscripten_get_now();
    PollRepeat();
  }

  void AdvanceTo(Runtime& rt, int64_t clock) override {
    while (rt.queue().Now() < clock) Yield(rt, 4);
  }

  void HoldPicture(Runtime& rt) override {
    Present(rt, false);
    // On the canvas for one refresh of the display.
    const double left = presentedMs_ + kRefreshMs - emscripten_get_now();
    if (left > 0) Yield(rt, static_cast<int>(std::ceil(left)));
  }

  // --- key events, typed into the buffer as they arrive ---
  bool OnKeyDown(const EmscriptenKeyboardEvent& e) {
    bool take = WebKeyTakesDefault(Event(e));
    if (!running_) return take;
    vx_wake();
    if (e.repeat) return take;  // the PC's own typematic repeats, not the browser's
    WebKey t = TranslateWebKey(Event(e));
    if (t.key == PcKey::kNone) return take;
    if (t.key == PcKey::kNumLock) {
      // The keyboard's Num Lock after the press, where the browser tells it.
      const int on = EM_ASM_INT({
        const e = typeof window !== 'undefined' ? window.event : null;
        return e && e.getModifierState ? (e.getModifierState('NumLock') ? 1 : 0) : -1;
      });
      if (on >= 0) {
        session_->LiveLock(shift::kNumLock, on == 1);
        return take;
      }
    }
    session_->TypeLive(t.key, t.ch, t.shifted);
    // Only the key pressed last repeats; the lock keys never do.
    if (t.key == PcKey::kNumLock || t.key == PcKey::kCapsLock) return take;
    uint8_t state = rt_->ShiftState() | (t.shifted ? shift::kLeftShift : 0);
    std::string keystroke = Keystroke(t.key, t.ch, state);
    if (!keystroke.empty()) repeat_.Press(KeyId(e.code), keystroke, emscripten_get_now());
    return take;
  }

  bool OnKeyUp(const EmscriptenKeyboardEvent& e) {
    repeat_.Release(KeyId(e.code));
    return false;
  }

  // Focus lost: nothing stays held, nothing repeats.
  void OnBlur() { repeat_.ReleaseAll(); }

  void Present(Runtime& rt, bool keep) {
    const Screen& screen = rt.screen();
    // The line cursor's blink is a change of its own.
    const bool blinkOn = Screen::CursorBlinkOn(emscripten_get_now());
    const uint64_t revision = screen.Revision() * 2 + (screen.LineCursor() && !blinkOn ? 1 : 0);
    if (!keep && revision == shownRevision_ && screen.Height() == shownHeight_) return;
    shownRevision_ = revision;
    shownHeight_ = screen.Height();
    const uint8_t* pixels = screen.DisplayPixels(blinkOn);
    int count = Screen::kWidth * screen.Height();
    for (int i = 0; i < count; ++i) {
      uint32_t rgb = Screen::kPalette[pixels[i] & 15];
      // RGBA bytes in memory order, little-endian.
      rgba_[i] = 0xff000000u | ((rgb & 0xff) << 16) | (rgb & 0xff00) | ((rgb >> 16) & 0xff);
    }
    vx_present(reinterpret_cast<const uint8_t*>(rgba_.data()), screen.Height(), keep ? 1 : 0);
    presentedMs_ = emscripten_get_now();
  }

 private:
  void PollRepeat() {
    auto type = [&](const std::string& keystroke) { session_->TypeLiveKeystroke(keystroke); };
    pads_.Poll(emscripten_get_now(), repeat_, type);
    repeat_.Poll(emscripten_get_now(), type);
  }

  void Yield(Runtime& rt, int ms) {
    Present(rt, false);
    emscripten_sleep(ms);
    lastYieldMs_ = emscripten_get_now();
    PollRepeat();
  }

  Session* session_ = nullptr;
  Runtime* rt_ = nullptr;
  bool running_ = false;
  bool typing_ = false;  // a script was typing when the game looked
  Typematic repeat_;
  WebGamepads pads_;  // controllers type into the same keyboard and repeat
  double lastYieldMs_ = 0;
  double presentedMs_ = -1e9;
  uint64_t shownRevision_ = ~uint64_t{0};
  int shownHeight_ = 0;
  std::array<uint32_t, Screen::kWidth * Screen::kMaxHeight> rgba_{};
};

WebHost* g_host = nullptr;
Session* g_session = nullptr;
std::array<int16_t, 16384> g_audio{};

EM_BOOL KeyDown(int, const EmscriptenKeyboardEvent* e, void*) {
  return g_host->OnKeyDown(*e);
}
EM_BOOL KeyUp(int, const EmscriptenKeyboardEvent* e, void*) {
  return g_host->OnKeyUp(*e);
}
EM_BOOL Blur(int, const EmscriptenFocusEvent*, void*) {
  g_host->OnBlur();
  return EM_FALSE;
}

void WebHost::Start() {
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, KeyDown);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, KeyUp);
  emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, Blur);
  running_ = true;
  vx_audio_begin();
}

// The page's keys belong to the page again.
void Detach() {
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, nullptr);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, nullptr);
  emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, nullptr);
}

void Run() {
  Options options;
  options.commandTail = QueryText(0);
  // Every game is recorded for the page's "Save replay"; a recording given
  // to the page is played instead.
  options.replayText = QueryText(2);
  options.recordInMemory = options.replayText.empty();
  try {
    options.script = ParseKeyScript(QueryText(1)).Take();
    // The computer's seats, unless a recording (which holds its keys) plays.
    const char* cpuOptions[] = {"--cpu", "--cpu-level", "--cpu-seed"};
    for (int i = 0; i < 3 && options.replayText.empty(); ++i) {
      std::string value = QueryText(3 + i), error;
      if (!value.empty() && !ParseCpuOption(cpuOptions[i], value, options.cpu, error))
        throw UsageError(error);
    }
    static WebHost host;
    g_host = &host;
    // Lives on after the end: the audio callback may still be pending.
    static Session session(options, host);
    g_session = &session;
    const int code = session.Run();
    host.Present(session.runtime(), false);
    Detach();
    if (code == 0) {
      vx_end(0, session.runtime().screen().RowText(1).c_str());
    } else {
      vx_end(1, session.endText().c_str());
    }
  } catch (const std::exception& e) {
    Detach();
    vx_end(1, e.what());
  }
}

}  // namespace
}  // namespace vx

extern "C" {

// The audio device wants `frames` samples: the queue's sound for that time.
// Plain code, never suspended, so it may run while the game sleeps.
EMSCRIPTEN_KEEPALIVE int16_t* vx_audio_render(int frames) {
  vx::Runtime* rt = vx::g_host ? vx::g_host->runtime() : nullptr;
  if (!rt) return nullptr;
  frames = std::clamp(frames, 0, static_cast<int>(vx::g_audio.size()));
  rt->queue().Advance(frames, vx::g_audio.data());
  return vx::g_audio.data();
}

// The recording of this game, for the page's download: malloc'd text the
// caller frees.
EMSCRIPTEN_KEEPALIVE char* vx_replay_text() {
  const std::string text = vx::g_session ? vx::g_session->RecordingText() : "";
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// No audio (not unlocked yet, or stalled): the same time passes in silence.
EMSCRIPTEN_KEEPALIVE void vx_audio_silent(int frames) {
  vx::Runtime* rt = vx::g_host ? vx::g_host->runtime() : nullptr;
  if (rt && frames > 0) rt->queue().Advance(frames, nullptr);
}

}  // extern "C"

int main() {
  vx::Run();
  return 0;
}
