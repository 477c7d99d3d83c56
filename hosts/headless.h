// The headless host: no window, no sound device, virtual time. Every wait
// moves the clock straight to the moment the wait would end, so a scripted
// run is as fast as the machine and gives the same result every time.
#pragma once

#include <memory>
#include <vector>

#include "game/game.h"
#include "hosts/options.h"
#include "hosts/stats.h"
#include "platform/keyscript.h"
#include "platform/runtime.h"

namespace vx {

class HeadlessHost final : public Host {
 public:
  static constexpr int kSampleRate = 48000;
  // The polling rule's display refresh: 60 Hz.
  static constexpr int64_t kRefreshSamples = kSampleRate / 60;

  explicit HeadlessHost(const Options& options);

  void LookForKey(Runtime& rt) override;
  void WaitForSound(Runtime& rt, int atMost) override;
  void Idle(Runtime& rt) override;

  // For --stats: the frames a 60 Hz display would have shown (at most one
  // per refresh, only when the screen changed) and the keys' way to them,
  // both in virtual time.
  uint64_t Frames() const { return frames_; }
  const KeyLatency& Latency() const { return latency_; }

 private:
  void Advance(Runtime& rt, int64_t samples);
  void Finish(Runtime& rt);
  void MaybeShow(Runtime& rt);
  void AdvanceShowing(Runtime& rt, int64_t samples);

  Options options_;
  ScriptFeeder feeder_;
  std::unique_ptr<WavWriter> wav_;
  std::vector<int16_t> buffer_ = std::vector<int16_t>(4096);
  KeyLatency latency_;
  uint64_t frames_ = 0;
  uint64_t shownRevision_ = ~uint64_t{0};
  int64_t lastShown_ = 0;
  bool shownOnce_ = false;
};

// A whole headless run, for the command line and for tests that inspect the
// machine and the game after the script is used up.
class HeadlessRun {
 public:
  explicit HeadlessRun(const Options& options);
  // Runs the game until it ends; the exit code.
  int Run();
  Runtime& runtime() { return rt_; }
  Game& game() { return game_; }
  HeadlessHost& host() { return host_; }

 private:
  HeadlessHost host_;
  Runtime rt_;
  Game game_;
};

}  // namespace vx
