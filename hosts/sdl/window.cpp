// The SDL2 host: a window that shows the screen at the display's refresh
// (hosts/sdl/video.h), the speaker through the sound card, whose pace is the
// game's clock (hosts/sdl/audio.h), and the keyboard and controllers
// (hosts/sdl/input.h). This file holds the waits: each presents the screen
// if it changed, takes in input and lets time pass.
//
// The game runs on the main thread and calls in here whenever it waits or
// looks for a key; nothing here runs the game's routines.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "hosts/common/badge.h"
#include "hosts/common/options.h"
#include "hosts/common/replay_controls.h"
#include "hosts/common/session.h"
#include "hosts/common/stats.h"
#include "hosts/common/still_loop.h"
#include "hosts/sdl/audio.h"
#include "hosts/sdl/input.h"
#include "hosts/sdl/pause.h"
#include "hosts/sdl/video.h"
#include "hosts/sdl/x11_watch.h"
#include "platform/errors.h"
#include "platform/runtime.h"

namespace vx {
namespace {

class SdlHost final : public SessionHost, private StillLoopHost {
 public:
  explicit SdlHost(const Options& options) : video_(options), audio_(options), input_(options) {}
  ~SdlHost() override { Close(); }

  int SampleRate() const override { return SdlAudio::kSampleRate; }
  bool Open(std::string& error) override;
  void Attach(Session& session) override {
    session_ = &session;
    audio_.Attach(session);
    input_.Attach(session);
  }
  void Start() override {
    if (session_->Replaying()) session_->KeepSeekSnapshots();
    if (session_->DrivesClock()) {
      audio_.StartPaced(SdlVideo::NowMs(), !session_->Replaying());
      if (const std::optional<int64_t> at = session_->WatchFrom())
        controls_.StartAt(*at, *session_);
    } else {
      audio_.StartLive();
    }
  }
  void Stop() noexcept override { audio_.Stop(); }
  bool EchoesGoodbyeLine() const override { return true; }

  // --- the waits: each presents if a present is due, takes in the events
  // and lets time pass ---
  // The game looks for a key.
  void PollInput(Runtime& rt) override;
  void ShowForLook(Runtime& rt) override;
  // A polling loop's pass: until the next refresh, a key or a repeat.
  void Idle(Runtime& rt) override;
  // Time passes: until the sound card (or a replay's clock) played the
  // queue down, got to a replay's moment, or held a picture for a refresh.
  void WaitForSound(Runtime& rt, int atMost) override;
  void AdvanceTo(Runtime& rt, int64_t clock) override;
  void HoldPicture(Runtime& rt) override;

  RunFigures Figures(const Runtime& rt) const override;
  void CatchUp(int64_t clock) override { audio_.CatchUpTo(clock); }
  void HoldBack(double ms) override { audio_.HoldBack(ms); }
  void Corrected(Runtime& rt, int64_t shift) override {
    audio_.ShiftPace(shift);
    video_.pacer().Replaced(0);  // on the wall clock: no time moved
    video_.Lost();
    latency().Rebase(rt, StatsNowMs());
  }
  // A jump in a replay: the picture is shown afresh, the sound queued for
  // the card is dropped.
  void Restored(const PacerTiming&) override {
    video_.Lost();
    audio_.DropQueued();
  }
  void StandAtEnd(Runtime& rt) override { Stand(rt); }
  void Note(const std::string& text) override { note_ = text; }
  void Badge(const std::string& text) override { video_.ShowBadge(session_->runtime(), text); }

