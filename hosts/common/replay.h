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
//   vexaroon replay 3            the format and its version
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
// A recording without its end line is one whose run was killed: it plays to
// its last complete event.
//
// Version 1 noted the clock at every wait where it had moved, and its
// digests were of fewer things (StateDigest); version 2's held the
// machine's caches and counts and the enums' positions too
// (MachineDigestV2). Their recordings still play, each checked with its own
// digest; version 3's is of the game's meaning alone (MachineDigest).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/state.h"
#include "platform/files.h"
#include "platform/parsed.h"
#include "platform/runtime.h"
#include "platform/sound.h"

namespace vx {

constexpr int kReplayVersion = 3;
// Digests are taken every this many seconds of game time.
constexpr int kDigestSeconds = 5;
// The clock of a new picture is noted once a 60 Hz display refresh at most.
constexpr int kRefreshRate = 60;

// What an honest recording can hold, so that a few bytes of a file cannot
// cost without limit. A reader refuses anything beyond as malformed.
//
// Between two steps a live run's clock moves on by a wait's worth (a refresh,
// the queued sound, a still loop's second), or by however long the machine
// stood still; never by more than a WAV of the run could hold, some 12 hours
// at 48 kHz. A pause is silence in that WAV, so it has the same bound.
constexpr int64_t kMaxClockDelta = static_cast<int64_t>(WavWriter::kMaxDataBytes / 2);
constexpr int64_t kMaxPauseSamples = kMaxClockDelta;
// A live run notes a digest at least every kDigestSeconds of game time (and
// the clock far more often), and its busiest loop makes a handful of steps a
// 60 Hz refresh: a few thousand steps between two events. 2^19 are half an
// hour of four steps a refresh with the clock standing still.
constexpr uint64_t kMaxStepsBetweenEvents = uint64_t{1} << 19;
// The longest line, in whole MiB: the command tail is the only long one.
constexpr size_t kLongestReplayLine = size_t{1} << 20;

struct ReplayEvent {
  // kCutShort: the recording stops here without its end line (the recording
  // run was killed): there is nothing more to play.
  enum class Kind : uint8_t { kClock, kKey, kShift, kDigest, kPause, kEnd, kCutShort };
  Kind kind = Kind::kClock;
  uint64_t step = 0;   // absolute step number
  int64_t clock = 0;   // absolute, for kClock, kEnd and kCutShort
  uint64_t value = 0;  // the byte of kShift, the digest of kDigest, kPause's samples
  std::string key;     // kKey

  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("kind", self.kind);
    v("step", self.step);
    v("clock", self.clock);
    v("value", self.value);
    v("key", self.key);
  }
};

struct ReplayHeader {
  int version = kReplayVersion;
  std::string program;
  std::string tail;
  double repeatDelayMs = 500, repeatPerSecond = 10.9;
  int rate = 48000;
  std::string cpu;  // DescribeCpu's options, or empty
};

// A recording read event by event, as it plays: a file is read a block at a
// time (a FIFO or a pipe as well), so a playback holds a line of it at most
// whatever the file's length. Every line is checked as it is read: a refusal
// names the recording and the line ("replay PATH, line N: ...").
class ReplayReader {
 public:
  // Opens the file and reads its header. `stop` says whether a signal came
  // while the reader waited (for a FIFO's writer, for data): the refusal is
  // then "cannot read replay PATH: interrupted".
  static Parsed<std::unique_ptr<ReplayReader>> Open(const std::string& path,
                                                    std::function<bool()> stop);
  // The same over a recording's text (the page's), `name` for the messages.
  static Parsed<std::unique_ptr<ReplayReader>> FromText(std::string text, std::string name);
  ~ReplayReader();
  ReplayReader(const ReplayReader&) = delete;
  ReplayReader& operator=(const ReplayReader&) = delete;

