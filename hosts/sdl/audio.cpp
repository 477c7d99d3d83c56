#include "hosts/sdl/audio.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>

#include "hosts/common/session.h"
#include "hosts/sdl/video.h"
#include "platform/runtime.h"

namespace vx {
namespace {

// Sound libraries print their own complaints on stderr while SDL probes for a
// device; what failed is in SDL's error and said in one line of ours instead.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(2);
    const int devNull = open("/dev/null", O_WRONLY);
    if (saved_ >= 0 && devNull >= 0) dup2(devNull, 2);
    if (devNull >= 0) close(devNull);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, 2);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

void SdlAudio::Attach(Session& session) {
  session_ = &session;
  rt_ = &session.runtime();
}

void SdlAudio::Attenuate(int16_t* samples, int n) const {
  // The recording gets the speaker at its full level; the volume is the
  // sound device's alone.
  if (const int volume = options_.volume; volume < 100) {
    for (int i = 0; i < n; ++i) samples[i] = static_cast<int16_t>(samples[i] * volume / 100);
  }
}

void SdlAudio::Callback(void* user, Uint8* stream, int len) {
  auto* audio = static_cast<SdlAudio*>(user);
  auto* out = reinterpret_cast<int16_t*>(stream);
  const int frames = len / static_cast<int>(sizeof(int16_t));
  audio->underruns_.Callback(frames, kSampleRate, StatsNowMs());
  audio->rt_->queue().Advance(frames, out);
  if (audio->rt_->queue().Size() > 0) audio->lastBusy_.store(audio->rt_->queue().Now());
  audio->session_->Record(out, frames);
  audio->Attenuate(out, frames);
}

bool SdlAudio::OpenDevice(SDL_AudioCallback callback) {
  QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{}, have{};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;  // about 11 ms: the clock's grain
  want.callback = callback;
  want.userdata = this;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  return device_ != 0;
}

void SdlAudio::StartPaced(double nowMs, bool keepsPace) {
  keepsPace_ = keepsPace;
  // A replay's clock is the recording's: the game thread moves the queue on
  // to each recorded moment when the wall clock gets there, and queues the
  // samples for the device to play (SDL's queued audio: no callback).
  paced_ = true;
  pacedStartMs_ = nowMs + kPacedLeadMs;
  pacedStartClock_ = rt_->queue().Now();
  scratch_.resize(kSampleRate / 100);
  if (options_.mute) return;
  if (OpenDevice(nullptr)) SDL_PauseAudioDevice(device_, 0);
}

void SdlAudio::SetSpeed(double speed) {
  if (speed == speed_) return;
  speed_ = speed;
  Repace();
}

void SdlAudio::Repace() {
  pacedStartMs_ = SdlVideo::NowMs() + kPacedLeadMs;
  if (rt_) pacedStartClock_ = rt_->queue().Now();
}

void SdlAudio::DropQueued() {
  if (device_ != 0) SDL_ClearQueuedAudio(device_);
  Repace();
}

void SdlAudio::AdvancePaced(Runtime& rt, int64_t samples,
                            const std::function<bool(double)>& waitUntil) {
  while (samples > 0) {
    int n = static_cast<int>(std::min<int64_t>(samples, scratch_.size()));
    // A catch-up ends exactly where it was asked to.
    if (rt.queue().Now() < catchUpTo_)
      n = static_cast<int>(std::min<int64_t>(n, catchUpTo_ - rt.queue().Now()));
    if (rt.queue().Now() + n <= catchUpTo_) {
      rt.queue().Advance(n, scratch_.data());
      session_->Record(scratch_.data(), n);
      samples -= n;
      // The game's pace starts where it caught up.
      pacedStartMs_ = SdlVideo::NowMs() + kPacedLeadMs;
      pacedStartClock_ = rt.queue().Now();
      continue;
    }
    // Not before its time: the samples are queued a little ahead of it.
    double dueMs =
        pacedStartMs_ - kPacedLeadMs +
        static_cast<double>(rt.queue().Now() - pacedStartClock_) * 1000.0 / (kSampleRate * speed_);
    if (keepsPace_ && dueMs < SdlVideo::NowMs() - kPacedLeadMs) {
      // The clock stood (waiting for the other machine): it goes on from
      // now, its sound a lead ahead again.
      pacedStartMs_ += SdlVideo::NowMs() - dueMs;
      dueMs = SdlVideo::NowMs();
    }
    if (!waitUntil(dueMs)) return;
    rt.queue().Advance(n, scratch_.data());
    session_->Record(scratch_.data(), n);
    if (device_ != 0 && speed_ == 1) {
      Attenuate(scratch_.data(), n);
      SDL_QueueAudio(device_, scratch_.data(), static_cast<Uint32>(n * sizeof(int16_t)));
    }
    samples -= n;
  }
}

void SdlAudio::GoLiveIfReplayed() {
  if (!paced_ || session_->DrivesClock()) return;
  Stop();
  paced_ = false;
  StartLive();
}

void SdlAudio::StartLive() {
  if (!options_.mute && OpenDevice(&SdlAudio::Callback)) {
    opened_ = true;
    SDL_PauseAudioDevice(device_, 0);
    return;
  }
  if (!options_.mute)
    std::cerr << "vexaroon: no audio device (" << SDL_GetError() << "); playing silently"
              << std::endl;
  StartSilentClock();
}

void SdlAudio::StartSilentClock() {
  // No sound heard: the same pace from the steady clock. The WAV file still
  // gets the sound, rendered into a scratch buffer.
  if (session_->Recording()) scratch_.resize(kSampleRate / 100);
  clockStop_ = false;
  clock_ = std::thread([this] { SilentClock(); });
}

void SdlAudio::SilentClock() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  int64_t done = 0;
  while (!clockStop_.load()) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    const int64_t target = elapsed.count() * kSampleRate / 1000000;
    AdvanceUnheard(done, target);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool SdlAudio::MaySleep() const {
  return (device_ != 0 || clock_.joinable()) && !paced_ && rt_->queue().Size() == 0 &&
         rt_->queue().Now() - lastBusy_.load() >= kSilenceToSleep;
}

void SdlAudio::Sleep() {
  Stop();  // the device's thread, or the silent timer's
  asleep_ = true;
  asleepMs_ = SdlVideo::NowMs();
  asleepGiven_ = 0;
  if (session_->Recording()) scratch_.resize(kSampleRate / 100);
}

void SdlAudio::Tick() {
  if (!asleep_) return;
  if (rt_->queue().Size() > 0) {
    // Played from the clock where it stands: the time since the last tick
    // is not counted, or counting it would play the sound into nothing.
    asleep_ = false;
    underruns_.Restart();
    if (opened_ && OpenDevice(&SdlAudio::Callback)) {
      SDL_PauseAudioDevice(device_, 0);
      return;
    }
    // Muted, or the card went away meanwhile: the same pace from the
    // steady clock.
    if (opened_) {
      std::cerr << "vexaroon: no audio device (" << SDL_GetError() << "); playing silently"
                << std::endl;
      opened_ = false;
    }
    StartSilentClock();
    return;
  }
  CountAsleep();
}

void SdlAudio::CountAsleep() noexcept {
  AdvanceUnheard(asleepGiven_,
                 static_cast<int64_t>((SdlVideo::NowMs() - asleepMs_) * kSampleRate / 1000));
}

void SdlAudio::AdvanceUnheard(int64_t& done, int64_t target) noexcept {
  while (done < target) {
    const int n = static_cast<int>(std::min<int64_t>(target - done, kSampleRate / 100));
    if (!scratch_.empty()) {
      rt_->queue().Advance(n, scratch_.data());
      session_->Record(scratch_.data(), n);
    } else {
      rt_->queue().Advance(n, nullptr);
    }
    if (rt_->queue().Size() > 0) lastBusy_.store(rt_->queue().Now());
    done += n;
  }
}

void SdlAudio::Halt() {
  // Asleep, the clock halts by not being counted: it goes on from the
  // resume, not from the pause.
  if (asleep_) CountAsleep();
  if (device_) SDL_PauseAudioDevice(device_, 1);
  halted_ = clock_.joinable();
  if (halted_) {
    clockStop_ = true;
    clock_.join();
  }
}

void SdlAudio::Resume() {
  if (asleep_) {
    asleepMs_ = SdlVideo::NowMs();
    asleepGiven_ = 0;
  }
  if (device_) SDL_PauseAudioDevice(device_, 0);
  if (halted_) {
    clockStop_ = false;
    clock_ = std::thread([this] { SilentClock(); });
    halted_ = false;
  }
}

void SdlAudio::Stop() noexcept {
  if (asleep_) {  // the run's end: the silence up to now is its last
    CountAsleep();
    asleep_ = false;
  }
  if (device_) {
    SDL_CloseAudioDevice(device_);  // waits for a running callback
    device_ = 0;
  }
  if (clock_.joinable()) {
    clockStop_ = true;
    clock_.join();
  }
}

}  // namespace vx
