// The figures of a run that --stats prints as one line on stderr at the end:
// frames presented, keys the game read, the time from a key's arrival to the
// first frame on display that shows what the game made of it, the CPU time as
// a share of the wall time, and the sound device's underruns.
//
// The game knows nothing of this. The host tells KeyLatency when it enters one
// of its waits, when it has typed keys and when the display shows the screen
// as it is; the rest follows from the key buffer and the runtime's counters.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace vx {

class Runtime;

// Milliseconds since the program started: the steady clock since the hosts'
// static objects were made, plus the loader's time before them.
double StatsNowMs();
// CPU time of the whole process (every thread), in seconds.
double ProcessCpuSeconds();
// The CPU time the calling thread has used, in milliseconds (what a piece
// of the game's own work costs, whatever the other threads do).
double ThreadCpuMs();
// Peak resident memory of the process (VmHWM), in MiB; 0 where unknown.
double PeakMemoryMiB();

// Follows each key from its arrival in the key buffer to the first frame
// that shows its effect. Between two host calls the game reads at most one
// key (every read starts with a host call) and may then empty the buffer, so
// of the keys gone from the buffer since the last look, the oldest ones up to
// the number of reads were read and the rest were thrown away unread; only
// the read ones are timed.
class KeyLatency {
 public:
  // Takes in what the game did to the key buffer since the last call.
  void Sync(Runtime& rt);
  // Keys beyond those already followed have just arrived (call after the
  // host typed, with no game code run since Sync).
  void Arrived(Runtime& rt, double nowMs);
  // The display shows the screen as it is now: every key read so far shows.
  void Shown(Runtime& rt, double nowMs);
  // A correction put the key buffer and its counts back and ran the game
  // again: the keys the buffer holds now arrived as the ones before did.
  void Rebase(Runtime& rt, double nowMs);

  uint64_t Count() const { return count_; }
  double MeanMs() const { return count_ ? sumMs_ / static_cast<double>(count_) : 0; }
  double MaxMs() const { return maxMs_; }

 private:
  std::deque<double> waiting_;  // arrival times of the keys in the buffer, oldest first
  // The keys read and not yet on display, as much of them as their timing
  // needs: a run may read millions of keys between two frames (a script
  // types into a fight loop that lets no time pass), and this stays small.
  uint64_t readCount_ = 0;
  double readArrivalSumMs_ = 0;
  double readFirstArrivalMs_ = 0;  // the earliest of them
  uint64_t readSeen_ = 0;
  uint64_t count_ = 0;
  double sumMs_ = 0, maxMs_ = 0;
};

// Underruns of a callback-driven sound device. SDL says nothing of them, so
// they are inferred from the callback's rhythm: the device asks for one
// buffer per buffer period, and a gap of more than one whole period beyond
// that means the device ran dry and played something we never gave it.
// (The callback finding the game's queue empty is no underrun: it plays the
// silence it is given on time.) Called on the audio thread.
class UnderrunCounter {
 public:
  void Callback(int frames, int sampleRate, double nowMs);
  uint64_t Count() const { return count_.load(); }
  // The device was closed and opened again: the gap is no underrun.
  void Restart() { lastMs_ = -1; }

 private:
  double lastMs_ = -1;
  double lastPeriodMs_ = 0;
  std::atomic<uint64_t> count_{0};
};

struct RunFigures {
  uint64_t frames = 0;
  uint64_t keysRead = 0;
  const KeyLatency* latency = nullptr;
  double firstFrameMs = -1;           // since the program started; < 0: none
  std::optional<uint64_t> underruns;  // none: no sound device
  bool virtualTime = false;           // frames and latency in the game's virtual time
  double gameSeconds = 0;             // the game's clock where the run stood at its end
  std::string play;                   // what the computer typed, and the wins
};

// The line --stats prints (without the program name or a newline).
std::string StatsLine(const RunFigures& figures);

}  // namespace vx
