#include "hosts/headless/headless.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "hosts/common/sync_test.h"
#include "platform/errors.h"

namespace vx {
namespace {

double SamplesToMs(int64_t samples, int rate) {
  return static_cast<double>(samples) * 1000.0 / rate;
}

}  // namespace

void HeadlessHost::PollInput(Runtime& rt) {
  pacer_.latency.Sync(rt);
}

void HeadlessHost::ShowForLook(Runtime& rt) {
  pacer_.latency.Arrived(rt, SamplesToMs(rt.queue().Now(), rate_));
  MaybeShow(rt);
}

void HeadlessHost::WaitForSound(Runtime& rt, int atMost) {
  pacer_.latency.Sync(rt);
  MaybeShow(rt);
  AdvanceShowing(rt, rt.queue().SamplesUntilAtMost(atMost));
}

void HeadlessHost::AdvanceTo(Runtime& rt, int64_t clock) {
  if (clock > rt.queue().Now()) AdvanceShowing(rt, clock - rt.queue().Now());
}

void HeadlessHost::Idle(Runtime& rt) {
  pacer_.latency.Sync(rt);
  // A replay's time passes as the recorded run's did (Session::ReplayTime),
  // online play's by the session's rule.
  if (session_ && session_->DrivesClock()) return;
  int64_t step = refresh_;
  if (auto due = session_ ? session_->NextScriptDue() : std::nullopt)
    step = std::clamp<int64_t>(*due - rt.queue().Now(), 1, step);
  AdvanceShowing(rt, step);
}

void HeadlessHost::HoldPicture(Runtime& rt) {
  pacer_.latency.Sync(rt);
  // A replay's time passes as the recorded run's did (Session::ReplayTime),
  // online play's by the session's rule.
  if (session_ && session_->DrivesClock()) {
    MaybeShow(rt);
    return;
  }
  if (!pacer_.Shows(rt.screen().Revision())) {
    // The display takes a new picture at a refresh: the next one, or now.
    const double due = pacer_.NextDue() - static_cast<double>(rt.queue().Now());
    if (due > 0) Advance(rt, static_cast<int64_t>(due));
    MaybeShow(rt);
  }
  // On the display for one refresh (a sound wait may have shown it already).
  const int64_t left = ShownUntil() - rt.queue().Now();
  if (left > 0) Advance(rt, left);
}

void HeadlessHost::AdvanceShowing(Runtime& rt, int64_t samples) {
  // A change waiting for the display is shown at the first refresh within
  // the wait, not at its end.
  const int64_t due = ShownUntil() - rt.queue().Now();
  if (!pacer_.Shows(rt.screen().Revision()) && due > 0 && due < samples) {
    Advance(rt, due);
    samples -= due;
    MaybeShow(rt);
  }
  Advance(rt, samples);
  MaybeShow(rt);
}

void HeadlessHost::MaybeShow(Runtime& rt) {
  const int64_t now = rt.queue().Now();
  if (!pacer_.Shows(rt.screen().Revision())) {
    if (!pacer_.Due(static_cast<double>(now))) return;
    pacer_.Presented(rt.screen().Revision(), static_cast<double>(now));
    if (onFrame) onFrame(rt.screen(), now);
    if (video_) video_->Presented(rt.screen());
  }
  pacer_.latency.Shown(rt, SamplesToMs(now, rate_));
}

void HeadlessHost::HoldBack(double ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

void HeadlessHost::Corrected(Runtime& rt, int64_t shift) {
  pacer_.Replaced(static_cast<double>(shift));
  pacer_.latency.Rebase(rt, SamplesToMs(rt.queue().Now(), rate_));
}

void HeadlessHost::Start() {
  const Options& o = session_->options();
  if (!o.video.empty()) {
    video_ = std::make_unique<VideoRecorder>(o.video, o.scale ? o.scale : 2, rate_);
    video_->StartAt(session_->StretchFrom());
  }
}

void HeadlessHost::Stop() noexcept {
  if (stopped_ || !session_) return;
  stopped_ = true;
  // The end of the run shows the last picture, due or not.
  pacer_.Unpace();
  MaybeShow(session_->runtime());
  try {
    if (video_) video_->Finish();
  } catch (const std::exception& e) {
    PrintError(e.what());
    videoFailed_ = true;
  }
  video_.reset();
}

RunFigures HeadlessHost::Figures(const Runtime& rt) const {
  RunFigures figures = pacer_.Figures(rt);
  figures.virtualTime = true;
  return figures;
}

void HeadlessHost::Advance(Runtime& rt, int64_t samples) {
  // A long wait goes in steps, so that a signal ends it within one.
  const int64_t kStep = rate_;
  const bool recording = (session_ && session_->Recording()) || video_;
  // --to: the run ends when the clock gets there.
  const std::optional<int64_t> end = session_ ? session_->StretchTo() : std::nullopt;
  const bool ends = end && rt.queue().Now() + samples >= *end;
  if (ends) samples = std::max<int64_t>(*end - rt.queue().Now(), 0);
  while (samples > 0) {
    if (session_) session_->CheckEnd();
    if (recording) {
      int n = static_cast<int>(std::min<int64_t>(samples, buffer_.size()));
      rt.queue().Advance(n, buffer_.data());
      if (session_) session_->Record(buffer_.data(), n);
      if (video_) video_->Pass(buffer_.data(), n);
      samples -= n;
    } else {
      int n = static_cast<int>(std::min<int64_t>(samples, kStep));
      rt.queue().Advance(n, nullptr);
      samples -= n;
    }
  }
  if (ends) throw ProgramExit{EndReason::kReplayDone, ""};
}

HeadlessRun::HeadlessRun(const Options& options) : session_(options, host_) {}

Options HeadlessOptions(const std::string& keys, const std::string& tail) {
  Options o;
  o.headless = true;
  o.script = ParseKeyScript(keys).Take();
  o.commandTail = tail;
  return o;
}

int RunHeadless(const Options& options) {
  if (!CheckOutputs(options)) return 1;
  HeadlessRun run(options);
  if (options.syncTest == 0) return run.Run();
  SyncTest sync(options.syncTest);
  sync.Attach(run.session());
  return sync.Finish(run.Run());
}

}  // namespace vx