  const ReplayHeader& header() const { return header_; }
  // The recording's name as messages show it (EscapeBytes: it came from outside).
  const std::string& name() const { return name_; }
  // The next event. The last is kEnd (the end line) or kCutShort (the file
  // stops without one; an unfinished last line is left out); there is none
  // after it. A recording that ends where it begins (a header alone, or its
  // end line at step 0: no run stops before its first step) holds no game
  // and is refused.
  Parsed<ReplayEvent> Next();
  // The line the last event came from.
  size_t LineNumber() const { return lineNo_; }

  // Where the reader stands, for a snapshot of a replay.
  struct Position {
    uint64_t offset = 0;  // of the next line from the start of the recording
    size_t lineNo = 0;
    uint64_t step = 0;
    int64_t clock = 0;
    bool done = false, partial = false, havePending = false, anyEvent = false;
    std::optional<std::string> pending;

    template <class S, class V>
    static void Fields(S& self, V&& v) {
      v("offset", self.offset);
      v("lineNo", self.lineNo);
      v("step", self.step);
      v("clock", self.clock);
      v("done", self.done);
      v("partial", self.partial);
      v("havePending", self.havePending);
      v("anyEvent", self.anyEvent);
      v("pending", self.pending);
    }
  };
  Position Tell() const;
  // Goes back (or on) to a position Tell gave; false where the recording
  // cannot be read again (a pipe).
  bool Seek(const Position& at);

 private:
  ReplayReader(int fd, std::string buffer, std::string name, std::function<bool()> stop);
  Parsed<> ReadHeader();
  // The next line, or nullopt at the end of the file; `partial_` tells a
  // last line without its newline.
  Parsed<std::optional<std::string>> NextLine();
  Parsed<ReplayEvent> ParseEvent(std::string_view line);
  Failure At(const std::string& what) const;
  Failure TooLong() const;

  int fd_ = -1;  // -1: everything is in buffer_
  std::string buffer_;
  size_t pos_ = 0;
  uint64_t dropped_ = 0;  // bytes of the file before buffer_
  bool eof_ = false, partial_ = false, done_ = false;
  std::string name_;
  std::function<bool()> stop_;
  ReplayHeader header_;
  // The line after the header, read ahead to see whether it is the cpu line.
  bool havePending_ = false;
  std::optional<std::string> pending_;
  size_t lineNo_ = 0;
  uint64_t step_ = 0;
  int64_t clock_ = 0;
  bool anyEvent_ = false;  // an event before the end was read
};

// A recording read whole, for tests and tools: its header and every event.
struct Replay : ReplayHeader {
  std::vector<ReplayEvent> events;
};
Parsed<Replay> ReadReplay(const std::string& path);
Parsed<Replay> ParseReplay(const std::string& text, const std::string& name);

// Version 1's digest of what a playback must agree on at a step: the screen,
// the shared state, the generator, the shift state, the waiting keys and
// the sound queue (its size at the clock `now`, both read together: in a
// window the sound device moves the queue on meanwhile).
uint64_t StateDigest(const Runtime& rt, const GameState& state, int queued, int64_t now);

// Writes a recording as the run goes, into a file beside the target named
// "NAME.unfinished-XXXXXX.vxr", renamed into place by Finish; or, where there
// are no files (the page), into memory. The file gets whole lines once the
// clock has moved on by a 60 Hz refresh since the last write, so a run
// killed midway leaves its recording up to its last refresh before the kill
// (it plays as one cut short).
class ReplayWriter {
 public:
  ReplayWriter(const std::string& path, const ReplayHeader& header);
  explicit ReplayWriter(const ReplayHeader& header);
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

  void Header(const ReplayHeader& header);
  void Flush();  // the lines so far into the file

  static constexpr int kFlushesPerSecond = 60;
  std::unique_ptr<OutputFile> file_;  // none: in memory
  int64_t flushEvery_ = 0;            // samples of game time
  int64_t flushedClock_ = 0;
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
