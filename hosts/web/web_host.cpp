// The browser host: the game compiled to WebAssembly, its blocking waits
// turned into yields to the page by Asyncify. This file holds the waits:
// each presents the rows of the screen that changed on the canvas
// (video.h), takes in the page's key events and controllers (input.h) and
// sleeps; the sound queue is consumed by the page's audio clock (audio.h),
// and a hidden tab pauses (pause.h). Built only by the web build.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "hosts/common/replay_controls.h"
#include "hosts/common/replay_pace.h"
#include "hosts/common/session.h"
#include "hosts/common/still_loop.h"
#include "hosts/web/audio.h"
#include "hosts/web/input.h"
#include "hosts/web/pause.h"
#include "hosts/web/video.h"
#include "platform/errors.h"
#include "platform/numbers.h"
#include "platform/runtime.h"

extern "C" {
// library_vx.js
char* vx_query(int which);
void vx_idle(int ms, int flags);
double vx_frame_ms();
void vx_end(int kind, const char* text);
void vx_note(const char* text);
void vx_replay_stands(double clock, double presses);
void vx_keys_shown(const char* text);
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
// vx_idle's time for a sleep that only an event ends.
constexpr double kNoTimer = -1;
// The longest single sleep of a sound wait: the sleep is timed to the queue,
// this only bounds a wrong guess.
constexpr double kSoundMaxMs = 1000;

// vx_idle's flags: the sleep also ends at the next animation frame, or when
// the audio device has consumed a block of the queue; or it ends only once
// the next frame has been rendered (not at a key).
constexpr int kUntilFrame = 1;
constexpr int kUntilAudio = 2;
constexpr int kUntilRendered = 4;

std::string QueryText(int which) {
  char* text = vx_query(which);
  std::string result(text);
  std::free(text);
  return result;
}

class WebHost final : public SessionHost, private StillLoopHost {
 public:
  int SampleRate() const override { return audio_.SampleRate(); }
  void Attach(Session& session) override {
    session_ = &session;
    rt_ = &session.runtime();
    input_.Attach(session);
  }
  void Start() override {
    input_.Start();
    running_ = true;
    if (session_->Replaying()) {
      session_->KeepSeekSnapshots();
      audio_.StartPaced();
      pace_.Start(rt_->queue().Now(), SampleRate());
      if (const std::optional<int64_t> at = session_->WatchFrom())
        controls_.StartAt(*at, *session_);
    }
    audio_.Begin();
  }
  // From here on the page's audio clock finds no runtime to advance, and
  // the page's keys are its own again.
  void Stop() noexcept override {
    running_ = false;
    input_.Stop();
  }
  RunFigures Figures(const Runtime& rt) const override {
    RunFigures f;
    f.keysRead = rt.keysRead();
    return f;
  }
  // The runtime the audio clock advances: none after the end or in a pause.
  Runtime* Clocked() const { return running_ && !pause_.Paused() ? rt_ : nullptr; }
  // ... and the one whose time passes in silence without the device: none
  // either while a replay's pace moves the queue on.
  Runtime* SilentlyClocked() const { return audio_.Paced() ? nullptr : Clocked(); }
  Runtime* runtime() const { return running_ ? rt_ : nullptr; }
  WebAudio& audio() { return audio_; }

  void PollInput(Runtime& rt) override {
    GoLiveIfReplayed(rt);
    // A pass that stands for a refresh already gone by (see Idle) takes in
    // nothing: what arrived since belongs to the look after the catch-up.
    if (still_.Active()) return;
    audio_.Wake(rt);
    input_.Poll();
    if (session_->ScriptTyping()) scripted_ = true;
  }

  void ShowForLook(Runtime& rt) override {
    if (still_.Active()) return;
    if (scripted_ && !session_->ScriptTyping() && rt.keys().Size() == 0) {
      // The script is used up (its last key read, or its last wait over)
      // and the game looks for another key: the moment a headless run of
      // the same script takes its screenshot.
      scripted_ = false;
      video_.Present(rt.screen(), /*keep=*/true);
      EM_ASM({ Module['vxTest'].scriptDone = true; });
    }
    if (emscripten_get_now() - lastYieldMs_ >= kYieldMs) Yield(rt, 0);
  }

  void WaitForSound(Runtime& rt, int atMost) override {
    EndCatchUp();
    GoLiveIfReplayed(rt);
    audio_.Wake(rt);
    Show(rt);  // the game changes nothing while its sound plays
    if (audio_.Paced()) {
      AdvancePaced(rt, rt.queue().SamplesUntilAtMost(atMost));
      return;
    }
    while (rt.queue().Size() > atMost) {
      int64_t samples = rt.queue().SamplesUntilAtMost(atMost);
      double ms = samples * 1000.0 / rt.queue().SampleRate();
      // Timed to the queue; the audio device consumes it a block at a time
      // and ends the sleep early when it has.
      Sleep(std::clamp(std::min(ms, WakeDueMs(rt).value_or(ms)), 1.0, kSoundMaxMs), kUntilAudio);
    }
  }

  // A polling loop found no key twice in a row: one pass of it per display
  // refresh, through the still-loop driver (hosts/common/still_loop.h). A
  // still loop, such as a menu waiting for a key, sleeps until input comes
  // and runs the passes of the refreshes in between back to back, the key
  // events that came meanwhile kept for the pass of the refresh they came
  // in. A loop that changes the picture (the flashing " FIGHT!") wakes at
  // every frame.
  void Idle(Runtime& rt) override {
    GoLiveIfReplayed(rt);
    if (audio_.Paced()) {
      // A replay's time passes at the recording's next moment, not here.
      Show(rt);
      if (emscripten_get_now() - lastYieldMs_ >= kYieldMs) Yield(rt, 0);
      return;
    }
    still_.Idle(rt, *this);
  }

  void AdvanceTo(Runtime& rt, int64_t clock) override {
    EndCatchUp();
    if (audio_.Paced()) {
      AdvancePaced(rt, clock - rt.queue().Now());
      return;
    }
    while (rt.queue().Now() < clock) Yield(rt, 4);
  }

  // On the display for one refresh: the game goes on once the next frame has
  // been rendered with the picture on the canvas. A sleep of one 60 Hz
  // refresh can end before the frame of a slower display, and a key ending
  // it early (the other player's blow) would paint the picture over unseen.
  // Keys that come meanwhile are typed as always, for the next look.
  void HoldPicture(Runtime& rt) override {
    EndCatchUp();
    GoLiveIfReplayed(rt);
    if (Unseen(rt)) return;
    video_.Present(rt.screen(), false);
    Sleep(kHoldMaxMs, kUntilRendered);
  }

  // A jump in a replay: the run goes on unseen and unheard up to `clock`,
  // the picture shown afresh, the replay's sound not yet played dropped.
  void CatchUp(int64_t clock) override { pace_.CatchUpTo(clock); }
  void Restored(const PacerTiming&) override {
    video_.Lost();
    audio_.DropReplaySound();
    EndStand(rt_->queue().Now());
  }
  // Held at its end: the tests are told (they look while it sleeps, once
  // the stand has shown the picture).
  void StandAtEnd(Runtime& rt) override {
    EM_ASM({ Module['vxTest'].replayAtEnd = true; });
    Stand(rt);
  }
  // The position line below the canvas ("" hides it).
  void Note(const std::string& text) override { vx_note(text.c_str()); }

  // The last picture of the run.
  void PresentLast(Runtime& rt) { video_.Present(rt.screen(), false); }
  // Where the replay stands for the player, in seconds of game time; -1
  // when none plays.
  double ReplaySeconds() const {
    if (!running_ || !session_->Replaying()) return -1;
    return static_cast<double>(controls_.Where(rt_->queue().Now())) / rt_->queue().SampleRate();
  }

 private:
  // --- the still-loop driver's hooks ---
  void CaughtUp(Runtime&, bool caughtUp) override {
    input_.TakeKept();
    // The input the caught-up looks did not take in (a controller plugged
    // in, a repeat due) is this pass's.
    if (caughtUp) input_.Poll();
  }
  bool PresentDrew(Runtime& rt) override {
    audio_.Wake(rt);
    video_.Present(rt.screen(), false);
    return video_.TakeDrew();
  }
  // A held key's repeat, the line cursor's blink and a script's key are
  // timed (WakeDueMs); a controller is only ever polled, and a computer
  // seat acts on the clock.
  bool MayRest(const Runtime&) override {
    return !input_.Controllers() && session_->OnlyPlayersType();
  }
  // Until input comes or something is due, with no bound: the page's
  // events wake it (unlike the window's, the page has no devices to look
  // at), and no timer runs while nothing is due.
  bool Rest(Runtime& rt, double) override {
    input_.Keep();
    const std::optional<double> due = WakeDueMs(rt);
    Sleep(due ? std::max(0.0, *due) : kNoTimer, 0);
    return true;
  }
  void WaitForRefresh(Runtime& rt) override {
    Sleep(std::max(0.0, std::min(kIdleMaxMs, WakeDueMs(rt).value_or(kIdleMaxMs))), kUntilFrame);
  }
  void Woken(Runtime&) override { input_.TakeKept(); }
  double NowMs() const override { return emscripten_get_now(); }
  double PeriodMs() const override { return vx_frame_ms(); }

  // Any wait but a polling loop's: the catch-up is over (or cut short),
  // the key events kept meanwhile are taken in, in their order.
  void EndCatchUp() {
    still_.End();
    input_.TakeKept();
  }

  // Milliseconds until something needs a look that no event announces: a
  // held key's next repeat, the next poll of connected controllers, the line
  // cursor's next blink, the key script's next key; nullopt when nothing is
  // due.
  std::optional<double> WakeDueMs(Runtime& rt) const {
    const double now = emscripten_get_now();
    std::optional<double> ms;
    auto soonest = [&ms](double due) { ms = ms ? std::min(*ms, due) : due; };
    if (auto due = input_.NextRepeatMs()) soonest(*due - now);
    if (input_.Controllers()) soonest(vx_frame_ms());
    if (rt.screen().LineCursor())
      soonest(Screen::kCursorBlinkMs - std::fmod(now, Screen::kCursorBlinkMs));
    if (auto due = session_->NextScriptDue())
      soonest((*due - rt.queue().Now()) * 1000.0 / rt.queue().SampleRate());
    if (auto due = session_->KeysChangeAt())
      soonest((*due - rt.queue().Now()) * 1000.0 / rt.queue().SampleRate());
    return ms;
  }

  // A replay moves the queue on at the recording's pace (replay_pace.h)
  // and speed, the game asleep until each slice is due, presenting at the
  // frames; its sound goes to the audio device as it is made, at the
  // recorded pace only (as in the window). The device's own clock would
  // move the queue past the recorded moments. Paused, the page sleeps until
  // a key: no frame, no timer, the audio device let to sleep.
  void AdvancePaced(Runtime& rt, int64_t samples) {
    controls_.Pass(
        rt, samples, [&] { Stand(rt); },
        [&](int64_t part) {
          pace_.SetSpeed(controls_.Speed(), rt.queue().Now());
          pace_.Advance(
              rt, part,
              [&](double dueMs) {
                // A key that comes meanwhile stops the part: the controls
                // decide anew where the clock may go.
                const uint64_t presses = controls_.Presses();
                for (double now = emscripten_get_now();
                     now < dueMs && controls_.Presses() == presses; now = emscripten_get_now()) {
                  video_.Present(rt.screen(), false);
                  Sleep(std::min(dueMs - now, kIdleMaxMs), kUntilFrame);
                  ReplayKeys();
                }
                // Behind its pace it runs without sleeping, but still yields.
                if (emscripten_get_now() - lastYieldMs_ >= kYieldMs) Yield(rt, 0);
                return controls_.Presses() == presses;
              },
              [&](const int16_t* out, int n) {
                if (controls_.Speed() == 1) audio_.Played(out, n);
              });
        });
  }

  // The replay stands paused: the picture stays, and its tests are told
  // where it stands; the next key wakes the page.
  void Stand(Runtime& rt) {
    if (!standing_) {
      standing_ = true;
      audio_.Stand(true);
      video_.Present(rt.screen(), /*keep=*/true);
    }
    // The keys that woke it (a jump unwinds from here, and Restored ends
    // the stand), and the line, before the tests hear where it stands.
    ReplayKeys();
    if (!controls_.Standing()) {
      EndStand(rt.queue().Now());
      return;
    }
    TellTests(rt.queue().Now());
    const std::optional<double> due = WakeDueMs(rt);
    Sleep(due ? std::max(0.0, *due) : kNoTimer, 0);
  }
  void EndStand(int64_t clock) {
    if (!standing_) return;
    standing_ = false;
    audio_.Stand(false);
    TellTests(-1);
    pace_.Start(clock, SampleRate());
  }
  // The page's tests: where the replay stands (-1: it does not) after how
  // many of its keys, told where that changed.
  void TellTests(int64_t standsAt) {
    if (standsAt == toldStandsAt_ && controls_.Presses() == toldPresses_) return;
    toldStandsAt_ = standsAt;
    toldPresses_ = controls_.Presses();
    vx_replay_stands(static_cast<double>(standsAt), static_cast<double>(toldPresses_));
  }

  // The replay's keys taken in, and its position line. Only in a wait,
  // never at a look: a pause stands where the clock got to, before the game
  // does what it does at that moment, as a headless replay's --to ends.
  void ReplayKeys() { controls_.Take(input_.ReplayKeys(), *session_, *this); }

  // The replay is over: the audio device's clock takes over from here. The
  // picture it ended on is the one a headless playback leaves: the page
  // keeps it for its tests.
  void GoLiveIfReplayed(Runtime& rt) {
    if (!audio_.Paced() || session_->Replaying()) return;
    audio_.GoLive();
    ReplayKeys();  // the line goes
    video_.Present(rt.screen(), /*keep=*/true);
    EM_ASM({ Module['vxTest'].replayDone = true; });
  }

  void Sleep(double ms, int flags) {
    ShowKeys();
    vx_idle(static_cast<int>(std::ceil(ms)), flags);
    lastYieldMs_ = emscripten_get_now();
    if (!input_.Keeping()) input_.Poll();
  }
  // The fighters' keys beside the canvas (--show-keys, the page's box),
  // where they changed: before every sleep, the only times the page shows.
  void ShowKeys() {
    if (!session_) return;
    const std::string keys = session_->KeysLine();
    if (keys == keysShown_) return;
    keysShown_ = keys;
    vx_keys_shown(keys.c_str());
  }

  void Yield(Runtime& rt, int ms) {
    Show(rt);
    Sleep(ms, 0);
  }

  // A replay's jump runs on to its moment unseen (replay_pace.h).
  bool Unseen(const Runtime& rt) const {
    return audio_.Paced() && pace_.CatchingUp(rt.queue().Now());
  }
  void Show(Runtime& rt) {
    if (!Unseen(rt)) video_.Present(rt.screen(), false);
  }

  Session* session_ = nullptr;
  Runtime* rt_ = nullptr;
  bool running_ = false;
  bool scripted_ = false;  // a script or a replay has typed, and its end is not told yet
  double lastYieldMs_ = 0;
  StillLoop still_;
  ReplayPace pace_{emscripten_get_now};  // a replay's clock
  ReplayControls controls_;
  bool standing_ = false;  // the replay stands paused
  std::string keysShown_;
  int64_t toldStandsAt_ = -1;
  uint64_t toldPresses_ = 0;
  WebVideo video_;
  WebAudio audio_;
  WebPause pause_;
  WebInput input_{pause_, audio_};
};

WebHost* g_host = nullptr;
Session* g_session = nullptr;

void Run() {
  Options options;
  options.commandTail = QueryText(0);
  // Every game is recorded for the page's "Save replay"; a recording given
  // to the page is played instead (and recorded on once the player takes
  // over).
  options.replayText = QueryText(2);
  if (std::string name = QueryText(6); !name.empty()) options.replayName = name;
  options.showKeys = !QueryText(8).empty();  // the page's box, ticked before the start
  // ?t=S: a link to a moment of the replay, where it starts paused.
  const std::string moment = QueryText(7);
  options.recordInMemory = true;
  try {
    options.script = ParseKeyScript(QueryText(1)).Take();
    if (!moment.empty() && !options.replayText.empty()) {
      options.from = DecimalNumber(moment, 0, 1e7);
      if (!options.from)
        throw std::runtime_error("t needs seconds of game time (such as 42.5), not \"" +
                                 EscapeBytes(moment) + "\"");
    }
    // The computer's seats, unless a recording (which holds its keys) plays.
    const char* cpuOptions[] = {"--cpu", "--cpu-level", "--cpu-seed"};
    for (int i = 0; i < 3 && options.replayText.empty(); ++i) {
      const std::string value = QueryText(3 + i);
      if (!value.empty()) options.cpu = ParseCpuOption(cpuOptions[i], value, options.cpu).Take();
    }
    static WebHost host;
    g_host = &host;
    // Lives on after the end: the audio callback may still be pending.
    static Session session(options, host);
    g_session = &session;
    const int code = session.Run();
    host.PresentLast(session.runtime());
    if (code == 0) {
      vx_end(0, session.runtime().screen().RowText(1).c_str());
    } else {
      vx_end(1, session.endText().c_str());
    }
  } catch (const std::exception& e) {
    vx_end(1, e.what());
  }
}

}  // namespace
}  // namespace vx

