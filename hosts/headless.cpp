/*
 * Runs a game on a clock counted in sound samples that moves only when the host advances the
 * queue. The waits and idle turns go through AdvanceShowing, which splits a wait where a changed
 * screen becomes due, and MaybeShow counts the frames and reports to the latency figures. The run
 * ends from LookForKey, once the key script and the key queue are both empty. RunHeadless wraps
 * this with the output check, the statistics and the exit code.
 */
#include "hosts/headless.h"

#include <algorithm>

#include "hosts/session.h"
#include "platform/errors.h"
#include "platform/png.h"

namespace vx {
namespace {

double SamplesToMs(int64_t samples) {
  return static_cast<double>(samples) * 1000.0 / HeadlessHost::kSampleRate;
}

}  // namespace

HeadlessHost::HeadlessHost(const Options& options)
    : options_(options), feeder_(ParseKeyScript(options.keys)) {
  if (!options.wav.empty()) wav_ = std::make_unique<WavWriter>(options.wav, kSampleRate);
}

void HeadlessHost::LookForKey(Runtime& rt) {
  latency_.Sync(rt);
  feeder_.OnLook(rt, rt.queue().Now());
  latency_.Arrived(rt, SamplesToMs(rt.queue().Now()));
  MaybeShow(rt);
  // Both must hold: a key delivered but not yet read keeps the run going.
  if (feeder_.Finished() && rt.keys().Size() == 0) {
    // The script is used up and the game looks for another key: the run is
    // over. Sound still queued is not part of it.
    Finish(rt);
    throw ProgramExit{0};
  }
}

void HeadlessHost::WaitForSound(Runtime& rt, int atMost) {
  latency_.Sync(rt);
  MaybeShow(rt);
  AdvanceShowing(rt, rt.queue().SamplesUntilAtMost(atMost));
}

void HeadlessHost::Idle(Runtime& rt) {
  latency_.Sync(rt);
  int64_t step = kRefreshSamples;
  // Stops at the next script key if it comes before the refresh: 300 samples ahead gives 300, 2000
  // gives 800. The lower bound of 1 keeps the clock moving when the key is already due.
  if (auto due = feeder_.NextDue()) step = std::clamp<int64_t>(*due - rt.queue().Now(), 1, step);
  AdvanceShowing(rt, step);
}

void HeadlessHost::AdvanceShowing(Runtime& rt, int64_t samples) {
  // A change waiting for the display is shown at the first refresh within
  // the wait, not at its end.
  const int64_t due = lastShown_ + kRefreshSamples - rt.queue().Now();
  // With the last frame at 1000, the clock at 1200 and a wait of 2000, due is 600: the change
  // shows at 1800 and the other 1400 samples follow.
  if (rt.screen().Revision() != shownRevision_ && due > 0 && due < samples) {
    Advance(rt, due);
    samples -= due;
    MaybeShow(rt);
  }
  Advance(rt, samples);
  MaybeShow(rt);
}

void HeadlessHost::MaybeShow(Runtime& rt) {
  const int64_t now = rt.queue().Now();
  if (rt.screen().Revision() != shownRevision_) {
    // A change held back returns before the latency call below, so its keys are not counted as
    // shown yet.
    if (shownOnce_ && now < lastShown_ + kRefreshSamples) return;
    shownRevision_ = rt.screen().Revision();
    lastShown_ = now;
    shownOnce_ = true;
    ++frames_;
  }
  latency_.Shown(rt, SamplesToMs(now));
}

void HeadlessHost::Finish(Runtime& rt) {
  // The end of the run shows the last picture, due or not.
  shownOnce_ = false;
  MaybeShow(rt);
  if (!options_.screenshot.empty()) WritePng(rt.screen(), options_.screenshot);
  if (wav_) wav_->Finish();
}

void HeadlessHost::Advance(Runtime& rt, int64_t samples) {
  while (samples > 0) {
    if (wav_) {
      // One buffer at a time: 10000 samples go as 4096, 4096 and 1808.
      int n = static_cast<int>(std::min<int64_t>(samples, buffer_.size()));
      rt.queue().Advance(n, buffer_.data());
      wav_->Append(buffer_.data(), n);
      samples -= n;
    } else {
      int n = static_cast<int>(std::min<int64_t>(samples, 1 << 30));
      rt.queue().Advance(n, nullptr);
      samples -= n;
    }
  }
}

HeadlessRun::HeadlessRun(const Options& options)
    : host_(options),
      rt_(host_, options.commandTail, HeadlessHost::kSampleRate),
      game_(rt_.screen(), rt_) {
  rt_.queue().SetVolume(options.mute ? 0 : options.volume);
}

int HeadlessRun::Run() {
  return RunGame(game_);
}

int RunHeadless(const Options& options) {
  if (!CheckOutputs(options)) return 1;
  try {
    HeadlessRun run(options);
    const int code = run.Run();
    if (options.stats) {
      RunFigures figures;
      figures.frames = run.host().Frames();
      figures.keysRead = run.runtime().keysRead();
      // Points into the host, so the line must be made while `run` is alive.
      figures.latency = &run.host().Latency();
      figures.virtualTime = true;
      PrintError(StatsLine(figures));
    }
    return code;
  } catch (const std::exception& e) {
    PrintError(e.what());
    return 1;
  }
}

}  // namespace vx
