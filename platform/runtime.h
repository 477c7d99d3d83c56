// The running machine: the screen, the speaker's queue, the keyboard and the
// generator behind the game's services, and the seam to the driver of the run
// (the Session) that hands each wait on to the host.
//
// The game's routines block (wait for a key, wait for the queue). Every such
// wait goes through its `RuntimeDriver`, which turns it into "present the screen, take in
// input, let time pass": real time in a window, virtual time headless.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fields.h"
#include "platform/io_services.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/sound.h"

namespace vx {

class Runtime;

// Who the runtime hands its waits and its looks at the clock to: the run's
// Session, which types the key sources and passes the waits on to its host.
// Each call may end the program by throwing ProgramExit (window closed, a
// signal, a headless script used up).
class RuntimeDriver {
 public:
  virtual ~RuntimeDriver() = default;
  // The game looks for a key (ReadKey, and through it WaitKeys and ReadLine):
  // take in the input that has arrived, type script keys that are due, and
  // present the screen if it changed.
  virtual void LookForKey(Runtime& rt) = 0;
  // The queue holds more than `atMost` entries: let time pass until it holds
  // at most that many (keep presenting and taking in input meanwhile).
  virtual void WaitForSound(Runtime& rt, int atMost) = 0;
  // A polling loop found no key twice in a row with no sound wait between:
  // let time pass until the next display refresh or the next key.
  virtual void Idle(Runtime& rt) = 0;
  // The game empties the keyboard by reading it (DiscardWaitingKeys): take
  // in the player's input that has arrived, which goes with the rest, and
  // present the screen if it changed. Types no scripted keys.
  virtual void LookToEmpty(Runtime& rt) { (void)rt; }
  // ShowPicture found a picture the display has not shown: show it now (or
  // at the next refresh) and let one refresh pass with it on the display.
  virtual void HoldPicture(Runtime& rt) { (void)rt; }

  // --- what a recording of the run needs to see ---
  // The game is about to look at the sound queue (push to it, or ask how
  // full it is): the one point besides the waits where the clock matters.
  virtual void BeforeQueue(Runtime& rt) { (void)rt; }
  // ... and it saw the clock at `now` when it did.
  virtual void AfterQueue(Runtime& rt, int64_t now) {
    (void)rt;
    (void)now;
  }
  // A keystroke went to the keyboard from outside the game (a player, a
  // script), or the shift-state byte was set from outside.
  virtual void Typed(Runtime& rt, const std::string& keystroke) {
    (void)rt;
    (void)keystroke;
  }
  virtual void ShiftSet(Runtime& rt, uint8_t value) {
    (void)rt;
    (void)value;
  }
};

// What the runtime holds besides the screen and the queue, as plain data:
// the music language's modes, the keyboard buffer and shift byte, the
// generator, the pacing flags and counters, and the pending work of a wait
// in progress (a tune's notes not yet queued, a half-typed line, the keys a
// WaitKeys still wants), so that a wait can be re-entered from a snapshot.
// Runtime keeps it as a base: a field added here joins every snapshot.
struct RuntimeData {
  MusicInterpreter music_;
  KeyBuffer keys_;
  uint8_t shiftState_ = 0;
  uint32_t rngState_ = 4294967295u;
  bool lastReadEmpty_ = false;
  uint64_t lookRevision_ = 0;  // the screen's revision when the game last looked for a key
  uint64_t keyLooks_ = 0;
  uint64_t keysRead_ = 0;
  std::vector<SoundEntry> pending_;  // PlayMusic's or Tone's entries, from nextPending_ on
  size_t nextPending_ = 0;
  std::string line_;  // ReadLine's
  int keysLeft_ = 0;  // WaitKeys'

  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("music_", self.music_);
    v("keys_", self.keys_);
    v("shiftState_", self.shiftState_);
    v("rngState_", self.rngState_);
    v("lastReadEmpty_", self.lastReadEmpty_);
    v("lookRevision_", self.lookRevision_, FieldUse::kCache);
    v("keyLooks_", self.keyLooks_, FieldUse::kCache);
    v("keysRead_", self.keysRead_, FieldUse::kCache);
    v("pending_", self.pending_);
    v("nextPending_", self.nextPending_);
    v("line_", self.line_);
    v("keysLeft_", self.keysLeft_);
  }
};