extern "C" {

// The audio device wants `frames` samples: the queue's sound for that time.
// Plain code, never suspended, so it may run while the game sleeps.
EMSCRIPTEN_KEEPALIVE int16_t* vx_audio_render(int frames) {
  return vx::g_host ? vx::g_host->audio().Render(vx::g_host->Clocked(), frames) : nullptr;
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
  vx::Runtime* rt = vx::g_host ? vx::g_host->SilentlyClocked() : nullptr;
  if (rt && frames > 0) rt->queue().Advance(frames, nullptr);
}

// The page lets the audio device sleep once this has been 0 for a while
// (WebAudio::Pending).
EMSCRIPTEN_KEEPALIVE int vx_sound_pending() {
  vx::Runtime* rt = vx::g_host ? vx::g_host->runtime() : nullptr;
  return rt ? vx::g_host->audio().Pending(*rt) : 0;
}

// The page's box for the fighters' keys (the display, on or off).
EMSCRIPTEN_KEEPALIVE void vx_show_keys(int on) {
  if (vx::g_session) vx::g_session->ShowKeys(on != 0);
}

// Where the replay stands (seconds), for the page's link to this moment.
EMSCRIPTEN_KEEPALIVE double vx_replay_seconds() {
  return vx::g_host ? vx::g_host->ReplaySeconds() : -1;
}

// The clock (samples of the sound queue), for the page's tests.
EMSCRIPTEN_KEEPALIVE double vx_clock() {
  vx::Runtime* rt = vx::g_host ? vx::g_host->runtime() : nullptr;
  return rt ? static_cast<double>(rt->queue().Now()) : 0;
}

// The page has put the audio device to sleep; the next sound wakes it.
EMSCRIPTEN_KEEPALIVE void vx_audio_asleep() {
  if (vx::g_host) vx::g_host->audio().Asleep();
}

}  // extern "C"

int main() {
  vx::Run();
  return 0;
}
