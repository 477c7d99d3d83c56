// The headless host: no window, no sound device, virtual time. Every wait
// moves the clock straight to the moment the wait would end, so a scripted
// run is as fast as the machine and gives the same result every time.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "hosts/common/options.h"
#include "hosts/common/present_pacer.h"
#include "hosts/common/session.h"
#include "hosts/common/stats.h"
#include "hosts/common/video.h"

namespace vx {

class HeadlessHost final : public SessionHost {
 public:
  static constexpr int kSampleRate = 48000;
  // The polling rule's display refresh: 60 Hz.
  static constexpr int64_t kRefreshSamples = kSampleRate / 60;

  int SampleRate() const override { return rate_; }
  bool AdoptSampleRate(int rate) override {
    rate_ = rate;
    refresh_ = rate / 60;
    pacer_.SetPeriod(static_cast<double>(refresh_));
    return true;
  }
  void Attach(Session& session) override { session_ = &session; }
  void Start() override;
  void Stop() noexcept override;
  bool EndsWithScript() const override { return true; }
  RunFigures Figures(const Runtime& rt) const override;

  void PollInput(Runtime& rt) override;
  void ShowForLook(Runtime& rt) override;
  void WaitForSound(Runtime& rt, int atMost) override;
  void Idle(Runtime& rt) override;
  void HoldPicture(Runtime& rt) override;
  void AdvanceTo(Runtime& rt, int64_t clock) override;
  PacerTiming DisplayTiming() const override { return pacer_.Timing(); }
  void Restored(const PacerTiming& timing) override { pacer_.SetTiming(timing); }
  void Corrected(Runtime& rt, int64_t shift) override;
  // Virtual time runs as fast as the keys come: the wall clock waits.
  void HoldBack(double ms) override;

  // Called with every frame the display shows, at the game time it appears
  // (tests, and recorders of what was seen).
  std::function<void(const Screen&, int64_t)> onFrame;

  // The frames a 60 Hz display would have shown (at most one per refresh,
  // only when the screen changed), in virtual time.
  uint64_t Frames() const { return pacer_.Frames(); }
  // The --video file could not be finished (the line is printed).
  bool OutputsWritten() const override { return !videoFailed_; }

 private:
  void Advance(Runtime& rt, int64_t samples);
  void MaybeShow(Runtime& rt);
  void AdvanceShowing(Runtime& rt, int64_t samples);
  // The end of the refresh the last picture shown is held for.
  int64_t ShownUntil() const { return static_cast<int64_t>(pacer_.ShownUntil()); }

  Session* session_ = nullptr;
  int rate_ = kSampleRate;
  int64_t refresh_ = kRefreshSamples;
  std::vector<int16_t> buffer_ = std::vector<int16_t>(4096);
  // In samples of the game's clock.
  PresentPacer pacer_{static_cast<double>(kRefreshSamples)};
  bool stopped_ = false;
  std::unique_ptr<VideoRecorder> video_;  // --video
  bool videoFailed_ = false;
};

// Options for a headless run typing `keys`, with the command tail `tail`.
Options HeadlessOptions(const std::string& keys = "", const std::string& tail = "");

// A whole headless run, for the command line and for tests that inspect the
// machine and the game after the script is used up.
class HeadlessRun {
 public:
  explicit HeadlessRun(const Options& options = HeadlessOptions());
  // Runs the game until it ends; the exit code.
  int Run(Game* game = nullptr) { return session_.Run(game); }
  Runtime& runtime() { return session_.runtime(); }
  Game& game() { return session_.game(); }
  HeadlessHost& host() { return host_; }
  Session& session() { return session_; }

 private:
  HeadlessHost host_;
  Session session_;
};

}  // namespace vx
