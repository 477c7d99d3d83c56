#include "hosts/headless.h"

#include <algorithm>

#include "hosts/session.h"
#include "platform/errors.h"
#include "platform/png.h"

namespace vx {

HeadlessHost::HeadlessHost(const Options& options)
    : options_(options), feeder_(ParseKeyScript(options.keys)) {
  if (!options.wav.empty()) wav_ = std::make_unique<WavWriter>(options.wav, kSampleRate);
}

void HeadlessHost::LookForKey(Runtime& rt) {
  feeder_.OnLook(rt, rt.queue().Now());
  if (feeder_.Finished() && rt.keys().Size() == 0) {
    // The script is used up and the game looks for another key: the run is
    // over. Sound still queued is not part of it.
    Finish(rt);
    throw ProgramExit{0};
  }
}

void HeadlessHost::WaitForSound(Runtime& rt, int atMost) {
  Advance(rt, rt.queue().SamplesUntilAtMost(atMost));
}

void HeadlessHost::Idle(Runtime& rt) {
  int64_t step = kRefreshSamples;
  if (auto due = feeder_.NextDue()) step = std::clamp<int64_t>(*due - rt.queue().Now(), 1, step);
  Advance(rt, step);
}

void HeadlessHost::Finish(Runtime& rt) {
  if (!options_.screenshot.empty()) WritePng(rt.screen(), options_.screenshot);
  if (wav_) wav_->Finish();
}

void HeadlessHost::Advance(Runtime& rt, int64_t samples) {
  while (samples > 0) {
    if (wav_) {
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
    : host_(options), rt_(host_, options.commandTail, HeadlessHost::kSampleRate),
      game_(rt_.screen(), rt_) {
  rt_.queue().SetVolume(options.mute ? 0 : options.volume);
}

int HeadlessRun::Run() { return RunGame(game_); }

int RunHeadless(const Options& options) {
  std::string error;
  for (const std::string* path : {&options.screenshot, &options.wav}) {
    if (!path->empty() && !CheckWritable(*path, error)) {
      PrintError(error);
      return 1;
    }
  }
  try {
    HeadlessRun run(options);
    return run.Run();
  } catch (const std::exception& e) {
    PrintError(e.what());
    return 1;
  }
}

}  // namespace vx
