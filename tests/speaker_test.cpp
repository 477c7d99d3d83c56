#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

#include "platform/sound.h"
#include "tests/support/samples.h"
#include "tests/support/temp_files.h"

namespace vx {
namespace {

int64_t Ms(double ms) {
  return static_cast<int64_t>(ms * kRate / 1000);
}

int MaxAbs(const std::vector<int16_t>& b, int64_t from, int64_t to) {
  int m = 0;
  for (int64_t i = std::max<int64_t>(from, 0); i < to && i < static_cast<int64_t>(b.size()); ++i)
    m = std::max(m, std::abs(int{b[i]}));
  return m;
}

// Frequency from the rising zero crossings in [from, to), interpolated.
double CrossingFrequency(const std::vector<int16_t>& b, int64_t from, int64_t to) {
  double first = -1, last = -1;
  int crossings = 0;
  for (int64_t i = from + 1; i < to; ++i) {
    if (b[i - 1] < 0 && b[i] >= 0) {
      double t = (i - 1) + double(-b[i - 1]) / (b[i] - b[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings < 2 ? 0 : (crossings - 1) * kRate / (last - first);
}

// Plays a tune through the queue in audio-sized blocks, as a device would.
std::vector<int16_t> Play(SoundQueue& q, const std::vector<SoundEntry>& entries, int64_t frames) {
  std::vector<int16_t> out(frames);
  size_t next = 0;
  int64_t done = 0;
  while (done < frames) {
    while (next < entries.size() && q.TryPush(entries[next])) ++next;
    int n = static_cast<int>(std::min<int64_t>(frames - done, 441));
    q.Advance(n, out.data() + done);
    done += n;
  }
  return out;
}

// Notes from the lowest octave to the highest, each with its gap: each is
// measured for pitch, start, end and level.
TEST(Speaker, RenderedNotesHaveTheirPitchLengthAndLevel) {
  MusicInterpreter music;
  std::vector<SoundEntry> entries;
  music.Parse("T150 L8 O0E O2A O4C O1D O5G O6A O3E- P8", entries);
  ASSERT_EQ(entries.size(), 15u);
  SoundQueue q(kRate);
  Speaker probe(kRate);
  uint64_t total = 0;
  for (const SoundEntry& e : entries) total += e.subticks;
  std::vector<int16_t> out = Play(q, entries, Samples(total));

  const int level = probe.PeakLevel();
  EXPECT_LE(MaxAbs(out, 0, out.size()), level);
  EXPECT_GE(MaxAbs(out, 0, out.size()), level * 8 / 10);  // about -12 dBFS

  uint64_t at = 0;
  for (size_t k = 0; k + 1 < entries.size(); k += 2) {
    const SoundEntry& note = entries[k];
    const SoundEntry& gap = entries[k + 1];
    SCOPED_TRACE("note at " + std::to_string(note.frequency) + " Hz");
    int64_t start = Samples(at), end = Samples(at + note.subticks);
    int64_t next = Samples(at + note.subticks + gap.subticks);
    // Each note and its gap last their 1/32 ticks to within a sample.
    double exact = (note.subticks + gap.subticks) * kRate / 582.4;
    EXPECT_NEAR(double(next - start), exact, 1.0);
    // Silent up to the note's first sample, sounding from it.
    if (start > 0) {
      EXPECT_EQ(out[start - 1], 0);
    }
    EXPECT_NE(out[start], 0);
    // The timer's frequency, and within 0.5 % of the tempered pitch.
    double f = CrossingFrequency(out, start + Ms(5), end);
    EXPECT_NEAR(f, Speaker::PitFrequency(note.frequency), 0.001 * f);
    EXPECT_NEAR(f, note.frequency, 0.005 * note.frequency);
    // Still sounding at its end, near zero a few milliseconds later, and
    // exactly zero (no offset) well before the next note.
    int64_t period = std::lround(kRate / f);
    int own = MaxAbs(out, start + Ms(5), end);
    EXPECT_GT(MaxAbs(out, end - std::max(Ms(2), period), end), own / 2);
    EXPECT_LE(MaxAbs(out, end + Ms(5), next), level / 50);
    EXPECT_EQ(MaxAbs(out, next - Ms(5), next), 0);
    at += note.subticks + gap.subticks;
  }
}

// Goertzel magnitude of `f` in b[from, from + n), Hann-windowed.
double Magnitude(const std::vector<int16_t>& b, int from, int n, double f) {
  double re = 0, im = 0;
  for (int i = 0; i < n; ++i) {
    double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (n - 1));
    double a = 2 * std::numbers::pi * f * i / kRate;
    re += w * b[from + i] * std::cos(a);
    im += w * b[from + i] * std::sin(a);
  }
  return std::hypot(re, im);
}

// A high note's harmonics above Nyquist fold back into the audible band (one
// of O6A's lands at 1.4 kHz, where the speaker passes it); band-limited edges
// keep every such alias far below the note.
TEST(Speaker, HighNoteHasNoAudibleAliases) {
  Speaker s(kRate);
  std::vector<int16_t> b(kRate);
  double note = NoteFrequency(6, 9);
  s.Render(note, b.data(), kRate);
  double f = Speaker::PitFrequency(note);
  double fundamental = Magnitude(b, 4800, 38400, f);
  for (int k = 5; k < 40; k += 2) {
    double alias = std::fmod(k * f, kRate);
    if (alias > kRate / 2) alias = kRate - alias;
    EXPECT_LT(Magnitude(b, 4800, 38400, alias), 0.03 * fundamental) << "harmonic " << k;
  }
}

TEST(Speaker, PhaseRunsOnAcrossNotesOfOneFrequency) {
  // One long note and the same note split into pieces sound the same.
  Speaker whole(kRate), pieces(kRate);
  std::vector<int16_t> a(4800), b(4800);
  whole.Render(523.25, a.data(), 4800);
  for (int at = 0; at < 4800; at += 37)
    pieces.Render(523.25, b.data() + at, std::min(37, 4800 - at));
  EXPECT_EQ(a, b);
}

TEST(Speaker, VolumeScalesLinearlyAndZeroIsSilent) {
  std::vector<int16_t> full(9600), half(9600), none(9600);
  Speaker a(kRate), b(kRate), c(kRate);
  b.SetVolume(50);
  c.SetVolume(0);
  a.Render(440, full.data(), 9600);
  b.Render(440, half.data(), 9600);
  c.Render(440, none.data(), 9600);
  EXPECT_EQ(b.PeakLevel(), (a.PeakLevel() + 1) / 2);
  for (int i = 0; i < 9600; ++i) ASSERT_NEAR(half[i], full[i] / 2.0, 1.0) << i;
  EXPECT_EQ(MaxAbs(none, 0, 9600), 0);
}

TEST(Speaker, TimerFrequencyIsTheNearestWholeDivisor) {
  EXPECT_NEAR(Speaker::PitFrequency(1046.50), 1193182.0 / 1140, 1e-9);
  EXPECT_NEAR(Speaker::PitFrequency(37), 1193182.0 / 32248, 1e-9);
  EXPECT_EQ(Speaker::PitFrequency(kSilentHz), 0);
  EXPECT_EQ(Speaker::PitFrequency(0), 0);
}

TEST(Speaker, SilentQueueAndInaudibleToneRenderZeros) {
  SoundQueue q(kRate);
  ASSERT_TRUE(q.TryPush({kSilentHz, 32}));
  std::vector<int16_t> out(6000, 1);
  q.Advance(6000, out.data());
  EXPECT_EQ(MaxAbs(out, 0, out.size()), 0);
}

class Wav : public testing::Test {
 protected:
  std::filesystem::path dir_ = TempDir("wav");
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  static uint32_t U32(const std::string& s, size_t at) {
    return uint8_t(s[at]) | uint8_t(s[at + 1]) << 8 | uint8_t(s[at + 2]) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
  }
  static uint32_t U16(const std::string& s, size_t at) {
    return uint8_t(s[at]) | uint8_t(s[at + 1]) << 8;
  }
};

TEST_F(Wav, WritesAHeaderAndSamplesThenAppearsOnFinish) {
  std::string path = (dir_ / "run.wav").string();
  std::vector<int16_t> samples = {0, 1, -1, 32767, -32768, 1234};
  {
    WavWriter w(path, 48000);
    w.Append(samples.data(), samples.size());
    w.Append(samples.data(), 2);
    EXPECT_FALSE(std::filesystem::exists(path));
    w.Finish();
  }
  std::ifstream in(path, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(s.size(), 44u + 16);
  EXPECT_EQ(s.substr(0, 4), "RIFF");
  EXPECT_EQ(U32(s, 4), 36u + 16);
  EXPECT_EQ(s.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(U32(s, 16), 16u);
  EXPECT_EQ(U16(s, 20), 1u);  // PCM
  EXPECT_EQ(U16(s, 22), 1u);  // mono
  EXPECT_EQ(U32(s, 24), 48000u);
  EXPECT_EQ(U32(s, 28), 96000u);
  EXPECT_EQ(U16(s, 32), 2u);
  EXPECT_EQ(U16(s, 34), 16u);
  EXPECT_EQ(s.substr(36, 4), "data");
  EXPECT_EQ(U32(s, 40), 16u);
  for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(int16_t(U16(s, 44 + 2 * i)), samples[i]);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator()),
            1);  // no temporary file left
}

TEST_F(Wav, UnfinishedRecordingLeavesNoFile) {
  std::string path = (dir_ / "cut.wav").string();
  {
    WavWriter w(path, 48000);
    int16_t x[3] = {1, 2, 3};
    w.Append(x, 3);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// A header states at most 4 GB; past that the recording stops growing, with
// one warning, and the header states exactly what the file holds.
TEST_F(Wav, StopsAtTheLargestSizeItsHeaderCanState) {
  EXPECT_EQ(WavWriter::kMaxDataBytes, 0xFFFFFFFFull - 37);
  EXPECT_EQ(WavWriter::kMaxDataBytes % 2, 0u);
  std::string path = (dir_ / "long.wav").string();
  std::vector<int16_t> samples(30, 5);
  testing::internal::CaptureStderr();
  {
    WavWriter w(path, 48000, /*maxDataBytes=*/41);  // 20 whole samples
    w.Append(samples.data(), 12);
    w.Append(samples.data(), 12);
    w.Append(samples.data(), 12);
    w.Finish();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "vexaroon: warning: " + path +
                     " is as long as a WAV file can be; the rest of the run is not recorded\n");
  std::ifstream in(path, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(s.size(), 44u + 40);
  EXPECT_EQ(U32(s, 4), 36u + 40);
  EXPECT_EQ(U32(s, 40), 40u);
}

TEST_F(Wav, UnwritablePathThrowsOneLine) {
  std::string path = (dir_ / "missing" / "x.wav").string();
  try {
    WavWriter w(path, 48000);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    std::string m = e.what();
    EXPECT_EQ(m.rfind("cannot write " + path + ": ", 0), 0u) << m;
    EXPECT_EQ(m.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace vx
