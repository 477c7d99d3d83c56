// One run of the game, in whichever host: the options, the runtime and the
// game, the typed input (a key script), the outputs (screenshot, WAV), the
// figures of --stats and the exit code. Every way a run can end arrives here
// and is finished here the same way:
//
//   the goodbye screen's key        0
//   a headless script used up       0
//   the window closed or destroyed  0
//   SIGINT, SIGTERM, SIGHUP         0
//   a run-time error                1  (one line "vexaroon: ...")
//   a recording that cannot be written, a lost display  1
//   headless: a fight over --max-game-time             1
//
// On each, the clock stops, the WAV is completed, the screenshot is written
// of the screen as it stands, --stats is printed, then the exit code is
// returned. A host only presents, takes in input and lets time pass
// (`SessionHost`); the session stands between it and the runtime, so every
// look for a key and every wait goes through one place.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cpu/cpu_look.h"
#include "cpu/cpu_player.h"
#include "game/game.h"
#include "hosts/common/input_display.h"
#include "hosts/common/options.h"
#include "hosts/common/replay.h"
#include "hosts/common/replay_controls.h"
#include "hosts/common/replay_player.h"
#include "hosts/common/snapshot.h"
#include "hosts/common/stats.h"
#include "hosts/net/online.h"
#include "platform/errors.h"
#include "platform/key_source.h"
#include "platform/keyscript.h"
#include "platform/runtime.h"
#include "platform/sound.h"

namespace vx {

class Session;

// What a host does for a session: the display, the input devices and the
// clock. The session calls these; the runtime never sees the host directly.
class SessionHost {
 public:
  virtual ~SessionHost() = default;

  // The sample rate of the clock (the sound device's, or 48 kHz).
  virtual int SampleRate() const = 0;
  // A replay recorded at another rate: whether the host can run at it
  // (virtual time can; a sound device is what it is).
  virtual bool AdoptSampleRate(int rate) {
    (void)rate;
    return false;
  }
  // Opens what the host needs (a window). False with `error` set when it
  // cannot; the run then ends with code 1.
  virtual bool Open(std::string& error) {
    (void)error;
    return true;
  }
  // The session this host serves, told once its runtime exists.
  virtual void Attach(Session& session) = 0;
  // Starts the clock over the session's queue.
  virtual void Start() = 0;
  // Stops the clock: from here on nothing advances the queue or records.
  // Idempotent, and safe to call from a failing display's error hook.
  virtual void Stop() noexcept = 0;
  // Whether a run whose key script is used up ends (headless) or hands over
  // to the keyboard (a window, the page).
  virtual bool EndsWithScript() const { return false; }
  // Whether the goodbye line is echoed on stdout at the end, as it stayed
  // on the PC's text screen after the program (the window does).
  virtual bool EchoesGoodbyeLine() const { return false; }
  // After Stop: whether the outputs the host writes itself (a video) were
  // written; a failure has been printed.
  virtual bool OutputsWritten() const { return true; }
  // The figures for --stats.
  virtual RunFigures Figures(const Runtime& rt) const = 0;

  // --- the waits, as the runtime hands them on (see `RuntimeDriver`) ---
  // Take in the input that has arrived: devices, a window's events. Called
  // at the looks for a key and the emptying of the keyboard (`LiveKeys`).
  virtual void PollInput(Runtime& rt) = 0;
  // The game is about to read a key: present the screen if it is due.
  virtual void ShowForLook(Runtime& rt) = 0;
  virtual void WaitForSound(Runtime& rt, int atMost) = 0;
  virtual void Idle(Runtime& rt) = 0;
  virtual void HoldPicture(Runtime& rt) = 0;
  // A replay moves the clock on to `clock` (never back): let that much
  // time pass, showing the screen meanwhile as the waits do.
  virtual void AdvanceTo(Runtime& rt, int64_t clock) = 0;

