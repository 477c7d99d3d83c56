#include "hosts/common/session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <string>

#include "hosts/common/process.h"
#include "platform/files.h"
#include "platform/png.h"

namespace vx {
namespace {

// A replay's keys are all in its recording: the computer has no seat in it.
CpuConfig SeatsFor(const Options& options) {
  CpuConfig seats = options.cpu;
  if (!options.replay.empty() || !options.replayText.empty()) seats.left = seats.right = false;
  return seats;
}

}  // namespace

Session::Session(const Options& options, SessionHost& host)
    : options_(options),
      host_(host),
      feeder_(options.script),
      cpu_(SeatsFor(options), CpuSeedFor(options.cpu), host.SampleRate()),
      live_(host),
      liveKeys_(live_, [this](const Runtime&) { return !(online_ && online_->NextLookAgain()); }),
      scriptKeys_(feeder_,
                  [this](const Runtime& rt) {
                    // A replay's script types once it has taken over (--take).
                    if (Replaying()) return false;
                    // A look run again after a correction takes in nothing new.
                    return !online_ || (!online_->NextLookAgain() &&
                                        online_->ScriptMayType(See(rt.screen(), RunningState())));
                  }),
      cpuKeys_(cpu_),
      seatKeys_(cpuKeys_, [this](const Runtime&) {
        return !online_ || !(online_->Lockstep() || online_->role() == NetRole::kWatch);
      }) {
  if (!options_.replay.empty() || !options_.replayText.empty()) OpenReplay();
  OpenOnline();
  if (online_) onlineKeys_ = std::make_unique<OnlineKeys>(*online_, *this);
  if (replay_) {
    // A replay has no seats (the computer's keys are in the recording), but
    // the tally counts its matches as the live run did, on the same state:
    // it looks before the recording, whose end line ends the replay.
    sources_.push_back(&cpuKeys_);
    sources_.push_back(replay_.get());
  }
  sources_.push_back(&liveKeys_);
  sources_.push_back(&scriptKeys_);
  if (onlineKeys_) sources_.push_back(onlineKeys_.get());
  if (!replay_) sources_.push_back(&seatKeys_);
  if (!options_.keyMap.empty() || online_) {
    // A script's keys are the host's keys of the same names, moved as the
    // player's are; online they go where the player's go.
    feeder_.SetTypist([this](Runtime& rt, PcKey key, char ch, bool shift) {
      if (const GameKey* g = options_.keyMap.Find(ScriptKeyHostName(key, ch))) {
        key = g->key;
        ch = g->ch;
      }
      if (!TypeOnline(key, ch, shift)) rt.TypeKey(key, ch, shift);
    });
  }
  rt_ = std::make_unique<Runtime>(*this, options_.commandTail, host_.SampleRate());
  keysShown_ = options_.showKeys;
  game_ = std::make_unique<Game>(rt_->screen(), *rt_);
  cpuKeys_.Watch(game_->state);
  host_.Attach(*this);
}

Session::~Session() {
  // Whatever happened, nothing on another thread may still use the runtime.
  host_.Stop();
}

void Session::OpenOnline() {
  if (options_.netRole == NetRole::kNone || !setupError_.empty()) return;
  if (options_.netRole == NetRole::kHost) {
    online_ = OnlinePlay::Host(options_.netAt, options_.viewers, netError_, options_.network);
  } else {
    PrintError(
        (options_.netRole == NetRole::kWatch ? "watching the game at " : "joining the game at ") +
        options_.netAt.Text());
    online_ = OnlinePlay::Join(options_.netAt, options_.netRole == NetRole::kWatch, netError_,
                               options_.network);
    netSignalled_ = !online_ && netError_.empty();
    if (online_) {
      // The game is the host's: its command tail and key repeat.
      const OnlineTerms& terms = online_->terms();
      if (online_->historyLooks() > 0)
        PrintError("the game is under way: catching up with its first " +
                   std::to_string(online_->historyLooks()) + " looks");
      options_.commandTail = terms.tail;
      options_.repeatDelayMs = terms.repeatDelayMs;
      options_.repeatPerSecond = terms.repeatPerSecond;
      if (terms.rate != host_.SampleRate() && !host_.AdoptSampleRate(terms.rate))
        netError_ = "the host's game runs at " + std::to_string(terms.rate) +
                    " samples a second, this one at " + std::to_string(host_.SampleRate());
    }
  }
  if (!online_) return;
  online_->SetRollback(options_.rollback);
  online_->SetPatience(options_.patienceMs);
  if (options_.inputDelay) online_->SetInputDelay(*options_.inputDelay);
  // A headless run is the same every time: no measured round trip decides
  // where its keys land.
  if (options_.netRole == NetRole::kHost && options_.headless && !options_.measuredDelay)
    online_->FixDelay(kHeadlessInputDelay);
  if (options_.netRole == NetRole::kHost && options_.headless) online_->WaitForViewers();
  // Should the two games differ, each side's recording shows how.
  if (options_.record.empty() && options_.netRole != NetRole::kWatch)
    options_.recordInMemory = true;
  OnlineHooks hooks;
  hooks.wait = [this] {
    CheckEnd();
    host_.PollInput(*rt_);
    host_.ShowForLook(*rt_);
  };
  hooks.say = [](const std::string& line) { PrintError(line); };
  hooks.note = [this](const std::string& text) { host_.Note(text); };
  hooks.badge = [this](const std::string& text) { host_.Badge(text); };
  hooks.paused = [this](int64_t samples) {
    Paused(*rt_, samples);
    RecordSilence(samples);
  };
  online_->SetHooks(std::move(hooks));
}

void Session::WaitForPlayer() {
  OnlineTerms terms{options_.commandTail, options_.repeatDelayMs, options_.repeatPerSecond,
                    rt_->queue().SampleRate()};
  waitingForPlayer_ = true;
  const bool joined = online_->WaitForPlayer(terms, [this] { return gaveUp_; });
  waitingForPlayer_ = false;
  // Esc gives up waiting, as closing the window does.
  if (!joined) throw ProgramExit{EndReason::kWindowClosed, ""};
}

bool Session::TypeOnline(PcKey key, char ch, bool shifted) {
  if (!online_) return false;
  if (waitingForPlayer_) {
    gaveUp_ = gaveUp_ || key == PcKey::kEsc;
    return true;
  }
  if (!online_->TakesKeys() && online_->role() != NetRole::kWatch) return false;
  const uint8_t state = rt_->ShiftState();
  if (key == PcKey::kNumLock || key == PcKey::kCapsLock)
    return online_->Local(
        "", static_cast<uint8_t>(state ^
                                 (key == PcKey::kNumLock ? shift::kNumLock : shift::kCapsLock)));
  const std::string keystroke =
      Keystroke(key, ch, static_cast<uint8_t>(state | (shifted ? shift::kLeftShift : 0)));
  return keystroke.empty() || online_->Local(keystroke);
}

bool Session::LocalKeyWaits() const {
  return online_ && online_->KeyWaiting();
}

void Session::OnlineRefresh(Runtime& rt) {
  if (online_ && !Replaying())
    host_.AdvanceTo(rt, rt.queue().Now() + rt.queue().SampleRate() / kRefreshRate);
}

void Session::WriteDesyncRecording() {
  if (!online_ || !online_->Desynced()) return;
  if (!options_.record.empty()) {
    PrintError("this side's game is in " + options_.record);
    return;
  }
  const std::string path = options_.netRole == NetRole::kHost ? "vexaroon-desync-host.vxr"
                                                              : "vexaroon-desync-joiner.vxr";
  try {
    OutputFile out(path, "replay ");
    const std::string text = RecordingText();
    if (std::fwrite(text.data(), 1, text.size(), out.stream()) != text.size())
      out.Fail("the disk is full");
    out.Commit();
    PrintError("this side's game is in " + path);
  } catch (const std::exception& e) {
    PrintError(e.what());
  }
}

Parsed<std::unique_ptr<ReplayReader>> Session::OpenReplayReader() const {
  return options_.replay.empty()
             ? ReplayReader::FromText(options_.replayText, options_.replayName)
             : ReplayReader::Open(options_.replay, [] { return EndSignal() != 0; });
}

void Session::OpenReplay() {
  const bool text = options_.replay.empty();
  auto open = [&] { return OpenReplayReader(); };
  // A file is read through once before the run, so that a line it cannot be
  // played with is refused before anything runs; a pipe is read once, as it
  // plays.
  struct stat info {};
  if (text || (stat(options_.replay.c_str(), &info) == 0 && S_ISREG(info.st_mode))) {
    Parsed<std::unique_ptr<ReplayReader>> check = open();
    std::string error = check ? "" : check.Error();
    while (error.empty()) {
      // A long file's reading ends on a signal as the run would.
      if (EndSignal() != 0) {
        endedBeforeStart_ = true;
        return;
      }
      Parsed<ReplayEvent> e = (*check)->Next();
      if (!e) {
        error = e.Error();
      } else if (e->kind == ReplayEvent::Kind::kEnd || e->kind == ReplayEvent::Kind::kCutShort) {
        replayLength_ = e->clock;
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
  replay_ = std::make_unique<ReplayPlayer>(std::move(*reader), *this, host_);
  const ReplayHeader& header = replay_->header();
  // The run is the recorded one: its command tail and key repeat.
  options_.commandTail = header.tail;
  options_.repeatDelayMs = header.repeatDelayMs;
  options_.repeatPerSecond = header.repeatPerSecond;
  if (header.rate != host_.SampleRate() && !host_.AdoptSampleRate(header.rate))
    setupError_ = "replay " + options_.replay + " was recorded at " + std::to_string(header.rate) +
                  " samples a second, this host runs at " + std::to_string(host_.SampleRate());
}

int Session::Run(Game* game) {
  if (endedBeforeStart_) return 0;
  if (!setupError_.empty()) {
    endText_ = setupError_;  // the page shows it
    PrintError(setupError_);
    return 2;
  }
  if (netSignalled_) return 0;
  if (!netError_.empty()) {
    PrintError(netError_);
    return 1;
  }
  running_ = game ? game : game_.get();
  cpuKeys_.Watch(running_->state);
  bool opened = true;
  Noting([&] {
    std::string error;
    if (!host_.Open(error)) {
      PrintError(error);
      opened = false;
      return;
    }
    const double rate = rt_->queue().SampleRate();
    // With --take, --from is where the script takes over a run recorded whole.
    if (options_.from && options_.take != Options::Take::kNone) {
      takeAt_ = std::llround(*options_.from * rate);
    } else if (options_.from && !host_.EndsWithScript()) {
      watchFrom_ = std::llround(*options_.from * rate);
    } else if (options_.from) {
      from_ = std::llround(*options_.from * rate);
    }
    if (options_.to) to_ = std::llround(*options_.to * rate);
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
      if (replay_) {
        // The run is the replay's until a takeover: its events are copied
        // from its recording, which must be read again for that.
        if (!replayLength_) throw UsageError("--record with --replay needs a file, not a pipe");
        const bool seats = options_.cpu.left || options_.cpu.right;
        header.cpu = seats ? DescribeCpu(options_.cpu, cpu_.seed()) : replay_->header().cpu;
      }
      recorder_ = options_.recordInMemory ? std::make_unique<ReplayWriter>(header)
                                          : std::make_unique<ReplayWriter>(options_.record, header);
    }
    if (online_ && online_->role() == NetRole::kHost) WaitForPlayer();
    host_.Start();
    if (online_ && online_->role() == NetRole::kWatch) host_.CatchUp(online_->liveClock());
    PlayGame();
  });
  if (!opened) return 1;
  HoldAfterGame();
  // The others hear at once that this side is gone; a game that ended by
  // itself ends at the same look over there.
  if (online_) {
    const bool gameEnded = endReason_ == EndReason::kGoodbye ||
                           (endReason_ == EndReason::kScriptUsedUp && online_->Finished());
    if (gameEnded && !failed_) Noting([&] { online_->CompareEnd(*rt_, RunningState()); });
    online_->Leave(gameEnded && !failed_);
  }
  const bool written = FinishOutputs();
  if (!endText_.empty()) PrintError(endText_);
  WriteDesyncRecording();
  if (options_.stats) PrintError(StatsLine(Figures()));
  // The goodbye screen's line stays behind in the terminal, as it did on
  // the PC's text screen.
  if (endReason_ == EndReason::kGoodbye && !failed_ && host_.EchoesGoodbyeLine() &&
      rt_->screen().Mode() == 0)
    std::printf("%s\n", rt_->screen().RowText(1).c_str());
  if (usageError_) return 2;
  return failed_ || !written ? 1 : 0;
}

namespace {

// Thrown by Session::Restore to unwind the game's stack to Session::PlayGame.
struct Rewind {};

}  // namespace

void Session::PlayGame() {
  for (;;) {
    try {
      if (!resumeFrom_) running_->Main();
      const Snapshot from = std::move(*resumeFrom_);
      resumeFrom_.reset();
      Apply(from, true, !rollingBack_);
      rollingBack_ = false;
      running_->ResumeAt(from.game.place.site);
    } catch (const Rewind&) {
    }
  }
}

void Session::Capture(Snapshot& out) const {
  if (!rt_->WaitsAtPlace()) throw std::logic_error("a snapshot is taken only at a place");
  rt_->Save(out.machine);
  out.game = RunningState();
  out.step = step_;
  out.script = feeder_.At();
  // Without seats too: the tally counts a replay's matches and ends a run
  // after --matches.
  out.cpu = cpu_;
  if (replay_) out.replay = replay_->At();
  out.nextDigest = nextDigest_;
  out.fightSince = fightSince_;
  out.scriptWaitsSince = scriptWaitsSince_;
  out.display = host_.DisplayTiming();
}

void Session::Apply(const Snapshot& snapshot, bool reenter, bool typists) {
  rt_->Restore(snapshot.machine, reenter);
  running_->state = snapshot.game;
  step_ = snapshot.step;
  nextDigest_ = snapshot.nextDigest;
  fightSince_ = snapshot.fightSince;
  scriptWaitsSince_ = snapshot.scriptWaitsSince;
  if (!typists) return;
  feeder_.MoveTo(snapshot.script);
  if (snapshot.cpu) cpu_ = *snapshot.cpu;
  if (replay_) replay_->MoveTo(snapshot.replay);
  host_.Restored(snapshot.display);
}

void Session::Restore(const Snapshot& snapshot) {
  if (inLookPlace_ && RunningState().place.site == Site::kFight &&
      snapshot.game.place.site == Site::kFight) {
    Apply(snapshot, false);
    return;
  }
  resumeFrom_ = snapshot;
  throw Rewind{};
}

void Session::JumpTo(int64_t target) {
  const int64_t now = rt_->queue().Now();
  auto after = std::upper_bound(
      seekSnapshots_.begin(), seekSnapshots_.end(), target,
      [](int64_t clock, const Snapshot& s) { return clock < s.machine.queue.now; });
  host_.CatchUp(target);
  if (after == seekSnapshots_.begin()) return;  // nothing kept before it
  const Snapshot& from = *std::prev(after);
  if (target >= now && from.machine.queue.now <= now) return;  // on from here
  Restore(from);
}

void Session::Place(bool look) {
  if (seeks_ && Replaying() && rt_->WaitsAtPlace()) {
    const int64_t now = rt_->queue().Now();
    if (seekEvery_ == 0) seekEvery_ = int64_t{kSeekEverySeconds} * rt_->queue().SampleRate();
    if (seekSnapshots_.empty() || now >= seekSnapshots_.back().machine.queue.now + seekEvery_) {
      if (seekSnapshots_.size() == kSeekSnapshots) {
        for (size_t i = 1; 2 * i < seekSnapshots_.size(); ++i)
          seekSnapshots_[i] = std::move(seekSnapshots_[2 * i]);
        seekSnapshots_.resize((seekSnapshots_.size() + 1) / 2);
        seekEvery_ *= 2;
      }
      if (seekSnapshots_.empty() || now >= seekSnapshots_.back().machine.queue.now + seekEvery_) {
        seekSnapshots_.emplace_back();
        Capture(seekSnapshots_.back());
        seekSnapshots_.back().machine.screen.pixels_.Pack();  // kept for long
      }
    }
  }
  if (!onPlace || !rt_->WaitsAtPlace()) return;
  inLookPlace_ = look;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{inLookPlace_};
  onPlace(*this, look);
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
      if (replay_) CopyReplayed();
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
  figures.gameSeconds = static_cast<double>(rt_->queue().Now()) / rt_->queue().SampleRate();
  figures.play = cpu_.StatsText();
  if (online_) figures.play += (figures.play.empty() ? "" : ", ") + online_->StatsText();
  return figures;
}

// A person's key also ends the computer's demo.
void Session::TypeLive(PcKey key, char ch, bool shifted) {
  if (TypeOnline(key, ch, shifted) || ScriptTyping()) return;
  cpu_.PersonPressed();
  rt_->TypeKey(key, ch, shifted);
}

void Session::TypeLiveKeystroke(const std::string& keystroke) {
  if (keystroke.empty()) return;
  if (waitingForPlayer_) {
    // A keyboard's Esc is the keystroke ESC (27): it gives up the wait.
    gaveUp_ = gaveUp_ || keystroke == "\x1b";
    return;
  }
  if (online_ && online_->Local(keystroke)) return;
  if (ScriptTyping()) return;
  cpu_.PersonPressed();
  rt_->TypeKeystroke(keystroke);
}

void Session::LiveLock(uint8_t bit, bool on) {
  if (ScriptTyping() && !online_) return;
  const uint8_t state = rt_->ShiftState();
  const uint8_t next = static_cast<uint8_t>(on ? state | bit : state & ~bit);
  if (next == state || (online_ && (waitingForPlayer_ || online_->Local("", next)))) return;
  rt_->SetShiftStateFromHost(next);
}

void Session::Record(const int16_t* samples, int n) noexcept {
  // The clock side has moved the clock past these samples already.
  RecordAt(samples, n, rt_->queue().Now() - n);
}

void Session::RecordAt(const int16_t* samples, int64_t n, int64_t at) noexcept {
  const int64_t skip = std::clamp<int64_t>(from_ - at, 0, n);
  const int64_t end = to_ ? std::clamp<int64_t>(*to_ - at, skip, n) : n;
  if (end > skip) AppendWav(samples + skip, end - skip);
}

void Session::AppendWav(const int16_t* samples, int64_t n) noexcept {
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
  // All of it at the clock where it stands.
  const int64_t now = rt_->queue().Now();
  if (now < from_ || (to_ && now >= *to_)) return;
  static constexpr int16_t kZeros[1024] = {};
  while (n > 0) {
    const int part = static_cast<int>(std::min<int64_t>(n, std::size(kZeros)));
    AppendWav(kZeros, part);
    n -= part;
  }
}

void Session::Paused(Runtime& rt, int64_t silence) {
  if (!recorder_ || Replaying()) return;
  NoteClock(rt.queue().Now());
  recorder_->Pause(step_, silence);
}

void Session::CheckEnd() {
  if (wavFailed_.load()) throw std::runtime_error(wavError_);
  if (EndSignal() != 0) throw ProgramExit{EndReason::kSignal, ""};
}

void Session::Step(Runtime& rt, Look look) {
  ++step_;
  if (recorder_ && !Replaying() && look != Look::kQueue) NoteStep(rt);
  for (KeySource* source : sources_) source->Type(rt, step_, look);
}

void Session::NoteStep(Runtime& rt) {
  // The clock matters where the game looks at the queue (AfterQueue) and
  // where a key comes (Typed); and for the playback to show a new picture
  // when the live run did, it is noted at a wait after drawing, once a
  // refresh at most (pictures drawn over within a refresh show at its
  // start). Between those the time of the steps is not noted: the playback
  // lets it pass all at once before the next step that has it.
  const uint64_t changes = rt.screen().Changes();
  const bool drawn = changes != steppedChanges_;
  steppedChanges_ = changes;
  const int64_t now = rt.queue().Now();
  if (now >= nextDigest_) {
    int64_t at = 0;
    const uint64_t digest = DigestNow(rt, &at);
    NoteClock(at);
    recorder_->Digest(step_, digest);
    nextDigest_ = at + int64_t{kDigestSeconds} * rt.queue().SampleRate();
  } else if (drawn && now - recorder_->LastClock() >= rt.queue().SampleRate() / kRefreshRate) {
    NoteClock(now);
  }
}

void OnlineKeys::Type(Runtime& rt, uint64_t step, Look look) {
  (void)step;
  if (look == Look::kEmptying) online_.Discarded();
  if (look != Look::kKey) return;
  back_ = online_.Look(rt, session_.RunningState(), guess_);
  if (back_ != 0) return;
  // A viewer has played all its host sent before leaving.
  if (online_.StreamOver()) throw ProgramExit{EndReason::kReplayDone, ""};
}

void Session::NoteClock(int64_t now) {
  recorder_->Clock(step_, now);
  clockStep_ = step_;
}

uint64_t Session::DigestNow(Runtime& rt, int64_t* now) {
  if (Replaying() && replay_->header().version == 1) {
    const int queued = rt.queue().Size(now);
    return StateDigest(rt, RunningState(), queued, *now);
  }
  // The queue and its clock are saved together: in a window the sound
  // device moves them on meanwhile.
  rt.Save(digested_);
  *now = digested_.queue.now;
  if (replay_ && replay_->header().version == 2) return MachineDigestV2(digested_, RunningState());
  return MachineDigest(digested_, RunningState());
}

void Session::ReplayTime(Runtime& rt) {
  if (replay_) replay_->PassTime(rt, step_);
}

void Session::CheckGameTime(const Runtime& rt) {
  const int64_t now = rt.queue().Now();
  if (see_(rt.screen(), RunningState()) != CpuSight::kFight) {
    fightSince_.reset();
    return;
  }
  if (!fightSince_) fightSince_ = now;
  if (now - *fightSince_ > int64_t{options_.maxGameSeconds} * rt.queue().SampleRate())
    throw std::runtime_error("the fight went " + std::to_string(options_.maxGameSeconds) +
                             " s of game time without a knockout (--max-game-time)");
}

void Session::CheckOnlineWait(const Runtime& rt) {
  if (!online_ || !online_->ScriptWaits(see_(rt.screen(), RunningState()))) {
    scriptWaitsSince_.reset();
    return;
  }
  const int64_t now = rt.queue().Now();
  if (!scriptWaitsSince_) scriptWaitsSince_ = now;
  if (now - *scriptWaitsSince_ > int64_t{options_.maxGameSeconds} * rt.queue().SampleRate())
    throw std::runtime_error("the game went " + std::to_string(options_.maxGameSeconds) +
                             " s of game time with this side's key script waiting for the other "
                             "side (--max-game-time)");
}

void Session::BeforeQueue(Runtime& rt) {
  Step(rt, Look::kQueue);
}

// While a replay plays, --record gets nothing: its events are copied from
// the recording at a takeover or at the end (CopyReplayed).
void Session::AfterQueue(Runtime& rt, int64_t now) {
  (void)rt;
  if (recorder_ && !Replaying()) NoteClock(now);
}

void Session::Typed(Runtime& rt, const std::string& keystroke) {
  KeyReached(keystroke);
  if (!recorder_ || Replaying()) return;
  if (clockStep_ != step_) NoteClock(rt.queue().Now());
  recorder_->Key(step_, keystroke);
}

void Session::ShiftSet(Runtime& rt, uint8_t value) {
  if (!recorder_ || Replaying()) return;
  if (clockStep_ != step_) NoteClock(rt.queue().Now());
  recorder_->Shift(step_, value);
}

void Session::LookForKey(Runtime& rt) {
  Place(true);
  CheckEnd();
  for (;;) {
    const bool guess = GuessesAt(rt);
    if (guess) KeepLook();
    if (onlineKeys_) onlineKeys_->Guess(guess);
    Step(rt, Look::kKey);
    const uint32_t back = onlineKeys_ ? onlineKeys_->TakeBack() : 0;
    if (back == 0) break;
    RollBack(back, guess);
  }
  if (online_) host_.HoldBack(online_->HoldMs());
  // Online the seats are the players', and the tally counts the wins alone.
  if (online_ && (online_->Lockstep() || online_->role() == NetRole::kWatch))
    cpu_.Tally(RunningState());
  if (recorder_ && !kept_.empty()) {
    // The recording's lines up to the first look not agreed are final.
    const uint32_t open = online_->Settled() + 1;
    const KeptLook& k = kept_[open % kept_.size()];
    recorder_->Keep(k.look == open && open < online_->NextLook() ? k.mark : recorder_->Here());
  }
  if (!Replaying() && host_.EndsWithScript()) {
    CheckGameTime(rt);
    CheckOnlineWait(rt);
  }
  if (!RunsAgain()) {
    if (correcting_) EndCorrection(rt);
    host_.ShowForLook(rt);
    ReplayTime(rt);
  }
  // The script is used up and the game looks for another key: a headless
  // run is over, unless the computer or the other player plays on. Sound
  // still queued is not part of it. --matches ends any run at the last
  // winner's name.
  // Online, a script that can type nothing more in this game (OnlinePlay::
  // ScriptHeld) is as used up.
  const bool scriptDone =
      host_.EndsWithScript() && rt.keys().Size() == 0 && !cpu_.KeepsRunning() &&
      (feeder_.Finished() || (online_ && online_->ScriptHeld(see_(rt.screen(), RunningState()))));
  // Online, a headless run ends at the same look on both sides: the first
  // where both sides' scripts are used up.
  // A viewer ends with its host's stream.
  bool over = scriptDone && !(online_ && online_->role() == NetRole::kWatch);
  if (over && online_) {
    online_->ScriptDone();
    over = online_->Finished();
  }
  if (!Replaying() && (over || cpu_.MatchesDone())) throw ProgramExit{EndReason::kScriptUsedUp, ""};
}

bool Session::GuessesAt(const Runtime& rt) const {
  return online_ && online_->RollsBack() && rt.WaitsAtPlace() &&
         RunningState().place.site == Site::kFight;
}

void Session::KeepLook() {
  // The looks not yet agreed are at most a window and the look at hand;
  // the rest is room for the keys on their way while a correction runs.
  if (kept_.empty()) kept_.resize(static_cast<size_t>(options_.rollback) + 4);
  const uint32_t look = online_->NextLook();
  KeptLook& k = kept_[look % kept_.size()];
  k.look = look;
  Capture(k.snapshot);
  k.moment = online_->Now();
  if (recorder_) k.mark = recorder_->Here();
  k.steppedChanges = steppedChanges_;
  k.clockStep = clockStep_;
  k.tally = cpu_.tally();
}

void Session::RollBack(uint32_t look, bool inPlace) {
  const KeptLook* k = kept_.empty() ? nullptr : &kept_[look % kept_.size()];
  if (!k || k->look != look)
    throw std::runtime_error("a correction reached back beyond the looks kept (look " +
                             std::to_string(look) + ")");
  if (!correcting_) {
    correcting_ = true;
    correctedFrom_ = rt_->queue().Now();
    correctionCpuMs_ = ThreadCpuMs();
    SoundQueue::Data live;
    rt_->queue().Save(live);
    liveSpeaker_ = live.speaker;
  }
  online_->Restore(k->moment);
  if (recorder_) recorder_->Back(k->mark);
  steppedChanges_ = k->steppedChanges;
  clockStep_ = k->clockStep;
  cpu_.SetTally(k->tally);
  if (inPlace) {
    // At a look of the fight, as the snapshot is: the stack is the same.
    Apply(k->snapshot, false, false);
    return;
  }
  resumeFrom_ = k->snapshot;
  rollingBack_ = true;
  throw Rewind{};
}

void Session::PassAgain(Runtime& rt, int64_t samples) {
  if (samples > 0) rt.queue().Advance(static_cast<int>(samples), nullptr);
}

void Session::EndCorrection(Runtime& rt) {
  correcting_ = false;
  // The speaker sounds on as it sounded: the corrected queue plays from here.
  SoundQueue::Data now;
  rt.queue().Save(now);
  now.speaker = *liveSpeaker_;
  rt.queue().Restore(now);
  host_.Corrected(rt, rt.queue().Now() - correctedFrom_);
  online_->CorrectionCost(ThreadCpuMs() - correctionCpuMs_);
}

void Session::LookToEmpty(Runtime& rt) {
  CheckEnd();
  Step(rt, Look::kEmptying);
  if (RunsAgain()) return;
  host_.ShowForLook(rt);
  ReplayTime(rt);
}

void Session::WaitForSound(Runtime& rt, int atMost) {
  Place(false);
  CheckEnd();
  Step(rt, Look::kWait);
  if (RunsAgain()) return PassAgain(rt, rt.queue().SamplesUntilAtMost(atMost));
  host_.WaitForSound(rt, atMost);
  ReplayTime(rt);
  CheckEnd();
}

void Session::Idle(Runtime& rt) {
  CheckEnd();
  Step(rt, Look::kWait);
  if (RunsAgain()) return PassAgain(rt, rt.queue().SampleRate() / kRefreshRate);
  host_.Idle(rt);
  OnlineRefresh(rt);
  ReplayTime(rt);
  CheckEnd();
}

void Session::HoldPicture(Runtime& rt) {
  CheckEnd();
  Step(rt, Look::kWait);
  if (RunsAgain()) return PassAgain(rt, rt.queue().SampleRate() / kRefreshRate);
  host_.HoldPicture(rt);
  OnlineRefresh(rt);
  ReplayTime(rt);
  CheckEnd();
}

void Session::HoldAfterGame() {
  while (Replaying() && !failed_ && !usageError_ && endReason_ == EndReason::kGoodbye) {
    // The game ended by itself: so did the recorded run, right here, and its
    // end line has the clock when it stopped. (A signal or a closed window
    // ends a replay as it ends a live run.)
    Noting([&] { replay_->RunEnded(*rt_, step_); });
    if (failed_ || usageError_ || host_.EndsWithScript()) break;
    // Watched, it holds there; a jump back plays on from its snapshot, and
    // the game may end by itself again.
    bool resumed = false;
    Noting([&] {
      try {
        HoldAtEnd(HeldEnd::kCloses);
      } catch (const Rewind&) {
        resumed = true;
      }
      if (resumed) PlayGame();
    });
    if (!resumed) break;
  }
  if (replay_) replay_->Stop();
}

void Session::HoldAtEnd(HeldEnd how) {
  heldEnd_ = how;
  struct Reset {
    HeldEnd& held;
    ~Reset() { held = HeldEnd::kNone; }
  } reset{heldEnd_};
  while (Replaying()) {
    CheckEnd();
    host_.StandAtEnd(*rt_);
  }
}

void Session::TakeOver() {
  if (!Replaying()) return;
  replay_->Stop();
  if (recorder_) {
    CopyReplayed();
    // The recording goes on as a live run's: a digest and the clock at the
    // next step.
    nextDigest_ = 0;
    clockStep_ = ~uint64_t{0};
  }
  if (options_.cpu.left || options_.cpu.right) cpu_.Seat(options_.cpu, rt_->queue().SampleRate());
}

void Session::AdvanceReplay(Runtime& rt, int64_t clock) {
  if (takeAt_ && clock > *takeAt_) {
    if (*takeAt_ > rt.queue().Now()) host_.AdvanceTo(rt, *takeAt_);
    TakeOver();
    return;
  }
  host_.AdvanceTo(rt, clock);
}

bool Session::TakeOverAtEnd() {
  if (!takeAt_) return false;
  TakeOver();
  return true;
}

void Session::CopyReplayed() {
  if (copied_) return;
  copied_ = true;
  Parsed<std::unique_ptr<ReplayReader>> reader = OpenReplayReader();
  if (!reader) throw std::runtime_error(reader.Error());
  // A digest of another version is of other things: the next digest of
  // this run's own comes after the takeover.
  const bool digests = replay_->header().version == kReplayVersion;
  for (uint64_t i = 0; i < replay_->Applied(); ++i) {
    Parsed<ReplayEvent> read = (*reader)->Next();
    if (!read) throw std::runtime_error(read.Error());
    const ReplayEvent& e = *read;
    switch (e.kind) {
      case ReplayEvent::Kind::kClock:
        recorder_->Clock(e.step, e.clock);
        break;
      case ReplayEvent::Kind::kKey:
        recorder_->Key(e.step, e.key);
        break;
      case ReplayEvent::Kind::kShift:
        recorder_->Shift(e.step, static_cast<uint8_t>(e.value));
        break;
      case ReplayEvent::Kind::kDigest:
        if (digests) recorder_->Digest(e.step, e.value);
        break;
      case ReplayEvent::Kind::kPause:
        recorder_->Pause(e.step, static_cast<int64_t>(e.value));
        break;
      case ReplayEvent::Kind::kEnd:
      case ReplayEvent::Kind::kCutShort:
        // The clock where the recorded run stopped: this one goes on.
        recorder_->Clock(e.step, e.clock);
        break;
    }
  }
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