// The whole machine under the game: a snapshot's platform part.
struct MachineData {
  RuntimeData runtime;
  ScreenData screen;
  SoundQueue::Data queue;

  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("runtime", self.runtime);
    v("screen", self.screen);
    v("queue", self.queue);
  }
};

class Runtime final : public IoServices, private RuntimeData {
 public:
  Runtime(RuntimeDriver& driver, std::string commandTail, int sampleRate = 48000);

  // --- the services ---
  void PlayMusic(std::string_view commands) override;
  void Tone(double frequency, double ticks) override;
  std::string ReadKey() override;
  void WaitKeys(int n) override;
  std::string ReadLine(std::string_view prompt) override;
  std::string CommandTail() override { return tail_; }
  [[noreturn]] void EndProgram() override;
  double Random() override;
  uint8_t ShiftState() override { return shiftState_; }
  uint8_t ShiftStateValue() const { return shiftState_; }
  void SetShiftState(uint8_t value) override { shiftState_ = value; }
  void ClearKeyBuffer() override { keys_.Clear(); }
  void DiscardWaitingKeys() override;
  void ShowPicture() override;
  void AtPlace() override { armed_ = true; }

  // --- snapshots ---
  // Whether the game waits at a place a snapshot can hold (Game::At): the
  // host's look or sound wait of a service the game marked.
  bool WaitsAtPlace() const { return place_; }
  void Save(MachineData& out) const;
  // Puts the machine back as saved. `reenter`: the game's routines are
  // about to be entered again (Game::ResumeAt), and the service of the
  // place picks up its pending work and calls the host's wait it was in;
  // otherwise the stack is the one the snapshot was taken in (a look of
  // the fight loop) and the host's wait goes on from here.
  void Restore(const MachineData& in, bool reenter);

  // --- for hosts and tests ---
  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  SoundQueue& queue() { return queue_; }
  const SoundQueue& queue() const { return queue_; }
  KeyBuffer& keys() { return keys_; }
  const KeyBuffer& keys() const { return keys_; }
  // Types a host key into the buffer as the BIOS would (Num Lock and Caps
  // Lock toggle their bits of the shift-state byte and type nothing).
  // `shifted` holds Shift for this key alone (a script's capital letters).
  void TypeKey(PcKey key, char ch = 0, bool shifted = false);
  // A keystroke from outside the game into the buffer (dropped when full).
  void TypeKeystroke(const std::string& keystroke);
  // The shift-state byte as set from outside the game (a lock key's light).
  void SetShiftStateFromHost(uint8_t value);
  uint32_t RandomState() const { return rngState_; }
  // Counters for --stats and tests.
  uint64_t keyLooks() const { return keyLooks_; }
  // ReadKey calls that returned a key (a fight-loop pass makes exactly one).
  uint64_t keysRead() const { return keysRead_; }

 private:
  void WaitUntilQueueAtMost(int n);
  // Pushes pending_ from nextPending_ on, waiting for room.
  void QueuePending();
  // Marks a service call at a place for as long as it runs.
  class PlaceScope {
   public:
    explicit PlaceScope(Runtime& rt) : rt_(rt), was_(rt.place_) {
      rt.place_ = rt.place_ || rt.armed_;
      rt.armed_ = false;
    }
    ~PlaceScope() { rt_.place_ = was_; }
    PlaceScope(const PlaceScope&) = delete;
    PlaceScope& operator=(const PlaceScope&) = delete;

   private:
    Runtime& rt_;
    bool was_;
  };
  // The game's looks at the queue, seen by the host.
  bool PushSound(const SoundEntry& entry);
  int QueueSize();

  RuntimeDriver& driver_;
  std::string tail_;
  Screen screen_;
  SoundQueue queue_;
  bool armed_ = false;     // the next service call is at a place
  bool place_ = false;     // a service at a place is running
  bool resuming_ = false;  // the next service call re-enters its wait
};

}  // namespace vx
