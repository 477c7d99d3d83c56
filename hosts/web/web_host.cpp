// The browser host: the game compiled to WebAssembly, its blocking waits
// turned into yields to the page by Asyncify. Every wait presents the rows of
// the screen that changed on the canvas and sleeps; keys come from the page's
// key events and are typed into the keyboard buffer as they arrive, the sound
// queue is consumed by the page's audio clock (library_vx.js). Built only by
// the web build.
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
#include <vector>

#include "hosts/common/frame_blit.h"
#include "hosts/common/key_input.h"
#include "hosts/common/session.h"
#include "hosts/common/still_loop.h"
#include "hosts/common/web_keys.h"
#include "hosts/web/web_gamepads.h"
#include "platform/errors.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"

extern "C" {
// library_vx.js
char* vx_query(int which);
int vx_sample_rate();
void vx_present(const uint8_t* rgba, int first, int count, int height, int keep);
void vx_idle(int ms, int flags);
void vx_wake();
double vx_frame_ms();
void vx_audio_begin();
void vx_audio_resume();
void vx_end(int kind, const char* text);
}

namespace vx {
namespace {

// How long the game may run between two looks at the page's events. Looking
// is a yield to the browser and costs a few milliseconds, so a polling loop
// does not yield on every read; it still sees a key within a frame.
constexpr double kYieldMs = 8;
// The longest hold of a blow's picture: a page that gets no frames (a
// background tab) shows nothing, and the game goes on after this.
constexpr double kHoldMaxMs = 250;
// The longest sleep of an idle wait that waits for the next frame (a
// background tab gets no frames).
constexpr double kIdleMaxMs = 50;
// The longest sleep of a still polling loop (see Idle), and so the most
// passes one wake-up runs to catch up: a second of refreshes.
constexpr double kStillMaxMs = StillLoop::kMaxSleepMs;
// The longest single sleep of a sound wait: the sleep is timed to the queue,
// this only bounds a wrong guess.
constexpr double kSoundMaxMs = 1000;

// vx_idle's flags: the sleep also ends at the next animation frame, or when
// the audio device has consumed a block of the queue; or it ends only once
// the next frame has been rendered (not at a key).
constexpr int kUntilFrame = 1;
constexpr int kUntilAudio = 2;
constexpr int kUntilRendered = 4;

// The page has suspended the audio device after a silence (library_vx.js);
// the next sound wakes it.
bool g_audioAsleep = false;

// A key event of the page, translated, as the host takes it in.
struct PageKey {
  enum class Kind { kDown, kUp, kBlur } kind = Kind::kDown;
  WebKey typed;      // kDown: what the key types
  int numLock = -1;  // kDown of Num Lock: the keyboard's own after it (1, 0), -1 unknown
  int id = 0;        // the physical key, for the typematic
  double ms = 0;     // when it came
};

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
    repeat_.Attach(session);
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

  void PollInput(Runtime& rt) override {
    // A pass that stands for a refresh already gone by (see Idle) takes in
    // nothing: what arrived since belongs to the look after the catch-up.
    if (still_.Active()) return;
    WakeAudio(rt);
    PollRepeat();
    typing_ = session_->ScriptTyping();
    (void)rt;
  }

  void ShowForLook(Runtime& rt) override {
    if (still_.Active()) return;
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
    EndCatchUp();
    WakeAudio(rt);
    Present(rt, false);  // the game changes nothing while its sound plays
    while (rt.queue().Size() > atMost) {
      int64_t samples = rt.queue().SamplesUntilAtMost(atMost);
      double ms = samples * 1000.0 / rt.queue().SampleRate();
      // Timed to the queue; the audio device consumes it a block at a time
      // and ends the sleep early when it has.
      Sleep(std::clamp(std::min(ms, WakeDueMs(rt)), 1.0, kSoundMaxMs), kUntilAudio);
    }
  }

  // A polling loop found no key twice in a row: one pass of it per display
  // refresh. A still loop (hosts/common/still_loop.h), such as a menu waiting for a
  // key, sleeps until input comes instead and runs the passes of the
  // refreshes in between back to back, the key events that came meanwhile
  // kept for the pass of the refresh they came in. A loop that changes the
  // picture (the flashing " FIGHT!") wakes at every frame.
  void Idle(Runtime& rt) override {
    const bool caughtUp = still_.Active();
    if (still_.CatchingUp(rt)) return;  // a refresh slept through
    EndCatchUp();
    // The input the caught-up looks did not take in (a controller plugged
    // in, a repeat due) is this pass's.
    if (caughtUp) PollRepeat();
    WakeAudio(rt);
    Present(rt, false);
    const bool still = still_.Still(rt, drew_) && !pads_.Connected() && session_->OnlyPlayersType();
    drew_ = false;
    const double start = emscripten_get_now();
    double ms = std::min(still ? kStillMaxMs : kIdleMaxMs, WakeDueMs(rt));
    asleepStill_ = still;
    Sleep(std::max(0.0, ms), still ? 0 : kUntilFrame);
    asleepStill_ = false;
    if (still) {
      still_.Slept(emscripten_get_now() - start, vx_frame_ms());
      if (!still_.Active()) EndCatchUp();
    }
    still_.Passed(rt);
    // For the page's tests: the looks so far, one a pass of a polling loop,
    // and the clock (samples of the sound queue).
    EM_ASM({
      Module['vxTest'].looks = $0;
      Module['vxTest'].clock = $1;
    }, static_cast<double>(rt.keyLooks()), static_cast<double>(rt.queue().Now()));
  }