 private:
  void Close();
  void CheckEnd();
  void Pump(Runtime& rt);
  // The PC's Pause key (hosts/sdl/pause.h): the clock halts until a key.
  void Pause(Runtime& rt);
  // A replay's samples at their time on the wall clock, at the replay's
  // speed, standing while it is paused.
  void AdvancePaced(Runtime& rt, int64_t samples);
  // A paused replay stands: the picture stays, the keys are the replay's.
  void Stand(Runtime& rt);
  // The title's note and the keys shown (--show-keys, F12); fullscreen hides
  // the title, and the same line goes beside the picture instead.
  void ShowNote(Runtime& rt);
  // When a wait should end: the next present or refresh, or a key's repeat.
  double WakeMs() const;
  // Sleeps until `untilMs` or an event, whichever comes first. `exact`: a
  // present is due then, to the fraction of a millisecond; otherwise the
  // wait may end up to a millisecond late, in one sleep.
  void WaitForEventUntil(double untilMs, bool exact = true);
  KeyLatency& latency() { return video_.pacer().latency; }
  // A polling loop's idle wait, driven by StillLoop::Idle: a still loop
  // sleeps on the X server's connection until something comes (at most a
  // second) and catches up the passes in between.
  void CaughtUp(Runtime& rt, bool caughtUp) override;
  bool PresentDrew(Runtime& rt) override;
  // ... not while SDL holds an event back, either.
  bool MayRest(const Runtime& rt) override;
  bool Rest(Runtime& rt, double maxMs) override;
  void WaitForRefresh(Runtime& rt) override;
  void Woken(Runtime& rt) override;
  double NowMs() const override { return SdlVideo::NowMs(); }
  double PeriodMs() const override { return video_.pacer().Period(); }

