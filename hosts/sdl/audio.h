// The window's clock: the sound card playing the speaker (its pace is the
// game's clock), a silent timer thread when there is no card or the sound is
// muted, and a replay's clock, which moves the queue on at the recorded pace
// and queues the samples for the card.
#pragma once

#include <SDL_audio.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "hosts/common/options.h"
#include "hosts/common/stats.h"

namespace vx {

class Runtime;
class Session;

class SdlAudio {
 public:
  static constexpr int kSampleRate = 48000;

  explicit SdlAudio(const Options& options) : options_(options) {}
  ~SdlAudio() { Stop(); }
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  void Attach(Session& session);
  // The sound card's clock (or the silent timer).
  void StartLive();
  // A replay's clock: the game's thread moves the queue on (AdvancePaced).
  // `keepsPace`: online play's clock, which stands while the game waits for
  // the network; the time that cost is lost, not caught up in a rush.
  void StartPaced(double nowMs, bool keepsPace = false);
  // A viewer joining a game under way: up to `clock` the queue moves on as
  // fast as it goes, unheard (the WAV still gets it); the pace starts there.
  void CatchUpTo(int64_t clock) { catchUpTo_ = clock; }
  bool Paced() const { return paced_; }
  // A correction moved the paced clock by `shift` samples: the sound goes on
  // at its pace from there, neither rushing nor waiting.
  void ShiftPace(int64_t shift) { pacedStartClock_ += shift; }
  // Online time sync: the paced clock goes on `ms` later than it would.
  void HoldBack(double ms) {
    if (paced_) pacedStartMs_ += ms;
  }
  // A replay: `samples` of the queue, each not before its time on the wall
  // clock; `waitUntil(ms)` lets time pass meanwhile (events, presents)
  // and says whether to go on: false, it stops there.
  void AdvancePaced(Runtime& rt, int64_t samples, const std::function<bool(double)>& waitUntil);
  // A replay's speed (1: the recorded pace); at any other the sound is not
  // heard. The pace starts afresh from now, as after a pause.
  void SetSpeed(double speed);
  void Repace();
  // The sound queued for the card is dropped (a jump).
  void DropQueued();
  // The replay is over: the sound card's clock takes over.
  void GoLiveIfReplayed();
  // Stops the clock and the sound (idempotent); the runtime may go after it.
  void Stop() noexcept;
  // The Pause key: the clock halts where it stands (the device's callback,
  // or the silent timer), and goes on again.
  void Halt();
  void Resume();
  // In a long silence the card sleeps, as the page's does: the device is
  // closed (or the silent timer stopped), so that its thread stops waking
  // for every buffer, and the clock is counted from the wall clock whenever
  // the game's thread calls Tick(). Whether it may now: a live clock with
  // nothing queued for kSilenceToSleep.
  bool MaySleep() const;
  void Sleep();
  // At every wait of the game's thread: while asleep, the clock catches up
  // with the wall clock (silence into the recording), or, when the game has
  // queued a sound, the device opens again and plays it.
  void Tick();
  // The card's underruns, if a card played.
  std::optional<uint64_t> Underruns() const {
    return opened_ ? std::optional<uint64_t>(underruns_.Count()) : std::nullopt;
  }

 private:
  static void Callback(void* user, Uint8* stream, int len);
  bool OpenDevice(SDL_AudioCallback callback);
  void SilentClock();
  void StartSilentClock();
  // Asleep: the samples of the wall clock since the last count.
  void CountAsleep() noexcept;
  // The queue moves on from `done` samples to `target`, heard by nobody (the
  // WAV still gets them); `done` follows.
  void AdvanceUnheard(int64_t& done, int64_t target) noexcept;
  void Attenuate(int16_t* samples, int n) const;

  Options options_;
  Session* session_ = nullptr;
  Runtime* rt_ = nullptr;
  SDL_AudioDeviceID device_ = 0;
  std::thread clock_;
  std::atomic<bool> clockStop_{false};
  std::vector<int16_t> scratch_;
  // A replay's clock: samples are queued this far ahead of their time.
  static constexpr double kPacedLeadMs = 40;
  bool paced_ = false;
  bool keepsPace_ = false;
  int64_t catchUpTo_ = 0;
  double speed_ = 1;
  bool halted_ = false;  // the silent timer was stopped by a pause
  // The clock when the queue last had something, set by the callback.
  std::atomic<int64_t> lastBusy_{0};
  // Two seconds: a fight's blows come closer than that, and opening the
  // device again takes a moment the first sound after the silence waits.
  static constexpr int64_t kSilenceToSleep = 2 * kSampleRate;
  // Asleep: the wall clock and the samples counted since it fell asleep.
  bool asleep_ = false;
  double asleepMs_ = 0;
  int64_t asleepGiven_ = 0;
  double pacedStartMs_ = 0;
  int64_t pacedStartClock_ = 0;
  UnderrunCounter underruns_;
  bool opened_ = false;
};

}  // namespace vx
