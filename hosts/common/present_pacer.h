// When a host puts a new picture on its display: only a picture the display
// does not show yet, at most once per refresh, and never later than one
// refresh after the game changed the screen and then waited or looked for a
// key. The window paces on the wall clock in milliseconds, the headless host
// on the game's clock in samples; the pacer works in whatever unit it is
// given (whole samples stay exact in a double). It also keeps the figures of
// the display for --stats: the frames shown and the keys' way to them.
#pragma once

#include <cstdint>
#include <limits>

#include "hosts/common/stats.h"

namespace vx {

class Runtime;

// When the display last took a picture, and which: plain data, which a
// snapshot of a run in virtual time holds (its time is the game's).
struct PacerTiming {
  double last_ = 0;
  bool paced_ = false;  // a present happened, and the next waits for its refresh
  uint64_t shown_ = ~uint64_t{0};
  bool pending_ = false;
  double since_ = 0;
  uint64_t frames_ = 0;

  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("last_", self.last_);
    v("paced_", self.paced_);
    v("shown_", self.shown_);
    v("pending_", self.pending_);
    v("since_", self.since_);
    v("frames_", self.frames_);
  }
};

class PresentPacer : private PacerTiming {
 public:
  // `period`: one refresh of the display. `early`: how much before the end
  // of a refresh a present may start (a present that waits for the vertical
  // blank starts a little early, so as not to miss it).
  explicit PresentPacer(double period, double early = 0) : period_(period), early_(early) {}
  void SetPeriod(double period, double early = 0) {
    period_ = period;
    early_ = early;
  }
  double Period() const { return period_; }

  // Whether the display shows the picture of `revision` (the host's count
  // of what it shows: the screen's revision, with whatever else it draws).
  bool Shows(uint64_t revision) const { return revision == shown_; }
  // The earliest time of the next present.
  double NextDue() const { return paced_ ? last_ + period_ - early_ : kNever; }
  bool Due(double now) const { return now >= NextDue(); }
  // The end of the refresh the last present is shown for.
  double ShownUntil() const { return last_ + period_; }
  // The next refresh after `now`, counted from the last present: a polling
  // loop runs one pass per refresh.
  double NextRefresh(double now) const;

  // A changed picture waits for its present since `now` (the first call
  // since the last present counts).
  void Waiting(double now);
  // Nothing waits: the display shows the screen as it is.
  void Settled() { pending_ = false; }
  bool Pending() const { return pending_; }
  // How long the waiting picture has waited.
  double WaitedAt(double now) const { return pending_ ? now - since_ : 0; }
  // The picture of `revision` is the one on display already (the screen
  // was drawn again the same): nothing to present.
  void Unchanged(uint64_t revision) {
    shown_ = revision;
    pending_ = false;
  }
  // The display took the picture of `revision` at `at`.
  void Presented(uint64_t revision, double at);
  // The next present is due at once, whenever the last one was (the run's
  // last picture).
  void Unpace() { paced_ = false; }
  // A correction put the screen back and drew it again (the revisions with
  // it) and moved the game's clock by `shift`: the display shows none of
  // them, and its refreshes keep their times (a pacer on the game's clock
  // moves them with it).
  void Replaced(double shift) {
    shown_ = ~uint64_t{0};
    last_ += shift;
    since_ += shift;
  }

  uint64_t Frames() const { return frames_; }
  const PacerTiming& Timing() const { return *this; }
  void SetTiming(const PacerTiming& timing) { static_cast<PacerTiming&>(*this) = timing; }
  // The keys' way to the display; the host tells it as its waits go.
  KeyLatency latency;
  // Frames, keys read and their latency for --stats.
  RunFigures Figures(const Runtime& rt) const;

 private:
  static constexpr double kNever = -std::numeric_limits<double>::infinity();
  double period_, early_;
};

}  // namespace vx
