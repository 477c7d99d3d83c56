// The PC speaker: the music-string interpreter, the 32-entry sound queue that
// is the game's only clock, the speaker's square-wave synthesis, and a WAV
// writer for recording what it played.
//
// Time is counted in samples of the output rate. The queue is a plain object
// driven by time: whoever plays it (an audio callback, a silent timer or the
// headless runner's virtual clock) calls Advance(), and the game side only
// pushes entries and asks how long until the queue has room or has drained.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fields.h"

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

  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("frequency", self.frequency);
    v("subticks", self.subticks);
  }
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
  // Eighths of each note that sound: 7 (MN, the default), 8 (ML) or 6 (MS).
  int Articulation() const { return articulation_; }

  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("octave_", self.octave_);
    v("length_", self.length_);
    v("tempo_", self.tempo_);
    v("articulation_", self.articulation_);
    v("foreground_", self.foreground_);
  }

 private:
  int octave_ = 4, length_ = 4, tempo_ = 120;
  int articulation_ = 7;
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
  // Volume 0-100, linear; 100 (the default) peaks at -12 dBFS, 0 is silence.
  void SetVolume(int volume);
  // Renders `frames` samples of `frequency` (0 = silent) into `out`.
  void Render(double frequency, int16_t* out, int frames);
  int SampleRate() const { return rate_; }
  // The frequency the speaker really sounds for `frequency`: the timer's
  // 1193182 Hz over the nearest whole divisor; 0 for silence (0 or 32767 Hz).
  static double PitFrequency(double frequency);
  // The largest sample magnitude Render() produces at the current volume.
  int PeakLevel() const;

  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("rate_", self.rate_);
    v("volume_", self.volume_);
    v("phase_", self.phase_);
    v("level_", self.level_);
    v("carry_", self.carry_);
    v("hpA_", self.hpA_);
    v("hpIn_", self.hpIn_);
    v("hpOut_", self.hpOut_);
    v("b0_", self.b0_);
    v("b1_", self.b1_);
    v("b2_", self.b2_);
    v("a1_", self.a1_);
    v("a2_", self.a2_);
    v("z1_", self.z1_);
    v("z2_", self.z2_);
  }

 private:
  int rate_;
  int volume_ = 100;
  double phase_ = 0;  // 0..1 through the square's period; edges at 0 and 0.5
  double level_ = 0;  // the square's unsmoothed value: -1, 0 (at rest) or +1
  double carry_ = 0;  // the part of a smoothed step that falls on the next sample
  double hpA_ = 0, hpIn_ = 0, hpOut_ = 0;                                // one-pole high-pass
  double b0_ = 0, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0, z1_ = 0, z2_ = 0;  // low-pass biquad
};

// The 32-entry queue. Thread-safe: the game thread pushes and waits, the
// clock side (audio thread, timer, or virtual clock) advances it. The game
// side never waits for the synthesis: Advance() holds the queue's lock only
// while it takes the next tone off the queue.
class SoundQueue {
 public:
  static constexpr int kCapacity = 32;

  // Everything that decides what the queue plays from here on, as plain
  // data: the entries waiting, the clock, the timing origin and the
  // speaker's filters. A snapshot of the machine holds it whole.
  struct Data {
    std::array<SoundEntry, kCapacity> ring{};  // entries head.., `count` of them
    int head = 0, count = 0;
    int64_t now = 0;  // samples consumed
    // Entries played back to back are timed from a common origin, so the
    // fractions of a sample never add up: origin is the sample where the
    // run began, subticksDone the 1/32 ticks of its entries fully played.
    int64_t origin = 0;
    uint64_t subticksDone = 0;
    Speaker speaker;

    explicit Data(int sampleRate = 48000) : speaker(sampleRate) {}
    const SoundEntry& At(int i) const { return ring[(head + i) % kCapacity]; }

    template <class S, class V>
    static void Fields(S& self, V&& v) {
      v("ring", self.ring);
      v("head", self.head);
      v("count", self.count);
      v("now", self.now);
      v("origin", self.origin);
      v("subticksDone", self.subticksDone);
      v("speaker", self.speaker, FieldUse::kHeard);
    }
  };

  explicit SoundQueue(int sampleRate = 48000);

  int SampleRate() const { return rate_; }

  // --- game side ---
  // False (and nothing queued) when the queue holds kCapacity entries.
  // With `seenNow`, the clock at the moment of the push is stored there
  // (another thread may move it on right after).
  bool TryPush(const SoundEntry& entry, int64_t* seenNow = nullptr);
  // Entries waiting, the one playing included until it has played.
  int Size(int64_t* seenNow = nullptr) const;
  // Samples from now until Size() <= n; 0 when it already is.
  int64_t SamplesUntilAtMost(int n) const;
  // Blocks until the clock side advances, or `timeout` passes (false then).
  // Only an Advance() that ends after the call began counts.
  bool WaitForAdvance(std::chrono::nanoseconds timeout);

  // --- snapshots ---
  void Save(Data& out) const;
  // Puts the queue back as saved, the clock too (the clock side may be
  // playing: it goes on from there).
  void Restore(const Data& in);

  // --- clock side ---
  // Lets `frames` samples of time pass. With `out`, the speaker's sound of
  // that time is written there; with nullptr the time passes silently. The
  // queue shows each tone's time as passed once it is taken, before its
  // samples are written.
  void Advance(int frames, int16_t* out);
  // Samples of time that have passed since the start.
  int64_t Now() const;
  void SetVolume(int volume);

 private:
  // Sample at which the entry ending `subticks` after the origin ends.
  int64_t EndAt(uint64_t subticks) const;

  int rate_;
  // Held through a whole Advance(): one clock side at a time has the speaker.
  mutable std::mutex clockMutex_;
  // Everything below but the speaker.
  mutable std::mutex mutex_;
  std::condition_variable advanced_;
  Data d_;
  uint64_t advances_ = 0;  // counts Advance() calls, for WaitForAdvance
  int volume_ = 100;       // handed to the speaker before it next sounds
};

class OutputFile;

// Writes 16-bit mono PCM into an OutputFile: renamed into place on Finish(),
// so a failed run never leaves a file that looks complete. Throws
// std::runtime_error with a one-line message on failure.
//
// A RIFF header states sizes in 32 bits, so a recording stops growing at the
// largest data size it can state (some 12.4 hours at 48 kHz): the rest of the
// run is not recorded, and one warning line on stderr says so.
class WavWriter {
 public:
  // The most sample bytes a header can state: the RIFF size (data + 36)
  // must fit in 32 bits, in whole 2-byte frames.
  static constexpr uint64_t kMaxDataBytes = (0xFFFFFFFFull - 36) & ~1ull;

  // `maxDataBytes` is for tests, which cannot write 4 GB.
  WavWriter(std::string path, int sampleRate, uint64_t maxDataBytes = kMaxDataBytes);
  ~WavWriter();  // removes the temporary file unless finished
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  void Append(const int16_t* samples, size_t count);
  void Finish();

 private:
  std::string path_;
  int rate_;
  uint64_t maxSamples_;
  std::unique_ptr<OutputFile> file_;
  uint64_t count_ = 0;
  bool full_ = false;
  bool finished_ = false;
};

}  // namespace vx