  // --- snapshots ---
  // The display's timing, where it is part of the run (virtual time).
  virtual PacerTiming DisplayTiming() const { return {}; }
  // A snapshot was restored: the display's timing as it held it; a host on
  // the wall clock shows the restored screen afresh instead.
  virtual void Restored(const PacerTiming& timing) { (void)timing; }
  // A correction online put the game back some looks and ran them again
  // unseen and unheard: the screen is the corrected game's, to be shown at
  // the next refresh, and its clock stands `shift` samples from where the
  // game had it (the sound keeps its pace from there).
  virtual void Corrected(Runtime& rt, int64_t shift) {
    (void)rt;
    (void)shift;
  }
  // Online time sync: this side runs ahead of the other, and waits `ms`
  // more on the wall clock before the next look (the game's clock is not
  // touched): the window's paced clock goes that much later, the headless
  // runner sleeps it.
  virtual void HoldBack(double ms) { (void)ms; }
  // A note on the run's state for the player (the window's title; empty:
  // none), such as "waiting for the other player".
  virtual void Note(const std::string& text) { (void)text; }
  // A word beside the game's picture, never in it (the window's border, as
  // its "Paused"; empty: none): a pause online's "paused by NAME".
  virtual void Badge(const std::string& text) { (void)text; }
  // A viewer joining a game under way: the game is at `clock` live, and
  // the time before it passes as fast as it goes (virtual time always does).
  virtual void CatchUp(int64_t clock) { (void)clock; }
  // A watched replay held at its end (Session::HoldAtEnd): one pass of
  // standing there as a paused replay stands, the picture shown and the
  // replay's keys taken in (a jump back unwinds from here), asleep until
  // the next event.
  virtual void StandAtEnd(Runtime& rt) { (void)rt; }
};

// The players' devices as a source of keys: at a look for a key and at the
// emptying of the keyboard the host takes in what has arrived, which types
// through Session::TypeLive. (Within its waits a host takes in input too.)
class LiveKeys final : public KeySource {
 public:
  explicit LiveKeys(SessionHost& host) : host_(host) {}
  void Type(Runtime& rt, uint64_t step, Look look) override {
    (void)step;
    if (look == Look::kKey || look == Look::kEmptying) host_.PollInput(rt);
  }

 private:
  SessionHost& host_;
};

// An online game as a source of keys (hosts/net/online.h): at a look for a
// key, both sides' keys of that look; at the emptying of the keyboard, the
// keys still on their way are marked to be dropped when they arrive. At a
// look the game may play with a guess (Guess), the look may instead find a
// correction due (TakeBack: the look to go back to, or 0).
class OnlineKeys final : public KeySource {
 public:
  OnlineKeys(OnlinePlay& online, const Session& session) : online_(online), session_(session) {}
  void Type(Runtime& rt, uint64_t step, Look look) override;
  void Guess(bool guess) { guess_ = guess; }
  uint32_t TakeBack() { return std::exchange(back_, 0); }

