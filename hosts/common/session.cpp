#include "hosts/common/session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <string>

#include "cpu/cpu_look.h"
#include "hosts/common/process.h"
#include "platform/files.h"
#include "platform/png.h"

namespace vx {

Session::Session(const Options& options, SessionHost& host)
    : options_(options),
      host_(host),
      feeder_(options.script),
      cpu_(options.cpu, CpuSeedFor(options.cpu), host.SampleRate()) {
  if (!options_.replay.empty() || !options_.replayText.empty()) OpenReplay();
  if (!options_.keyMap.empty()) {
    // A script's keys are the host's keys of the same names, moved as the
    // player's are.
    feeder_.SetTypist([this](Runtime& rt, PcKey key, char ch, bool shift) {
      if (const GameKey* g = options_.keyMap.Find(ScriptKeyHostName(key, ch))) {
        rt.TypeKey(g->key, g->ch, shift);
      } else {
        rt.TypeKey(key, ch, shift);
      }
    });
  }
  rt_ = std::make_unique<Runtime>(*this, options_.commandTail, host_.SampleRate());
  game_ = std::make_unique<Game>(rt_->screen(), *rt_);
  host_.Attach(*this);
}

Session::~Session() {
  // Whatever happened, nothing on another thread may still use the runtime.
  host_.Stop();
}

void Session::OpenReplay() {
  const bool text = options_.replay.empty();
  auto open = [&] {
    return text ? ReplayReader::FromText(options_.replayText, "replay")
                : ReplayReader::Open(options_.replay, [] { return EndSignal() != 0; });
  };
  // A file is read through once before the run, so that a line it cannot be
  // played with is refused before anything runs; a pipe is read once, as it
  // plays.
  struct stat info {};
  if (text || (stat(options_.replay.c_str(), &info) == 0 && S_ISREG(info.st_mode))) {
    Parsed<std::unique_ptr<ReplayReader>> check = open();
    std::string error = check ? "" : check.Error();
    while (error.empty()) {
      Parsed<ReplayEvent> e = (*check)->Next();
      if (!e) {
        error = e.Error();
      } else if (e->kind == ReplayEvent::Kind::kEnd || e->kind == ReplayEvent::Kind::kCutShort) {
        break;
      }
    }
    if (!error.empty()) {
      setupError_ = error;
      return;
    }
  }
  Parsed<std::unique_ptr<ReplayReader>> reader = open();
  if (!reader) {
    // A signal while the file was opened (a FIFO waits for its writer) ends
    // the run before it began.
    if (EndSignal() != 0) {
      endedBeforeStart_ = true;
      return;
    }
    setupError_ = reader.Error();
    return;
  }
  replay_ = std::move(*reader);
  const ReplayHeader& header = replay_->header();
  // The run is the recorded one: its command tail and key repeat.
  options_.commandTail = header.tail;
  options_.repeatDelayMs = header.repeatDelayMs;
  options_.repeatPerSecond = header.repeatPerSecond;
  if (header.rate != host_.SampleRate() && !host_.AdoptSampleRate(header.rate))
    setupError_ = "replay " + options_.replay + " was recorded at " + std::to_string(header.rate) +
                  " samples a second, this host runs at " + std::to_string(host_.SampleRate());
}

const ReplayEvent* Session::Ahead(size_t i) {
  while (ahead_.size() <= i) {
    if (!ahead_.empty() && (ahead_.back().kind == ReplayEvent::Kind::kEnd ||
                            ahead_.back().kind == ReplayEvent::Kind::kCutShort))
      return nullptr;
    Parsed<ReplayEvent> e = replay_->Next();
    if (!e) {
      CheckEnd();  // a signal ended a wait for the file's data
      throw UsageError(e.Error());
    }
    ahead_.push_back(std::move(*e));
  }
  return &ahead_[i];
}

int Session::Run(Game* game) {
  if (endedBeforeStart_) return 0;
  if (!setupError_.empty()) {
    PrintError(setupError_);
    return 2;
  }
  running_ = game ? game : game_.get();
  bool opened = true;
  Noting([&] {
    std::string error;
    if (!host_.Open(error)) {
      PrintError(error);
      opened = false;
      return;
    }
    if (!options_.wav.empty())
      wav_ = std::make_unique<WavWriter>(options_.wav, rt_->queue().SampleRate());
    if (!options_.record.empty() || options_.recordInMemory) {
      ReplayHeader header;
      header.program = VX_VERSION;
      header.tail = options_.commandTail;
      header.repeatDelayMs = options_.repeatDelayMs;
      header.repeatPerSecond = options_.repeatPerSecond;
      header.rate = rt_->queue().SampleRate();
      if (cpu_.Any()) header.cpu = DescribeCpu(cpu_.config(), cpu_.seed());
      recorder_ = options_.recordInMemory ? std::make_unique<ReplayWriter>(header)
                                          : std::make_unique<ReplayWriter>(options_.record, header);
    }
    host_.Start();
    running_->Main();
  });
  if (!opened) return 1;
  if (Replaying() && !failed_ && !usageError_ && endReason_ == EndReason::kGoodbye) {
    // The game ended by itself: so did the recorded run, right here, and its
    // end line has the clock when it stopped. (A signal or a closed window
    // ends a replay as it ends a live run.)
    Noting([&] {
      const ReplayEvent* end = Ahead(0);
      if (end && end->kind == ReplayEvent::Kind::kCutShort && end->step == step_) {
        // Cut short right at the end: nothing more is known.
      } else if (!end || end->kind != ReplayEvent::Kind::kEnd || end->step != step_) {
        Diverged(*rt_);
      } else {
        host_.AdvanceTo(*rt_, end->clock);
      }
      replayDone_ = true;
    });
  }
  const bool written = FinishOutputs();
  if (!endText_.empty()) PrintError(endText_);
  if (options_.stats) PrintError(StatsLine(Figures()));
  // The goodbye screen's line stays behind in the terminal, as it did on
  // the PC's text screen.
  if (endReason_ == EndReason::kGoodbye && !failed_ && host_.EchoesGoodbyeLine() &&
      rt_->screen().Mode() == 0)
    std::printf("%s\n", rt_->screen().RowText(1).c_str());
  if (usageError_) return 2;
  return failed_ || !written ? 1 : 0;
}

void Session::Noting(const std::function<void()>& part) {
  try {
    part();
  } catch (const ProgramExit& end) {
    endReason_ = end.reason;
    endText_ = end.message;
    failed_ = end.reason == EndReason::kDisplayLost;
  } catch (const UsageError& e) {
    // A line of a recording that cannot be played, found as it came.
    usageError_ = true;
    endText_ = e.what();
  } catch (const std::exception& e) {
    failed_ = true;
    endText_ = e.what();
  }
}

bool Session::FinishOutputs() noexcept {
  if (finishing_.exchange(true)) return true;
  host_.Stop();
  bool ok = host_.OutputsWritten();
  if (recorder_) {
    try {
      recorder_->Finish(step_, rt_->queue().Now());
    } catch (const std::exception& e) {
      PrintError(e.what());
      ok = false;
    }
  }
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

void Session::EndNow(const std::string& message) noexcept {
  FinishOutputs();
  PrintError(message);
  if (options_.stats) {
    try {
      PrintError(StatsLine(Figures()));
    } catch (...) {
    }
  }
  _exit(1);
}

RunFigures Session::Figures() const {
  RunFigures figures = host_.Figures(*rt_);
  figures.play = cpu_.StatsText();
  return figures;
}

// A person's key also ends the computer's demo.
void Session::TypeLive(PcKey key, char ch, bool shifted) {
  if (ScriptTyping()) return;
  cpu_.PersonPressed();
  rt_->TypeKey(key, ch, shifted);
}

void Session::TypeLiveKeystroke(const std::string& keystroke) {
  if (ScriptTyping() || keystroke.empty()) return;
  cpu_.PersonPressed();
  rt_->TypeKeystroke(keystroke);
}

void Session::LiveLock(uint8_t bit, bool on) {
  if (ScriptTyping()) return;
  const uint8_t state = rt_->ShiftState();
  const uint8_t next = static_cast<uint8_t>(on ? state | bit : state & ~bit);
  if (next != state) rt_->SetShiftStateFromHost(next);
}

void Session::Record(const int16_t* samples, int n) noexcept {
  if (!wav_ || wavFailed_.load()) return;
  std::lock_guard<std::mutex> lock(wavMutex_);
  if (!wav_) return;
  try {
    wav_->Append(samples, static_cast<size_t>(n));
  } catch (const std::exception& e) {
    // The main thread ends the run with this at its next wait.
    wavError_ = e.what();
    wavFailed_.store(true);
  }
}

void Session::RecordSilence(int64_t n) noexcept {
  if (!wav_) return;
  static constexpr int16_t kZeros[1024] = {};
  while (n > 0) {
    const int part = static_cast<int>(std::min<int64_t>(n, std::size(kZeros)));
    Record(kZeros, part);
    n -= part;
  }
}

void Session::Paused(Runtime& rt, int64_t silence) {
  if (!recorder_) return;
  recorder_->Clock(step_, rt.queue().Now());
  recorder_->Pause(step_, silence);
}

void Session::CheckEnd() {
  if (wavFailed_.load()) throw std::runtime_error(wavError_);
  if (EndSignal() != 0) throw ProgramExit{EndReason::kSignal, ""};
}

void Session::Step(Runtime& rt, StepKind kind) {
  ++step_;
  if (replay_) {
    ApplyReplay(rt);
    return;
  }
  if (recorder_ && kind == StepKind::kWait) {
    int64_t now = 0;
    const int queued = rt.queue().Size(&now);
    recorder_->Clock(step_, now);
    if (now >= nextDigest_) {
      recorder_->Digest(step_, StateDigest(rt, RunningState(), queued, now));
      nextDigest_ = now + int64_t{kDigestSeconds} * rt.queue().SampleRate();
    }
  }
}

void Session::ApplyReplay(Runtime& rt) {
  while (const ReplayEvent* next = Ahead(0)) {
    const ReplayEvent& e = *next;
    if (e.step > step_) return;
    if (e.step < step_) Diverged(rt);
    switch (e.kind) {
      case ReplayEvent::Kind::kClock:
        if (e.clock < rt.queue().Now()) Diverged(rt);
        host_.AdvanceTo(rt, e.clock);
        break;
      case ReplayEvent::Kind::kKey:
        rt.keys().Push(e.key);
        break;
      case ReplayEvent::Kind::kShift:
        rt.SetShiftState(static_cast<uint8_t>(e.value));
        break;
      case ReplayEvent::Kind::kPause:
        // The recorded run was paused here: its silence, and no waiting.
        ReplaySilence(static_cast<int64_t>(e.value));
        break;
      case ReplayEvent::Kind::kDigest: {
        int64_t now = 0;
        const int queued = rt.queue().Size(&now);
        if (StateDigest(rt, RunningState(), queued, now) != e.value) Diverged(rt);
        break;
      }
      case ReplayEvent::Kind::kCutShort:
        // The recording run was killed: what it recorded is played, and the
        // run ends (or hands over) where its recording stops.
        PrintError("warning: replay " + replay_->name() +
                   " was not finished (its recording stopped at line " +
                   std::to_string(replay_->LineNumber()) + "); it is played to its last event");
        [[fallthrough]];
      case ReplayEvent::Kind::kEnd:
        // The recorded run ended here (the window closed, a signal, its
        // script used up): so does this one, once the clock is there.
        if (e.clock < rt.queue().Now()) Diverged(rt);
        host_.AdvanceTo(rt, e.clock);
        ahead_.pop_front();
        replayDone_ = true;
        if (host_.EndsWithScript()) throw ProgramExit{EndReason::kReplayDone, ""};
        return;  // a window hands over to the keyboard
    }
    ahead_.pop_front();
  }
}

void Session::ReplaySilence(int64_t samples) {
  // In parts, so that a signal ends a long one within a part's writing.
  const int64_t part = rt_->queue().SampleRate();
  for (; samples > 0; samples -= part) {
    CheckEnd();
    RecordSilence(std::min(samples, part));
  }
}

void Session::ReplayTime(Runtime& rt) {
  if (!Replaying()) return;
  // Between two steps the game sees no clock, so the recorded run's time
  // up to the next step passed within this wait: pass it here, with the
  // picture the wait left on the screen, as the display showed it then.
  // A live run notes its clock first at a step, so the look goes no
  // further than a step's keys could reach.
  for (size_t i = 0; i < kReplayLookAhead; ++i) {
    const ReplayEvent* e = Ahead(i);
    if (!e || e->step > step_ + 1 || e->kind == ReplayEvent::Kind::kCutShort) return;
    if (e->kind == ReplayEvent::Kind::kClock || e->kind == ReplayEvent::Kind::kEnd) {
      if (e->clock > rt.queue().Now()) host_.AdvanceTo(rt, e->clock);
      return;
    }
  }
}

void Session::Diverged(const Runtime& rt) const {
  char when[64];
  std::snprintf(when, sizeof when, "%.2f",
                static_cast<double>(rt.queue().Now()) / rt.queue().SampleRate());
  throw std::runtime_error("replay diverged at " + std::string(when) +
                           " s of game time (recorded by vexaroon " +
                           EscapeBytes(replay_->header().program) + ")");
}

void Session::CheckGameTime(const Runtime& rt) {
  const int64_t now = rt.queue().Now();
  if (See(rt.screen(), RunningState()) != CpuSight::kFight) {
    fightSince_.reset();
    return;
  }
  if (!fightSince_) fightSince_ = now;
  if (now - *fightSince_ > int64_t{options_.maxGameSeconds} * rt.queue().SampleRate())
    throw std::runtime_error("the fight went " + std::to_string(options_.maxGameSeconds) +
                             " s of game time without a knockout (--max-game-time)");
}

void Session::BeforeQueue(Runtime& rt) {
  Step(rt, StepKind::kQueueLook);
}

void Session::AfterQueue(Runtime& rt, int64_t now) {
  (void)rt;
  if (recorder_) recorder_->Clock(step_, now);
}

void Session::Typed(Runtime& rt, const std::string& keystroke) {
  (void)rt;
  if (recorder_) recorder_->Key(step_, keystroke);
}

void Session::ShiftSet(Runtime& rt, uint8_t value) {
  (void)rt;
  if (recorder_) recorder_->Shift(step_, value);
}

void Session::LookForKey(Runtime& rt) {
  CheckEnd();
  Step(rt, StepKind::kWait);
  host_.PollInput(rt);
  feeder_.OnLook(rt, rt.queue().Now());
  if (!replay_) CpuLook(cpu_, rt, RunningState());
  if (!replay_ && host_.EndsWithScript()) CheckGameTime(rt);
  host_.ShowForLook(rt);
  ReplayTime(rt);
  // The script is used up and the game looks for another key: a headless
  // run is over, unless the computer plays on. Sound still queued is not
  // part of it. --matches ends any run at the last winner's name.
  if (!replay_ && ((host_.EndsWithScript() && feeder_.Finished() && rt.keys().Size() == 0 &&
                    !cpu_.KeepsRunning()) ||
                   cpu_.MatchesDone()))
    throw ProgramExit{EndReason::kScriptUsedUp, ""};
}

void Session::LookToEmpty(Runtime& rt) {
  CheckEnd();
  Step(rt, StepKind::kWait);
  host_.PollInput(rt);
  host_.ShowForLook(rt);
  ReplayTime(rt);
}

void Session::WaitForSound(Runtime& rt, int atMost) {
  CheckEnd();
  Step(rt, StepKind::kWait);
  host_.WaitForSound(rt, atMost);
  ReplayTime(rt);
  CheckEnd();
}

void Session::Idle(Runtime& rt) {
  CheckEnd();
  Step(rt, StepKind::kWait);
  host_.Idle(rt);
  ReplayTime(rt);
  CheckEnd();
}

void Session::HoldPicture(Runtime& rt) {
  CheckEnd();
  Step(rt, StepKind::kWait);
  host_.HoldPicture(rt);
  ReplayTime(rt);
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