  void AdvanceTo(Runtime& rt, int64_t clock) override {
    EndCatchUp();
    while (rt.queue().Now() < clock) Yield(rt, 4);
  }

  // On the display for one refresh: the game goes on once the next frame has
  // been rendered with the picture on the canvas. A sleep of one 60 Hz
  // refresh can end before the frame of a slower display, and a key ending
  // it early (the other player's blow) would paint the picture over unseen.
  // Keys that come meanwhile are typed as always, for the next look.
  void HoldPicture(Runtime& rt) override {
    EndCatchUp();
    Present(rt, false);
    Sleep(kHoldMaxMs, kUntilRendered);
  }

  // --- key events, typed into the buffer as they arrive ---
  bool OnKeyDown(const EmscriptenKeyboardEvent& e) {
    bool take = WebKeyTakesDefault(Event(e));
    if (!running_) return take;
    vx_wake();
    if (paused_) {  // the key that ends a pause is not typed
      paused_ = false;
      EM_ASM({ document.title = document.title.replace(" - Paused", ""); });
      return true;
    }
    if (e.repeat) return take;  // the PC's own typematic repeats, not the browser's
    PageKey k;
    k.typed = TranslateWebKey(Event(e));
    if (k.typed.key == PcKey::kNumLock) {
      // The keyboard's Num Lock after the press, where the browser tells it.
      k.numLock = EM_ASM_INT({
        const e = typeof window !== 'undefined' ? window.event : null;
        return e && e.getModifierState ? (e.getModifierState('NumLock') ? 1 : 0) : -1;
      });
    }
    k.id = KeyId(e.code);
    k.ms = emscripten_get_now();
    TakeKey(k);
    return take;
  }

  bool OnKeyUp(const EmscriptenKeyboardEvent& e) {
    PageKey k;
    k.kind = PageKey::Kind::kUp;
    k.id = KeyId(e.code);
    TakeKey(k);
    return false;
  }

  // Focus lost: nothing stays held, nothing repeats.
  void OnBlur() {
    PageKey k;
    k.kind = PageKey::Kind::kBlur;
    TakeKey(k);
  }
  // A hidden tab pauses the machine, as the PC's Pause key: the clock stands
  // still (vx_audio_render, vx_audio_silent) until the next key, and the
  // sound device sleeps.
  void OnHidden() {
    if (paused_ || !running_ || session_->ScriptTyping()) return;
    paused_ = true;
    // The sound device sleeps as in a silent menu; the next sound wakes it.
    EM_ASM({
      document.title += " - Paused";
      if (Module['vxAudio']) Module['vxAudio'].suspend().catch(function() {});
    });
    g_audioAsleep = true;
  }
  bool paused() const { return paused_; }

  // Draws the rows that differ from the picture on the canvas; with `keep`,
  // the page also keeps the whole picture for its tests.
  void Present(Runtime& rt, bool keep) {
    const Screen& screen = rt.screen();
    const int height = screen.Height();
    // The line cursor's blink is a change of its own.
    const bool blinkOn = Screen::CursorBlinkOn(emscripten_get_now());
    const uint64_t revision = screen.Revision() * 2 + (screen.LineCursor() && !blinkOn ? 1 : 0);
    const uint8_t* pixels = screen.DisplayPixels(blinkOn);
    RowSpan rows;
    if (height != shownHeight_) {
      rows = {0, height};
    } else if (revision != shownRevision_) {
      // Menus repaint the same picture on every pass.
      rows = ChangedRows(pixels, shown_.data(), Screen::kWidth, height);
    } else if (!keep) {
      return;
    }
    shownRevision_ = revision;
    shownHeight_ = height;
    if (rows.Empty() && !keep) return;
    const size_t first = static_cast<size_t>(rows.begin) * Screen::kWidth;
    const size_t end = static_cast<size_t>(rows.end) * Screen::kWidth;
    for (size_t i = first; i < end; ++i) {
      uint32_t rgb = Screen::kPalette[pixels[i] & 15];
      // RGBA bytes in memory order, little-endian.
      rgba_[i] = 0xff000000u | ((rgb & 0xff) << 16) | (rgb & 0xff00) | ((rgb >> 16) & 0xff);
    }
    std::copy(pixels + first, pixels + end, shown_.begin() + static_cast<std::ptrdiff_t>(first));
    if (!rows.Empty()) drew_ = true;
    vx_present(reinterpret_cast<const uint8_t*>(rgba_.data() + first), rows.begin,
               rows.end - rows.begin, height, keep ? 1 : 0);
  }