 private:
  OnlinePlay& online_;
  const Session& session_;
  bool guess_ = false;
  uint32_t back_ = 0;
};

class Session final : public RuntimeDriver {
 public:
  Session(const Options& options, SessionHost& host);
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs the game (or `game`, a game over this runtime with services of its
  // own, for tests) to its end and finishes the run; the exit code.
  int Run(Game* game = nullptr);

  const Options& options() const { return options_; }
  Runtime& runtime() { return *rt_; }
  const Runtime& runtime() const { return *rt_; }
  Game& game() { return *game_; }
  // Online play, when this run is a side of a game online.
  const OnlinePlay* online() const { return online_.get(); }
  bool failed() const { return failed_; }
  // The line of the end: the failure's message, or the goodbye line.
  const std::string& endText() const { return endText_; }
  // A recording kept in memory (Options::recordInMemory): the text so far,
  // complete once the run has ended. A replay not taken over is its own
  // recording.
  std::string RecordingText() const {
    if (!recorder_) return "";
    if (replay_ && !copied_ && !options_.replayText.empty()) return options_.replayText;
    return recorder_->Text(step_, rt_->queue().Now());
  }

  // --- for hosts ---
  // A player's key, typed into the keyboard unless a key script is still
  // typing (then it is dropped: the script's keys are what the run is).
  void TypeLive(PcKey key, char ch = 0, bool shifted = false);
  // The same for a keystroke the host made itself (repeats, controllers).
  void TypeLiveKeystroke(const std::string& keystroke);
  // A lock key's state as the player's keyboard has it (`bit` is
  // shift::kNumLock or shift::kCapsLock). For Num Lock the host calls this
  // after a press of the key, where it knows the keyboard's state then: the
  // game's follows the keyboard's, so a player who turns the light on (as
  // the instructions ask) gets the keypad's digits. Where the host cannot
  // tell, it types PcKey::kNumLock, which toggles the game's.
  void LiveLock(uint8_t bit, bool on);
  // The computer's seats (--cpu): they look at every look for a key.
  CpuSeats& cpu() { return cpu_; }
  // A key script or a replay has keys left to type (a player's are dropped).
  // (Not while the host waits for a player: nothing types then, and Esc
  // gives the wait up.)
  bool ScriptTyping() const { return (!feeder_.Finished() && !waitingForPlayer_) || Replaying(); }
  // Only the players' keys can come: no script, replay or computer seat
  // types (a still loop may then sleep until input, hosts/common/still_loop.h).
  bool OnlyPlayersType() const { return !ScriptTyping() && !cpu_.Any(); }
  // A replay drives the clock and the input: the host lets no time pass of
  // its own accord but in the sound waits.
  bool Replaying() const { return replay_ && replay_->Playing(); }
  // The session moves the clock on: a replay's recorded clock, or online
  // play's clock, which every wait moves on by a rule both machines share
  // (hosts/net/online.h). The host then lets no time pass of its own
  // accord but in the sound waits and AdvanceTo, and no pause halts it.
  bool DrivesClock() const { return Replaying() || online_ != nullptr; }
  // Online, this side's player typed a key since the last look: a host
  // pacing the clock ends its wait now instead of at the refresh, so the key
  // shows as soon as offline (the game's time passes the same).
  bool LocalKeyWaits() const;

  // Game time at which the script's next key falls due after a <wait>.
  std::optional<int64_t> NextScriptDue() const { return feeder_.NextDue(); }
  // The clock side played `n` samples: records them (the WAV gets the
  // speaker at its full level, whatever the device's volume). Called on the
  // clock's own thread.
  void Record(const int16_t* samples, int n) noexcept;
  bool Recording() const { return wav_ != nullptr; }
  // `n` samples of silence into the WAV (a pause; the clock stands still).
  void RecordSilence(int64_t n) noexcept;
  // The stretch of game time the outputs cover (--from, --to), in samples:
  // from StretchFrom() on, and the run ends when the clock reaches
  // StretchTo().
  int64_t StretchFrom() const { return from_; }
  std::optional<int64_t> StretchTo() const { return to_; }
  // The player paused the machine (the PC's Pause key) with the clock
  // standing where it stands now, for `silence` samples of real time: a
  // recording notes it, so that its playback gives the same WAV. Called
  // while the clock is still halted.
  void Paused(Runtime& rt, int64_t silence);
  // The state of the game that runs (Run's), for digests and the seats.
  const GameState& RunningState() const { return running_ ? running_->state : game_->state; }
  // The digest a recording holds at this step (of the replay's version),
  // and the clock it was taken at.
  uint64_t DigestNow(Runtime& rt, int64_t* now);
  // Ends the run from a wait when a signal came or a recording failed.
  void CheckEnd();
  // Online, from a wait that lets time pass on the wall clock: the network
  // is taken in meanwhile (OnlinePlay::KeepInTouch).
  void KeepInTouch() {
    if (online_ && !Replaying()) online_->KeepInTouch();
  }
  // Online, the player's Pause key: asks the other side for a pause, or
  // ends the one that stands (OnlinePlay::AskPause).
  void AskPause() {
    if (online_ && !Replaying()) online_->AskPause();
  }
  // Ends the run at once from where unwinding is impossible (a display's
  // I/O error hook, inside its library): stops the clock, finishes the
  // outputs, prints `message` and exits the process with code 1.
  [[noreturn]] void EndNow(const std::string& message) noexcept;

  // --- snapshots (hosts/common/snapshot.h) ---
  // Called at every place of the game where a snapshot can be taken (a look
  // or a sound wait the game marks), before anything of that wait is done;
  // `look` tells a look for a key from a sound wait.
  std::function<void(Session&, bool look)> onPlace;
  // Whether the game waits at such a place now.
  bool AtPlace() const { return rt_->WaitsAtPlace(); }
  // The run as it stands; only at a place (from onPlace, or a host's wait
  // inside one). Changes nothing.
  void Capture(Snapshot& out) const;
  // Goes on from `snapshot`. From onPlace at a look of the fight loop, to a
  // snapshot of one, the machine is put back in place and the look goes on
  // (the stack is the same); anywhere else the game's stack is unwound and
  // its routines entered again at the snapshot's place.
  void Restore(const Snapshot& snapshot);
  // Before Run: the run starts from `snapshot` instead of the beginning.
  void StartFrom(const Snapshot& snapshot) { resumeFrom_ = snapshot; }

  // --- seeking in a replay ---
  // Keeps a snapshot of the replayed run every kSeekEverySeconds of game
  // time (at the first place after), for JumpTo; at most kSeekSnapshots
  // (some 20 MB: a snapshot is mostly its screen), so in a long replay every
  // other one goes and the time between them doubles.
  static constexpr int kSeekEverySeconds = 2;
  static constexpr size_t kSeekSnapshots = 64;
  void KeepSeekSnapshots() { seeks_ = true; }
  // Goes to the clock `target`: from the latest snapshot at or before it
  // (unless the run is already between that one and the target), the run
  // goes on unheard and unseen as fast as it goes (SessionHost::CatchUp)
  // until the clock gets there. Unwinds the game's stack when it restores.
  void JumpTo(int64_t target);
  // The replay's length in game time, where the recording is a file read
  // through before the run.
  std::optional<int64_t> ReplayLength() const { return replayLength_; }

  // --- the keys shown beside the picture (hosts/common/input_display.h) ---
  // On from --show-keys; a host's key turns it on and off.
  void ShowKeys(bool on) { keysShown_ = on; }
  bool KeysShown() const { return keysShown_; }
  // The display's line now ("" while it is off), and when it changes next
  // by itself (a lit key going out).
  std::string KeysLine() const { return keysShown_ ? shownKeys_.Line(rt_->queue().Now()) : ""; }
  std::optional<int64_t> KeysChangeAt() const {
    return keysShown_ ? shownKeys_.NextChange(rt_->queue().Now()) : std::nullopt;
  }
  // A replay's keystroke reached the game's keyboard (a live one comes
  // through Typed).
  void KeyReached(const std::string& keystroke) {
    shownKeys_.Typed(keystroke, rt_->queue().Now(), rt_->queue().SampleRate());
  }

  // --- a replay's end, and the keyboard taking over ---
  // A watched replay got to its end: it stands there, paused on its last
  // picture, until the player jumps back (which unwinds the game's stack)
  // or takes over (TakeOver); a closed window or a signal ends the run.
  void HoldAtEnd(HeldEnd how);
  HeldEnd HoldsAtEnd() const { return heldEnd_; }
  // The replay ends where it stands, and the keyboard (a key script, a
  // person) plays on, the computer on the seats --cpu names; --record gets
  // the run so far (the recording's events up to here), then the new ones.
  // At the end of a game that ended by itself, the run ends.
  void TakeOver();
  // The replay moves the clock on to `clock`; headless with --take, up to
  // --from, where the script takes over.
  void AdvanceReplay(Runtime& rt, int64_t clock);
  // Headless with --take: the recording ended before --from, and the
  // script takes over there (true), or the run ends.
  bool TakeOverAtEnd();
  // A watched replay's --from (the page's ?t=): the clock it starts at,
  // paused (ReplayControls::StartAt).
  std::optional<int64_t> WatchFrom() const { return watchFrom_; }

  // --- RuntimeDriver: the runtime's waits ---
  void LookForKey(Runtime& rt) override;
  void LookToEmpty(Runtime& rt) override;
  void WaitForSound(Runtime& rt, int atMost) override;
  void Idle(Runtime& rt) override;
  void HoldPicture(Runtime& rt) override;
  void BeforeQueue(Runtime& rt) override;
  void AfterQueue(Runtime& rt, int64_t now) override;
  void Typed(Runtime& rt, const std::string& keystroke) override;
  void ShiftSet(Runtime& rt, uint8_t value) override;

 private:
  // Every wait and every look at the queue is a step of the run: a
  // recording notes what happened at it (at a wait the clock, where the
  // picture changed, and a digest when one is due), then the key sources
  // type what they have for it.
  void Step(Runtime& rt, Look look);
  void NoteStep(Runtime& rt);
  // Opens --replay (or the page's text), refusing a file that cannot be
  // played before anything runs.
  void OpenReplay();
  Parsed<std::unique_ptr<ReplayReader>> OpenReplayReader() const;
  // The game ended by itself in a watched replay: it holds there, and runs
  // on from where a jump back goes, until the player takes over.
  void HoldAfterGame();
  // Into --record: the recording's events played so far (once).
  void CopyReplayed();
  // Runs a part of the run, noting how it ended: one of the ends of a run,
  // a recording's line that cannot be played (code 2), or a failure (code 1).
  void Noting(const std::function<void()>& part);
  // In a replay, at the end of a wait: the time the recorded run's wait let
  // pass (its clock at the next step), shown on the display as it passes.
  void ReplayTime(Runtime& rt);
  // The recording notes the clock at this step.
  void NoteClock(int64_t now);
  // Runs the game from its start or from resumeFrom_, and again from each
  // snapshot a Restore unwound to.
  void PlayGame();
  // Puts the run back as `snapshot` holds it; `reenter` as Runtime::Restore.
  // `typists`: the key script's place, the computer's seats, a replay's
  // next event and the display's timing too (a correction online keeps
  // those as they are: they typed into the game already).
  void Apply(const Snapshot& snapshot, bool reenter, bool typists = true);
  // At a place: onPlace, if any.
  void Place(bool look);
  // Headless: ends the run once a fight has gone its bound of game time
  // without a knockout (one that can no longer end would play on for ever).
  void CheckGameTime(const Runtime& rt);
  // ... and once its online script has waited as long for the other side
  // (a peer that plays on but never ends would hold it for ever).
  void CheckOnlineWait(const Runtime& rt);
  // Online play: the connection made (a joiner's, a viewer's) or opened (a
  // host's) before the run; the host's wait for a player; where a key of
  // this side goes (false: into the game as usual).
  void OpenOnline();
  void WaitForPlayer();
  bool TypeOnline(PcKey key, char ch, bool shifted);
  // Online play's clock: a polling loop's pass and a held picture each let
  // one display refresh of game time pass.
  void OnlineRefresh(Runtime& rt);
  void WriteDesyncRecording();
  // Rollback in an online fight (hosts/net/online.h): whether this look is
  // one the game may play with a guess of the other side's keys; a snapshot
  // of it kept; the game put back at an earlier look's to run again from
  // there (in place, or by unwinding when the game has left the fight); the
  // passes' waits while it runs again, which let their time pass unheard;
  // the end of the correction, at the look that found it.
  bool GuessesAt(const Runtime& rt) const;
  void KeepLook();
  void RollBack(uint32_t look, bool inPlace);
  bool RunsAgain() const { return online_ && online_->RunningAgain(); }
  void PassAgain(Runtime& rt, int64_t samples);
  void EndCorrection(Runtime& rt);
  // Stops the clock and writes the outputs; returns false (with the first
  // problem printed) if one could not be written.
  bool FinishOutputs() noexcept;
  RunFigures Figures() const;

  Options options_;
  SessionHost& host_;
  ScriptFeeder feeder_;
  CpuSeats cpu_;
  std::unique_ptr<Runtime> rt_;
  std::unique_ptr<Game> game_;
  Game* running_ = nullptr;
  std::string setupError_;     // a usage error found before the run (exit code 2)
  std::string netError_;       // the network failed before the run (exit code 1)
  bool netSignalled_ = false;  // a signal ended the joining (exit code 0)
  std::unique_ptr<OnlinePlay> online_;
  bool waitingForPlayer_ = false, gaveUp_ = false;
  std::unique_ptr<ReplayPlayer> replay_;

  // The sources of the keys, in the order they type at every step: a
  // recording being played (what reached the keyboard there in the recorded
  // run, and its clock), the players' devices, the key script (online only
  // where its player may type), an online game's keys of the look, and the
  // computer's seats (not in a replay, whose keys hold theirs, nor online
  // while the other side plays or this one watches).
  LiveKeys live_;
  KeysWhile liveKeys_;  // not while looks are run again after a correction
  KeysWhile scriptKeys_;
  std::unique_ptr<OnlineKeys> onlineKeys_;
  CpuKeys cpuKeys_;
  KeysWhile seatKeys_;
  std::vector<KeySource*> sources_;

  uint64_t step_ = 0;
  std::unique_ptr<ReplayWriter> recorder_;
  int64_t nextDigest_ = 0;             // game time of the next digest
  uint64_t steppedChanges_ = 0;        // the screen's count of changes at the last wait
  uint64_t clockStep_ = ~uint64_t{0};  // the step the recording last noted the clock at
  MachineData digested_;           // the machine as the last digest saw it (kept for its memory)
  bool endedBeforeStart_ = false;  // a signal came while --replay was opened
  bool usageError_ = false;        // a recording's line found bad as it played (exit code 2)
  std::optional<int64_t> fightSince_;  // game time the fight on the screen began
  // Game time an online script began to wait for the other side (headless).
  std::optional<int64_t> scriptWaitsSince_;
  CpuSightCache see_;

  std::optional<Snapshot> resumeFrom_;  // where the game goes on after an unwind
  bool rollingBack_ = false;            // ... for a correction: the typists go on

  // Rollback: the snapshots of the fight's looks not yet agreed, a ring by
  // look, with what the run around the game had then.
  struct KeptLook {
    uint32_t look = 0;
    Snapshot snapshot;
    OnlinePlay::Moment moment;
    ReplayWriter::Mark mark;
    uint64_t steppedChanges = 0, clockStep = 0;
    MatchTally tally;
  };
  std::vector<KeptLook> kept_;
  bool correcting_ = false;
  int64_t correctedFrom_ = 0;           // the clock where the correction began
  double correctionCpuMs_ = 0;          // the thread's CPU time then (--stats)
  std::optional<Speaker> liveSpeaker_;  // the sound as it was heard then
  bool seeks_ = false;
  std::vector<Snapshot> seekSnapshots_;  // by their clocks
  int64_t seekEvery_ = 0;                // samples between them
  std::optional<int64_t> replayLength_;
  bool inLookPlace_ = false;  // onPlace runs at a look
  HeldEnd heldEnd_ = HeldEnd::kNone;
  InputDisplay shownKeys_;
  bool keysShown_ = false;
  std::optional<int64_t> takeAt_;  // headless --take: the clock of --from
  std::optional<int64_t> watchFrom_;
  bool copied_ = false;  // CopyReplayed done

  int64_t from_ = 0;
  std::optional<int64_t> to_;
  // Into the WAV, `n` samples from the clock `at` on, where the stretch has them.
  void RecordAt(const int16_t* samples, int64_t n, int64_t at) noexcept;
  void AppendWav(const int16_t* samples, int64_t n) noexcept;

  std::mutex wavMutex_;  // the clock thread records, the main thread finishes
  std::unique_ptr<WavWriter> wav_;
  std::atomic<bool> wavFailed_{false};
  std::string wavError_;  // written before wavFailed_ is set

  EndReason endReason_ = EndReason::kGoodbye;
  bool failed_ = false;
  std::string endText_;
  std::atomic<bool> finishing_{false};
};

// ProbeOutput (platform/files.h) for every output the options name; prints
// the line on failure.
bool CheckOutputs(const Options& options);

// Prints "vexaroon: <message>" on stderr. A stderr that cannot be written
// (closed, a broken pipe) loses the line and nothing else.
void PrintError(const std::string& message);

}  // namespace vx
