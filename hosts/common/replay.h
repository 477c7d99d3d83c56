// Recordings of a run (.vxr): everything that shapes it, so that a playback
// takes every branch the live game took and synthesises the same samples.
//
// The game is deterministic in everything but the moments at which its input
// arrives and the clock it finds when it looks at the sound queue. A run is
// a sequence of steps: each wait or look for a key the game hands to the
// host, and each look the game takes at the sound queue (a push, or asking
// how full it is). A recording notes, at the step where it happened, every
// keystroke that reached the keyboard from outside the game, every change of
// the shift-state byte from outside, and the clock where it matters: at the
// game's looks at the queue, with each keystroke, and at each wait that
// shows a new picture (so a playback shows it when the live run did); every
// few seconds of game time a digest of the whole machine (MachineDigest),
// and at the end the clock when the run stopped. Plain text, one line an
// event:
//
//   vexaroon replay 2            the format and its version
//   program 4.4                  the program that recorded it
//   tail /skip                   the command tail
//   repeat 500,10.9              key repeat delay (ms) and rate
//   rate 48000                   samples a second of the clock
//   cpu --cpu both ...           the computer's seats and seed, if it played
//                                (its keys are recorded as any others)
//   N t DELTA                    N steps after the last event: the clock moved on by DELTA
//   N k KEYSTROKE                a keystroke (bytes outside ! to ~ and "\" as \xHH)
//   N s BYTE                     the shift-state byte set to BYTE
//   N d HEX                      the digest of the state here
//   N p SAMPLES                  the player paused the machine here for SAMPLES of
//                                real time: as much silence in the WAV, the clock still
//   N end DELTA                  the run ended here, the clock DELTA later
//
// Version 1 noted the clock at every wait where it had moved, and its
// digests were of fewer things (StateDigest); its recordings still play,
// checked with that digest.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/state.h"
#include "platform/files.h"
#include "platform/runtime.h"

namespace vx {

constexpr int kReplayVersion = 2;
// Digests are taken every this many seconds of game time.
constexpr int kDigestSeconds = 5;
// The clock of a new picture is noted once a 60 Hz display refresh at most.
constexpr int kRefreshRate = 60;

struct ReplayEvent {
  enum class Kind : uint8_t { kClock, kKey, kShift, kDigest, kPause, kEnd };
  Kind kind = Kind::kClock;
  uint64_t step = 0;   // absolute step number
  int64_t clock = 0;   // absolute, for kClock and kEnd
  uint64_t value = 0;  // the byte of kShift, the digest of kDigest, kPause's samples
  std::string key;     // kKey
};

struct Replay {
  int version = kReplayVersion;
  std::string program;
  std::string tail;
  double repeatDelayMs = 500, repeatPerSecond = 10.9;
  int rate = 48000;
  std::string cpu;  // DescribeCpu's options, or empty
  std::vector<ReplayEvent> events;
};

// Reads a recording. Throws UsageError naming the file and the line of
// anything it cannot read, a newer format, or a file cut short.
Replay ReadReplay(const std::string& path);
// The same for a recording's text (the page is given one), `name` for the
// messages.
Replay ParseReplay(const std::string& text, const std::string& name);

// Version 1's digest of what a playback must agree on at a step: the screen,
// the shared state, the generator, the shift state, the waiting keys and
// the sound queue (its size at the clock `now`, both read together: in a
// window the sound device moves the queue on meanwhile).
uint64_t StateDigest(const Runtime& rt, const GameState& state, int queued, int64_t now);

// Writes a recording as the run goes, into a temporary file beside the
// target, renamed into place by Finish; or, where there are no files (the
// page), into memory.
class ReplayWriter {
 public:
  ReplayWriter(const std::string& path, const Replay& header);
  explicit ReplayWriter(const Replay& header);
  // A recording kept in memory, whole: once finished the file's text; before
  // that the text so far with an end line at `step` and `clock`, so that a
  // recording saved during a game replays up to that moment.
  std::string Text(uint64_t step, int64_t clock) const;
  ReplayWriter(const ReplayWriter&) = delete;
  ReplayWriter& operator=(const ReplayWriter&) = delete;

  void Clock(uint64_t step, int64_t clock);  // writes only when it moved
  void Key(uint64_t step, const std::string& keystroke);
  void Shift(uint64_t step, uint8_t value);
  void Digest(uint64_t step, uint64_t digest);
  void Pause(uint64_t step, int64_t samples);
  // The end line, then the file goes into place. Throws on a failed write.
  void Finish(uint64_t step, int64_t clock);

  int64_t LastClock() const { return clock_; }

  // Online play with rollback writes lines of looks that a correction may
  // take back: a place in the recording (Here), the lines after one taken
  // back (Back), and the lines before one that are the agreed game (Keep),
  // the only ones a file gets before the end.
  struct Mark {
    uint64_t at = 0;  // bytes of lines before it
    uint64_t step = 0;
    int64_t clock = 0;
  };
  Mark Here() const { return {written_ + text_.size(), step_, clock_}; }
  void Back(const Mark& mark);
  void Keep(const Mark& mark) {
    kept_ = mark.at;
    holding_ = true;
  }

 private:
  void Line(uint64_t step, const std::string& text);

  void Header(const Replay& header);
  void Flush();  // the lines so far into the file

  std::unique_ptr<OutputFile> file_;  // none: in memory
  std::string text_;
  bool open_ = true;
  uint64_t step_ = 0;
  int64_t clock_ = 0;
  bool failed_ = false;
  uint64_t written_ = 0;  // bytes flushed into the file
  uint64_t kept_ = 0;     // holding_: bytes that may be
  bool holding_ = false;
};

}  // namespace vx