 private:
  void PollRepeat() {
    if (paused_) {  // nothing is typed or repeats while paused
      repeat_.FocusLost();
      return;
    }
    pads_.Poll(emscripten_get_now(), repeat_.typematic(),
               [&](const std::string& keystroke) { repeat_.Type(keystroke); });
    repeat_.Poll(emscripten_get_now());
  }

  // Types a key event's keystroke, or keeps the event while the page
  // sleeps in a still loop or catches up (see Idle).
  void TakeKey(const PageKey& k) {
    if (asleepStill_ || still_.Active()) {
      waiting_.push_back(k);
      return;
    }
    switch (k.kind) {
      case PageKey::Kind::kUp:
        repeat_.Release(k.id);
        return;
      case PageKey::Kind::kBlur:
        repeat_.FocusLost();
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
    if (k.numLock >= 0) press.numLock = k.numLock == 1;
    repeat_.Press(press);
  }

  // The catch-up is over (or cut short): the key events kept meanwhile are
  // taken in, in their order.
  void EndCatchUp() {
    still_.End();
    std::vector<PageKey> events;
    events.swap(waiting_);
    for (const PageKey& k : events) TakeKey(k);
  }

  // Milliseconds until something needs a look that no event announces: a
  // held key's next repeat, the next poll of connected controllers, the line
  // cursor's next blink, the key script's next key.
  double WakeDueMs(Runtime& rt) const {
    const double now = emscripten_get_now();
    double ms = kStillMaxMs;
    if (auto due = repeat_.NextDue()) ms = std::min(ms, *due - now);
    if (pads_.Connected()) ms = std::min(ms, vx_frame_ms());
    if (rt.screen().LineCursor()) {
      const double phase = std::fmod(now, Screen::kCursorBlinkMs);
      ms = std::min(ms, Screen::kCursorBlinkMs - phase);
    }
    if (auto due = session_->NextScriptDue()) {
      ms = std::min(ms, (*due - rt.queue().Now()) * 1000.0 / rt.queue().SampleRate());
    }
    return ms;
  }

  // The first sound after a silence wakes the audio device the page put to
  // sleep.
  static void WakeAudio(Runtime& rt) {
    if (g_audioAsleep && rt.queue().Size() > 0) {
      g_audioAsleep = false;
      vx_audio_resume();
    }
  }

  void Sleep(double ms, int flags) {
    vx_idle(static_cast<int>(std::ceil(ms)), flags);
    lastYieldMs_ = emscripten_get_now();
    if (!asleepStill_) PollRepeat();
  }

  void Yield(Runtime& rt, int ms) {
    Present(rt, false);
    Sleep(ms, 0);
  }

  Session* session_ = nullptr;
  Runtime* rt_ = nullptr;
  bool running_ = false;
  bool typing_ = false;  // a script was typing when the game looked
  bool paused_ = false;
  KeyInput repeat_;   // the keyboard: typed through the session, repeated
  WebGamepads pads_;  // controllers type into the same keyboard and repeat
  double lastYieldMs_ = 0;
  // A present drew since the last polling pass: no still loop.
  bool drew_ = false;
  // Asleep in a still loop, or catching up its passes: the key events that
  // came meanwhile.
  StillLoop still_;
  bool asleepStill_ = false;
  std::vector<PageKey> waiting_;
  // The picture on the canvas, as colour indices, and as RGBA for the page.
  uint64_t shownRevision_ = ~uint64_t{0};
  int shownHeight_ = 0;
  std::array<uint8_t, Screen::kWidth * Screen::kMaxHeight> shown_{};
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

EM_BOOL Hidden(int, const EmscriptenVisibilityChangeEvent* e, void*) {
  if (e->hidden) g_host->OnHidden();
  return EM_FALSE;
}

void WebHost::Start() {
  emscripten_set_visibilitychange_callback(nullptr, EM_TRUE, Hidden);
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
  emscripten_set_visibilitychange_callback(nullptr, EM_TRUE, nullptr);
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
  vx::Runtime* rt = vx::g_host && !vx::g_host->paused() ? vx::g_host->runtime() : nullptr;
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

// No audio (not unlocked yet, asleep, or stalled): the same time passes in
// silence.
EMSCRIPTEN_KEEPALIVE void vx_audio_silent(int frames) {
  vx::Runtime* rt = vx::g_host && !vx::g_host->paused() ? vx::g_host->runtime() : nullptr;
  if (rt && frames > 0) rt->queue().Advance(frames, nullptr);
}

// Entries in the sound queue: the page lets the audio device sleep once the
// queue has been empty for a while.
EMSCRIPTEN_KEEPALIVE int vx_sound_pending() {
  vx::Runtime* rt = vx::g_host ? vx::g_host->runtime() : nullptr;
  return rt ? rt->queue().Size() : 0;
}

// The page has put the audio device to sleep; the next sound wakes it.
EMSCRIPTEN_KEEPALIVE void vx_audio_asleep() {
  vx::g_audioAsleep = true;
}

}  // extern "C"

int main() {
  vx::Run();
  return 0;
}
