/*
 * Carries one run of the game from opening the host to its exit code. The game's waits and key
 * looks come in here and are passed to the host with CheckEnd around them, so a signal or a failed
 * recording surfaces as an exception that unwinds to Run. Run then finishes the WAV and the
 * screenshot, prints the end line and picks the code. Samples arrive through Record, which shares
 * the writer with FinishOutputs under wavMutex_.
 */
#include "hosts/session.h"

#include <unistd.h>

#include <cstdio>

#include "hosts/process.h"
#include "platform/files.h"
#include "platform/png.h"

namespace vx {

// The host is asked for its sample rate before Attach, so that answer can't depend on the session.
// Attach comes last, once the runtime and the game exist.
Session::Session(const Options& options, SessionHost& host)
    : options_(options), host_(host), feeder_(options.script) {
  rt_ = std::make_unique<Runtime>(*this, options_.commandTail, host_.SampleRate());
  game_ = std::make_unique<Game>(rt_->screen(), *rt_);
  host_.Attach(*this);
}

Session::~Session() {
  // Whatever happened, nothing on another thread may still use the runtime.
  host_.Stop();
}

int Session::Run(Game* game) {
  Game& running = game ? *game : *game_;
  try {
    std::string error;
    if (!host_.Open(error)) {
      PrintError(error);
      return 1;
    }
    // Created before Start, since Record drops samples while there is no writer. A writer that
    // throws here ends the run through the handlers below.
    if (!options_.wav.empty())
      wav_ = std::make_unique<WavWriter>(options_.wav, rt_->queue().SampleRate());
    host_.Start();
    running.Main();
  } catch (const ProgramExit& end) {
    endReason_ = end.reason;
    endText_ = end.message;
    // Other ends thrown as ProgramExit don't count as failures: a closed window gives 0 if the
    // outputs were written, a lost display gives 1.
    failed_ = end.reason == EndReason::kDisplayLost;
  } catch (const std::exception& e) {
    failed_ = true;
    endText_ = e.what();
  }
  const bool written = FinishOutputs();
  if (!endText_.empty()) PrintError(endText_);
  if (options_.stats) PrintError(StatsLine(host_.Figures(*rt_)));
  // The goodbye screen's line stays behind in the terminal, as it did on
  // the PC's text screen.
  if (endReason_ == EndReason::kGoodbye && !failed_ && host_.EchoesGoodbyeLine() &&
      rt_->screen().Mode() == 0)
    std::printf("%s\n", rt_->screen().RowText(1).c_str());
  return failed_ || !written ? 1 : 0;
}

bool Session::FinishOutputs() noexcept {
  // Run and EndNow both come here; the first call does the work, and a later one returns true at
  // once.
  if (finishing_.exchange(true)) return true;
  host_.Stop();
  bool ok = true;
  {
    std::lock_guard<std::mutex> lock(wavMutex_);
    if (wav_ && !wavFailed_.load()) {
      try {
        wav_->Finish();
      } catch (const std::exception& e) {
        PrintError(e.what());
        ok = false;
      }
    }
    // A recording that broke off is thrown away, never renamed into place
    // (its failure is the run's end line).
    wav_.reset();
  }
  if (!options_.screenshot.empty()) {
    try {
      WritePng(rt_->screen(), options_.screenshot);
    } catch (const std::exception& e) {
      PrintError(e.what());
      ok = false;
    }
  }
  return ok;
}

// The outputs are finished first because _exit runs no destructors: nothing after it could
// complete the WAV.
void Session::EndNow(const std::string& message) noexcept {
  FinishOutputs();
  PrintError(message);
  if (options_.stats) {
    try {
      PrintError(StatsLine(host_.Figures(*rt_)));
    } catch (...) {
    }
  }
  _exit(1);
}

void Session::TypeLive(PcKey key, char ch, bool shifted) {
  if (!ScriptTyping()) rt_->TypeKey(key, ch, shifted);
}

void Session::TypeLiveKeystroke(const std::string& keystroke) {
  if (!ScriptTyping() && !keystroke.empty()) rt_->keys().Push(keystroke);
}

void Session::LiveNumLock(bool on) {
  if (ScriptTyping()) return;
  const uint8_t state = rt_->ShiftState();
  // Changes the Num Lock bit alone; the other shift state bits are kept.
  rt_->SetShiftState(
      static_cast<uint8_t>(on ? state | shift::kNumLock : state & ~shift::kNumLock));
}

void Session::Record(const int16_t* samples, int n) noexcept {
  if (!wav_ || wavFailed_.load()) return;
  std::lock_guard<std::mutex> lock(wavMutex_);
  // Looked at again under the lock: FinishOutputs may have dropped the writer while this call
  // waited for it.
  if (!wav_) return;
  try {
    wav_->Append(samples, static_cast<size_t>(n));
  } catch (const std::exception& e) {
    // The main thread ends the run with this at its next wait.
    wavError_ = e.what();
    // Set after wavError_, so that whoever sees the flag finds the message complete.
    wavFailed_.store(true);
  }
}

void Session::CheckEnd() {
  if (wavFailed_.load()) throw std::runtime_error(wavError_);
  if (EndSignal() != 0) throw ProgramExit{EndReason::kSignal, ""};
}

void Session::LookForKey(Runtime& rt) {
  CheckEnd();
  host_.TakeInput(rt);
  // The script types after the live input is taken in and before the picture is shown.
  feeder_.OnLook(rt, rt.queue().Now());
  host_.ShowForLook(rt);
  // The script is used up and the game looks for another key: a headless
  // run is over. Sound still queued is not part of it.
  if (host_.EndsWithScript() && feeder_.Finished() && rt.keys().Size() == 0)
    throw ProgramExit{EndReason::kScriptUsedUp, ""};
}

void Session::TakeInput(Runtime& rt) {
  CheckEnd();
  host_.TakeInput(rt);
  host_.ShowForLook(rt);
}

void Session::WaitForSound(Runtime& rt, int atMost) {
  CheckEnd();
  host_.WaitForSound(rt, atMost);
  CheckEnd();
}

void Session::Idle(Runtime& rt) {
  CheckEnd();
  host_.Idle(rt);
  CheckEnd();
}

void Session::HoldPicture(Runtime& rt) {
  CheckEnd();
  host_.HoldPicture(rt);
  CheckEnd();
}

bool CheckWritable(const std::string& path, std::string& error) {
  Parsed<> probe = ProbeOutput(path);
  if (!probe) error = probe.Error();
  return bool(probe);
}

bool CheckOutputs(const Options& options) {
  for (const OutputPath& out : options.Outputs()) {
    if (Parsed<> probe = ProbeOutput(out.path); !probe) {
      PrintError(probe.Error());
      return false;
    }
  }
  return true;
}

void PrintError(const std::string& message) {
  std::fprintf(stderr, "vexaroon: %s\n", message.c_str());
}

}  // namespace vx