  Session* session_ = nullptr;
  uint64_t framesAtWait_ = 0;  // presents before the last wait
  uint64_t framesAtIdle_ = 0;  // presents before the last polling pass's wait
  StillLoop still_;
  SdlVideo video_;
  SdlAudio audio_;
  SdlInput input_;
  Typematic pausedRepeat_;  // a controller's buttons during a pause repeat into nothing
  ReplayControls controls_;
  std::string note_;       // the session's note
  std::string noteLine_;   // ... with the keys shown, as the title has it
  std::string noteBadge_;  // ... as the badge shows it
};

RunFigures SdlHost::Figures(const Runtime& rt) const {
  RunFigures f = video_.pacer().Figures(rt);
  f.firstFrameMs = video_.FirstFrameMs();
  f.underruns = audio_.Underruns();
  return f;
}

bool SdlHost::Open(std::string& error) {
  if (!video_.Open(error)) return false;
  WatchX11Window(video_.window(), [this](const std::string& message) {
    if (session_) session_->EndNow(message);
  });
  input_.Open();
  return true;
}

void SdlHost::Close() {
  Stop();
  input_.Close();
  video_.Close(X11WindowGone());
}

void SdlHost::Pause(Runtime& rt) {
  audio_.Halt();
  // Said in the window as well as in its title, which fullscreen hides.
  const std::string paused = "Paused";
  video_.ShowBadge(rt, paused);
  PauseHooks hooks;
  hooks.silence = [this](int n) { session_->RecordSilence(n); };
  hooks.redraw = [&] { video_.ShowBadge(rt, paused); };
  hooks.other = [this](const SDL_Event& e) {
    input_.pads().Handle(e, pausedRepeat_, [](const std::string&) {});
  };
  bool closed = false;
  const int64_t silence = PauseUntilKey(video_.window(), SdlAudio::kSampleRate, hooks, closed);
  input_.Close(closed);
  if (!closed) video_.ShowBadge(rt, "");
  noteBadge_.clear();  // the note's badge, if any, comes back at the next pump
  session_->Paused(rt, silence);
  input_.Resumed();
  audio_.Resume();
}

void SdlHost::CheckEnd() {
  session_->CheckEnd();
  if (X11WindowGone())
    throw ProgramExit{EndReason::kWindowClosed, "the window was destroyed by another program"};
  if (input_.Quit()) throw ProgramExit{EndReason::kWindowClosed, ""};
}

void SdlHost::Pump(Runtime& rt) {
  input_.Pump(video_);
  // A replay's keys, and the position in the window's title.
  controls_.Take(input_.ReplayKeys(), *session_, *this);
  ShowNote(rt);
  if (input_.TakePause()) {
    if (session_->online()) {
      session_->AskPause();  // agreed with the other side (hosts/net/online.h)
    } else if (!audio_.Paced() && !session_->DrivesClock()) {
      Pause(rt);
    }
  }
  latency().Arrived(rt, StatsNowMs());
  session_->KeepInTouch();
  CheckEnd();
}

double SdlHost::WakeMs() const {
  double wake = video_.WakeMs();
  if (auto due = input_.NextRepeatMs()) wake = std::min(wake, *due);
  return wake;
}

void SdlHost::WaitForEventUntil(double untilMs, bool exact) {
  double left = untilMs - SdlVideo::NowMs();
  if (left <= 0) return;
  // SDL's wait reads the controllers as it waits; without them, the X
  // server's connection is all there is to wait on.
  if (!input_.Controllers()) {
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return;
    const bool flush = input_.TakeAskedForEvents() || video_.pacer().Frames() != framesAtWait_;
    framesAtWait_ = video_.pacer().Frames();
    switch (WaitForX11(left, flush)) {
      case X11Wait::kQuiet:
        input_.DisplaySentNothing();
        return;
      case X11Wait::kSomething:
        input_.DisplaySentSomething();
        return;
      case X11Wait::kNotX11:
        break;
    }
  }
  if (!exact) {
    if (SDL_WaitEventTimeout(nullptr, static_cast<int>(std::ceil(left))) != 0)
      input_.EventsTakenByWait();
    return;
  }
  // SDL waits in whole milliseconds: the rest is slept off, to the
  // fraction, so that a present that is due is not a millisecond late.
  if (left >= 1.0 && SDL_WaitEventTimeout(nullptr, static_cast<int>(left)) != 0) {
    input_.EventsTakenByWait();  // SDL took in what woke it
    return;
  }
  left = untilMs - SdlVideo::NowMs();
  if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(left));
}

void SdlHost::AdvancePaced(Runtime& rt, int64_t samples) {
  // A replay's key that comes meanwhile stops the part: the controls
  // decide anew where the clock may go.
  auto waitUntil = [&](double dueMs) {
    const uint64_t presses = controls_.Presses();
    // Online, the player's key ends the wait for the refresh it came in: the
    // next look takes it now, and the waits after it are the longer. (Never
    // more than two refreshes ahead of the wall clock, however fast keys
    // come: a refresh's wait, and time sync's share of one on top.)
    auto hurried = [&] {
      return session_->LocalKeyWaits() && dueMs - SdlVideo::NowMs() <= 2000.0 / kRefreshRate;
    };
    while (SdlVideo::NowMs() < dueMs && controls_.Presses() == presses && !hurried()) {
      Pump(rt);
      video_.MaybePresent(rt, false);
      WaitForEventUntil(std::min(dueMs, WakeMs()));
    }
    return controls_.Presses() == presses;
  };
  controls_.Pass(
      rt, samples, [&] { Stand(rt); },
      [&](int64_t part) {
        audio_.SetSpeed(controls_.Speed());
        audio_.AdvancePaced(rt, part, waitUntil);
      });
}

void SdlHost::ShowNote(Runtime& rt) {
  std::string line = note_;
  if (const std::string keys = session_->KeysLine(); !keys.empty())
    line += (line.empty() ? "Keys " : "   Keys ") + keys;
  if (line != noteLine_ && video_.window()) {
    noteLine_ = line;
    const std::string title = line.empty() ? "Vexaroon" : "Vexaroon - " + line;
    SDL_SetWindowTitle(video_.window(), title.c_str());
  }
  const std::string badge = video_.Fullscreen() ? BadgeText(line) : "";
  if (badge == noteBadge_) return;
  noteBadge_ = badge;
  video_.ShowBadge(rt, badge);
}

void SdlHost::Stand(Runtime& rt) {
  Pump(rt);
  video_.MaybePresent(rt, false);
  WaitForEventUntil(std::min(WakeMs(), SdlVideo::NowMs() + 100), false);
  if (!controls_.Paused()) audio_.Repace();
}

// --- the waits ---

void SdlHost::PollInput(Runtime& rt) {
  latency().Sync(rt);
  CheckEnd();
  audio_.GoLiveIfReplayed();
  audio_.Tick();
  // Input that came while a still loop slept is taken in by the pass of the
  // refresh it came in, the last to catch up.
  if (!still_.Active()) Pump(rt);
}

void SdlHost::ShowForLook(Runtime& rt) {
  latency().Arrived(rt, StatsNowMs());
  video_.MaybePresent(rt, true);
}

void SdlHost::WaitForSound(Runtime& rt, int atMost) {
  still_.End();
  latency().Sync(rt);
  audio_.GoLiveIfReplayed();
  audio_.Tick();
  if (audio_.Paced()) {
    AdvancePaced(rt, rt.queue().SamplesUntilAtMost(atMost));
    CheckEnd();
    return;
  }
  while (rt.queue().Size() > atMost) {
    Pump(rt);
    video_.MaybePresent(rt, false);  // the game reads no key while its sound plays
    const double ms = std::max(0.05, WakeMs() - SdlVideo::NowMs());
    rt.queue().WaitForAdvance(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double, std::milli>(ms)));
  }
  CheckEnd();
}

