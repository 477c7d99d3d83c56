// The PC speaker: the music-string interpreter, the 32-entry sound queue that
// is the game's only clock, the speaker's square-wave synthesis, and a WAV
// writer for recording what it played.
//
// Time is counted in samples of the output rate. The queue is a plain object
// driven by time: whoever plays it (an audio callback, a silent timer or the
// headless runner's virtual clock) calls Advance(), and the game side only
// pushes entries and asks how long until the queue has room or has drained.
#pragma once

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The queue counts durations in whole 1/32 of a BIOS clock tick; a tick is
// 1/18.2 s (the PIT's 1193182 Hz / 65536, rounded as DOS rounds it).
constexpr double kTicksPerSecond = 18.2;
constexpr int kSubticksPerTick = 32;
// The PIT's input clock: the speaker can only sound 1193182 / divisor Hz.
constexpr double kPitHz = 1193182.0;
// Tones at this frequency are inaudible; the game uses them as pauses.
constexpr int kSilentHz = 32767;

struct SoundEntry {
  double frequency = 0;   // Hz; 0 for silence (a rest, a gap, or a 32767 Hz tone)
  uint32_t subticks = 1;  // length in 1/32 clock tick, at least 1
};

// Turns ticks (possibly fractional) into whole 1/32 ticks, rounded to nearest,
// at least 1.
uint32_t TicksToSubticks(double ticks);

// The music macro language. The state (octave, default length, tempo, mode)
// persists between calls.
class MusicInterpreter {
 public:
  // Appends the entries of `commands` to `out`. Throws RuntimeError quoting
  // the string and the position on anything it cannot read or out of range;
  // nothing is appended then.
  void Parse(std::string_view commands, std::vector<SoundEntry>& out);

  bool Foreground() const { return foreground_; }
  int Octave() const { return octave_; }
  int Length() const { return length_; }
  int Tempo() const { return tempo_; }

 private:
  int octave_ = 4, length_ = 4, tempo_ = 120;
  bool foreground_ = true;
};

// Frequency of a note: `semitone` 0 = C .. 11 = B, possibly -1 or 12 after a
// flat or sharp, in `octave` 0-6 (the C of octave 2 is middle C).
double NoteFrequency(int octave, int semitone);

// The speaker's sound: a band-limited square wave at the PIT's nearest
// frequency, phase carried across notes, band-passed like a small speaker.
class Speaker {
 public:
  explicit Speaker(int sampleRate);
  // Volume 0-100; 100 peaks around -12 dBFS... see speaker.cpp for the level.
  void SetVolume(int volume);
  // Renders `frames` samples of `frequency` (0 = silent) into `out`.
  void Render(double frequency, int16_t* out, int frames);
  int SampleRate() const { return rate_; }

 private:
  int rate_;
  int volume_ = 100;
  // synthesis state lives in speaker.cpp's implementation fields
  double phase_ = 0;       // 0..1 position in the current square period
  double level_ = 0;       // current output of the square (-1, 0 or +1 scaled)
  double hpState_ = 0, hpPrev_ = 0, lpState1_ = 0, lpState2_ = 0;
  std::vector<double> pending_;  // band-limited step residue carried forward
  size_t pendingPos_ = 0;
};

// The 32-entry queue. Thread-safe: the game thread pushes and waits, the
// clock side (audio thread, timer, or virtual clock) advances it.
class SoundQueue {
 public:
  static constexpr int kCapacity = 32;

  explicit SoundQueue(int sampleRate = 48000);

  int SampleRate() const { return rate_; }

  // --- game side ---
  // False (and nothing queued) when the queue holds kCapacity entries.
  bool TryPush(const SoundEntry& entry);
  // Entries waiting, the one playing included until it has played.
  int Size() const;
  // Samples from now until Size() <= n; 0 when it already is.
  int64_t SamplesUntilAtMost(int n) const;
  // Blocks until the clock side has advanced or `timeout` passes.
  void WaitForAdvance(std::chrono::nanoseconds timeout);

  // --- clock side ---
  // Lets `frames` samples of time pass. With `out`, the speaker's sound of
  // that time is written there; with nullptr the time passes silently.
  void Advance(int frames, int16_t* out);
  // Samples of time that have passed since the start.
  int64_t Now() const;
  void SetVolume(int volume);

 private:
  // ... implementation fields (see queue.cpp)
  int rate_;
  mutable std::mutex mutex_;
  std::condition_variable advanced_;
  std::deque<SoundEntry> entries_;
  int64_t now_ = 0;          // samples consumed
  int64_t headStart_ = 0;    // sample at which the head entry started
  uint64_t subticksDone_ = 0;  // 1/32 ticks of all entries fully played
  Speaker speaker_;
};

// Writes 16-bit mono PCM. Writes to a temporary file beside `path` and renames
// it into place on Finish(), so a failed run never leaves a file that looks
// complete. Throws std::runtime_error with a one-line message on failure.
class WavWriter {
 public:
  WavWriter(std::string path, int sampleRate);
  ~WavWriter();  // removes the temporary file unless finished
  void Append(const int16_t* samples, size_t count);
  void Finish();

 private:
  std::string path_, tempPath_;
  int rate_;
  std::FILE* file_ = nullptr;
  uint64_t count_ = 0;
};

}  // namespace vx
