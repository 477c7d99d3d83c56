// A recording played back (--replay): one of the run's sources of keys, and
// more than one: at every step it makes happen what the recorded run's did
// there (its keystrokes, shift changes and pauses, the clock moved on to
// where it was) and checks the recorded digests, and at the end of each wait
// lets the time pass that the recorded wait let pass. Anything that does not
// agree stops the run with "replay diverged at T s of game time". The
// recording is read as it plays (ReplayReader), a step's worth ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "hosts/common/replay.h"
#include "platform/key_source.h"

namespace vx {

class Session;
class SessionHost;

class ReplayPlayer final : public KeySource {
 public:
  // `session` ends a wait on a signal and takes the silence of a recorded
  // pause; `host` moves the clock.
  ReplayPlayer(std::unique_ptr<ReplayReader> reader, Session& session, SessionHost& host);

  const ReplayHeader& header() const { return reader_->header(); }
  // Events are left to play: the replay drives the clock and the input.
  bool Playing() const { return !done_; }

  void Type(Runtime& rt, uint64_t step, Look look) override;
  // At the end of a wait of step `step`: the time up to the next step.
  void PassTime(Runtime& rt, uint64_t step);
  // The game ended by itself at step `step`: so must the recorded run, there
  // (the end line has the clock when it stopped). Stop ends the playback.
  void RunEnded(Runtime& rt, uint64_t step);
  // The playback ends where it stands (the keyboard takes over, or the run
  // ends): it types and moves the clock no more.
  void Stop() { done_ = true; }
  // The recording's events played so far, from its first.
  uint64_t Applied() const { return applied_; }

  // Where the playback stands, for a snapshot of the run: its place in the
  // recording and the events read ahead of it.
  struct Position {
    ReplayReader::Position reader;
    std::deque<ReplayEvent> ahead;
    bool done = false;
    uint64_t applied = 0;

    template <class S, class V>
    static void Fields(S& self, V&& v) {
      v("reader", self.reader);
      v("ahead", self.ahead);
      v("done", self.done);
      v("applied", self.applied);
    }
  };
  Position At() const;
  // Back to `at`; throws where the recording cannot be read again (a pipe).
  void MoveTo(const Position& at);

 private:
  // The recording's event `i` ahead of those applied, read as it is needed;
  // null past its end. A line that cannot be read throws UsageError.
  const ReplayEvent* Ahead(size_t i);
  // A recorded pause's silence into the WAV, ended by a signal.
  void Silence(const Runtime& rt, int64_t samples);
  [[noreturn]] void Diverged(const Runtime& rt) const;

  std::unique_ptr<ReplayReader> reader_;
  Session& session_;
  SessionHost& host_;
  // The events read ahead of their step: those of the next step, as far as
  // its clock (PassTime), at most kLookAhead.
  static constexpr size_t kLookAhead = 1 << 16;
  std::deque<ReplayEvent> ahead_;
  bool done_ = false;  // the end line (or the last event of one cut short) is played
  uint64_t applied_ = 0;
};

}  // namespace vx