void SdlHost::AdvanceTo(Runtime& rt, int64_t clock) {
  still_.End();
  if (audio_.Paced()) {
    if (clock > rt.queue().Now()) AdvancePaced(rt, clock - rt.queue().Now());
    return;
  }
  // The sound device's clock runs by itself: wait for it to get there.
  while (rt.queue().Now() < clock) {
    audio_.Tick();  // asleep, the clock moves on here
    Pump(rt);
    video_.MaybePresent(rt, false);
    rt.queue().WaitForAdvance(std::chrono::milliseconds(5));
  }
}

void SdlHost::HoldPicture(Runtime& rt) {
  still_.End();
  latency().Sync(rt);
  audio_.GoLiveIfReplayed();
  audio_.Tick();
  if (audio_.Paced()) {
    // The recording's clock holds the picture as long as it was held.
    video_.MaybePresent(rt, false);
    return;
  }
  for (;;) {
    Pump(rt);
    video_.MaybePresent(rt, false);
    // Shown, and on the display for a whole refresh.
    const double shownUntil = video_.ShownUntilMs();
    if (!video_.Pending() && SdlVideo::NowMs() >= shownUntil) return;
    WaitForEventUntil(video_.Pending() ? video_.NextPresentMs() : shownUntil);
  }
}

void SdlHost::Idle(Runtime& rt) {
  latency().Sync(rt);
  CheckEnd();
  audio_.GoLiveIfReplayed();
  audio_.Tick();
  if (audio_.Paced()) {
    // Time passes at the recording's next moment, not here.
    Pump(rt);
    video_.MaybePresent(rt, true);
    return;
  }
  still_.Idle(rt, *this);
  framesAtIdle_ = video_.pacer().Frames();
}

void SdlHost::CaughtUp(Runtime& rt, bool caughtUp) {
  // The input the caught-up looks did not take in is this pass's (and SDL's
  // round of the devices is asked for before the loop sleeps again).
  if (caughtUp) Pump(rt);
}

bool SdlHost::PresentDrew(Runtime& rt) {
  video_.MaybePresent(rt, true);
  const bool drew = video_.pacer().Frames() != framesAtIdle_ || video_.Pending();
  // A long silence: the sound card need not wake for its buffers.
  if (audio_.MaySleep()) audio_.Sleep();
  return drew;
}

bool SdlHost::Rest(Runtime&, double maxMs) {
  switch (WaitForX11(maxMs, input_.TakeAskedForEvents())) {
    case X11Wait::kQuiet:
      input_.DisplaySentNothing();
      return true;
    case X11Wait::kSomething:
      input_.DisplaySentSomething();
      return true;
    case X11Wait::kNotX11:
      break;
  }
  return false;
}

void SdlHost::WaitForRefresh(Runtime&) {
  // The pass of a polling loop comes at the next refresh, and a millisecond
  // either way changes nothing.
  WaitForEventUntil(WakeMs(), video_.Pending());
}

void SdlHost::Woken(Runtime& rt) {
  Pump(rt);
  // A key that woke the wait is read before the next present.
  video_.MaybePresent(rt, true);
}

bool SdlHost::MayRest(const Runtime& rt) {
  return !input_.Controllers() && input_.Settled() && !input_.NextRepeatMs() &&
         session_->OnlyPlayersType() && !rt.screen().LineCursor() && !session_->KeysChangeAt() &&
         !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

}  // namespace

int RunWindow(const Options& options) {
  if (!CheckOutputs(options)) return 1;
  SdlHost host(options);
  int code = 1;
  {
    Session session(options, host);
    code = session.Run();
  }
  // Taking the window down may find the display gone too: the run's code.
  StopWatchingX11(code);
  return code;
}

}  // namespace vx
