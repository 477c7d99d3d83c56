/*
 * Runs music strings through MusicInterpreter::Parse and compares the sound entries it appends
 * with expected pitches and lengths. Lengths are counted in subticks, 1/32 of a tick, so Sub
 * converts the expected seconds before an exact comparison. Two parameterized tables cover
 * accepted and rejected strings, and the single tests cover the state one string leaves for the
 * next: octave, default length, tempo and mode. A rejected string must leave that state and the
 * queue as they were.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/sound.h"

namespace vx {
namespace {

// 1/32 ticks in `seconds`, to the nearest.
uint32_t Sub(double seconds) {
  return static_cast<uint32_t>(std::lround(seconds * kTicksPerSecond * kSubticksPerTick));
}

struct Expected {
  double frequency;  // 0 for silence
  double seconds;    // the entry's length before rounding to 1/32 tick
};

// An ordinary note gives two entries, a tone and then a silent gap. Legato gives the tone alone,
// and a pause gives one silent entry.
struct MusicCase {
  std::string commands;
  std::vector<Expected> entries;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MusicCase. A failing case is then named by its string.
void PrintTo(const MusicCase& c, std::ostream* os) {
  *os << '"' << c.commands << '"';
}

class MusicTable : public testing::TestWithParam<MusicCase> {};

TEST_P(MusicTable, EntriesHaveTheirPitchAndLength) {
  const MusicCase& c = GetParam();
  MusicInterpreter music;
  std::vector<SoundEntry> out;
  music.Parse(c.commands, out);
  // The sizes must match before the loop, which indexes both vectors with the same i.
  ASSERT_EQ(out.size(), c.entries.size());
  for (size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    // The expected pitches have two decimals, so they may be off by 0.005 before the interpreter
    // adds any error.
    EXPECT_NEAR(out[i].frequency, c.entries[i].frequency, 0.006);
    EXPECT_EQ(out[i].subticks, Sub(c.entries[i].seconds));
  }
}

// At tempo 120 a quarter note is 0.5 s; at 255 a whole note is 240/255 s.
constexpr double kWhole255 = 240.0 / 255;

// At tempo 120, L4 lasts 0.5 s: 0.4375 s of tone and 0.0625 s of gap. Each dot multiplies the
// length by 1.5, so C4.. is 0.5 * 1.5 * 1.5 = 1.125 s, not the 0.875 s of written music. A sharp
// or flat may cross the octave: B+ in octave 2 sounds 523.25, the next C.
INSTANTIATE_TEST_SUITE_P(
    Music, MusicTable,
    testing::Values(
        // A quarter note at the starting state: 7/8 sounding, then the 1/8 gap.
        MusicCase{"T120L4C", {{1046.50, 0.5 * 7 / 8}, {0, 0.5 / 8}}},
        MusicCase{"C4.", {{1046.50, 0.75 * 7 / 8}, {0, 0.75 / 8}}},
        MusicCase{"C4..", {{1046.50, 1.125 * 7 / 8}, {0, 1.125 / 8}}}, MusicCase{"P8", {{0, 0.25}}},
        MusicCase{"P4.", {{0, 0.75}}},
        MusicCase{"O1T255L1DL2EFL1D",
                  {{146.83, kWhole255 * 7 / 8},
                   {0, kWhole255 / 8},
                   {164.81, kWhole255 / 2 * 7 / 8},
                   {0, kWhole255 / 2 / 8},
                   {174.61, kWhole255 / 2 * 7 / 8},
                   {0, kWhole255 / 2 / 8},
                   {146.83, kWhole255 * 7 / 8},
                   {0, kWhole255 / 8}}},
        // Pitches across the range, flats, sharps, either case, blanks.
        MusicCase{"O2E", {{329.63, 0.5 * 7 / 8}, {0, 0.5 / 8}}},
        MusicCase{"o0 b-1", {{116.54, 2 * 7.0 / 8}, {0, 2.0 / 8}}},
        MusicCase{"O0E16", {{82.41, 0.125 * 7 / 8}, {0, 0.125 / 8}}},
        MusicCase{"o2 a#8 B+ 8",
                  {{466.16, 0.25 * 7 / 8}, {0, 0.25 / 8}, {523.25, 0.25 * 7 / 8}, {0, 0.25 / 8}}},
        // Below the lowest C: computed, not clamped.
        MusicCase{"O0C-", {{61.74, 0.5 * 7 / 8}, {0, 0.5 / 8}}},
        MusicCase{"O6B", {{7902.13, 0.5 * 7 / 8}, {0, 0.5 / 8}}},
        // Blanks between a command and its number, as the title tune has them.
        MusicCase{
            "o2 t230 l7 e p 24",
            {{329.63, 240.0 / 230 / 7 * 7 / 8}, {0, 240.0 / 230 / 7 / 8}, {0, 240.0 / 230 / 24}}},
        // The shortest note: the gap still rounds to one subtick.
        MusicCase{"T255L64C", {{1046.50, kWhole255 / 64 * 7 / 8}, {0, kWhole255 / 64 / 8}}},
        // Articulation: legato leaves no gap, staccato sounds 3/4.
        MusicCase{"ML C MS C MN C",
                  {{1046.50, 0.5},
                   {1046.50, 0.5 * 3 / 4},
                   {0, 0.5 / 4},
                   {1046.50, 0.5 * 7 / 8},
                   {0, 0.5 / 8}}},
        // Commands alone queue nothing.
        MusicCase{"MF", {}}, MusicCase{"", {}}, MusicCase{"  o3 l8 t200 mb ", {}}));

// The articulation counts eighths of the note that sound: 7 here is the 7/8 of the table's first
// case.
TEST(Music, StartsAtOctave4Length4Tempo120Foreground) {
  MusicInterpreter music;
  EXPECT_EQ(music.Octave(), 4);
  EXPECT_EQ(music.Length(), 4);
  EXPECT_EQ(music.Tempo(), 120);
  EXPECT_TRUE(music.Foreground());
  EXPECT_EQ(music.Articulation(), 7);
}

// One interpreter must serve all the strings, since tempo, octave and default length live in it
// and not in the queue.
TEST(Music, StateCarriesOverBetweenCalls) {
  MusicInterpreter music;
  std::vector<SoundEntry> out;
  music.Parse("O1T255", out);
  music.Parse("L2", out);
  EXPECT_TRUE(out.empty());
  music.Parse("E", out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_NEAR(out[0].frequency, 164.81, 0.006);
  EXPECT_EQ(out[0].subticks, Sub(kWhole255 / 2 * 7 / 8));
  // A note's own length does not become the default.
  music.Parse("E8E", out);
  // E8E appends four entries to the two already there. Entries 2 and 3 are the eighth note, so
  // entry 4 is the second E, back at the half-note length.
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[4].subticks, Sub(kWhole255 / 2 * 7 / 8));
}

// Seven notes give 14 entries, tones at even indexes and gaps at odd ones. The closing O3 queues
// nothing but stays set for the next string. A 1/32 note at tempo 120 lasts 2 / 32 = 0.0625 s.
TEST(Music, HitSoundLeavesOctave3Length32InBackground) {
  MusicInterpreter music;
  std::vector<SoundEntry> out;
  music.Parse("MBO0L32EFGEFDCO3", out);
  EXPECT_FALSE(music.Foreground());
  EXPECT_EQ(music.Octave(), 3);
  EXPECT_EQ(music.Length(), 32);
  ASSERT_EQ(out.size(), 14u);
  const double pitches[] = {82.41, 87.31, 98.00, 82.41, 87.31, 73.42, 65.41};
  for (int i = 0; i < 7; ++i) {
    EXPECT_NEAR(out[2 * i].frequency, pitches[i], 0.006) << i;
    EXPECT_EQ(out[2 * i].subticks, Sub(0.0625 * 7 / 8));
    EXPECT_EQ(out[2 * i + 1].frequency, 0);
  }
}

TEST(Music, ModeIsTheLastOneInTheString) {
  MusicInterpreter music;
  std::vector<SoundEntry> out;
  music.Parse("MBCMF", out);
  EXPECT_TRUE(music.Foreground());
  music.Parse("MFCMB", out);
  EXPECT_FALSE(music.Foreground());
  music.Parse("C", out);
  EXPECT_FALSE(music.Foreground());
}

struct BadString {
  std::string commands;
  // When a number is missing at the end of the string, this is one past the last character: "O"
  // fails at 2, "L " at 3.
  int position;  // 1-based, as the message gives it
};

void PrintTo(const BadString& c, std::ostream* os) {
  *os << '"' << c.commands << '"';
}

class MusicRejects : public testing::TestWithParam<BadString> {};

// The queue starts with one entry to show that a failure neither adds to it nor clears it. "O3MB C
// X" fails at its last character, after an octave, a mode and a note were read, so Parse may not
// let any of them take effect before the whole string is accepted.
TEST_P(MusicRejects, WithPositionAndNothingChanged) {
  const BadString& c = GetParam();
  MusicInterpreter music;
  std::vector<SoundEntry> out = {{440, 5}};
  try {
    music.Parse(c.commands, out);
    FAIL() << "accepted";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(std::string(e.what()), "Illegal function call in music string \"" + c.commands +
                                         "\" at position " + std::to_string(c.position));
  }
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(music.Octave(), 4);
  EXPECT_EQ(music.Length(), 4);
  EXPECT_EQ(music.Tempo(), 120);
  EXPECT_TRUE(music.Foreground());
}

// Several cases sit just past an accepted limit: L64 and T255 play in the table above, L65 and
// T256 fail here. A number too big for an int is rejected at its first digit too.
INSTANTIATE_TEST_SUITE_P(
    Music, MusicRejects,
    testing::Values(BadString{"O7C", 2}, BadString{"T20", 2}, BadString{"T256", 2},
                    BadString{"L65", 2}, BadString{"L0", 2}, BadString{"C0", 2},
                    BadString{"C65", 2}, BadString{"P0", 2}, BadString{"O3MB C X", 8},
                    BadString{"O", 2}, BadString{"L ", 3}, BadString{"P", 2},
                    BadString{"T120 Lx", 7}, BadString{"MX", 2}, BadString{"M", 2},
                    BadString{"L99999999999999999999", 2}, BadString{"C4-", 3}, BadString{"N10", 1},
                    BadString{"C<", 2}));

// Whatever a string holds, the reader ends: it queues entries or rejects it.
TEST(Music, ArbitraryStringsEndInEntriesOrAnError) {
  // The fixed seed gives the same 3000 strings on every run, each of 0 to 11 characters, so a
  // failure can be repeated.
  const std::string alphabet = "abcdefgABCDEFGOLTPMNFBS+-#.0123456789 x";
  std::mt19937 rng(7);
  for (int n = 0; n < 3000; ++n) {
    std::string s(rng() % 12, ' ');
    for (char& ch : s) ch = alphabet[rng() % alphabet.size()];
    MusicInterpreter music;
    std::vector<SoundEntry> out;
    try {
      music.Parse(s, out);
    } catch (const RuntimeError&) {
      EXPECT_TRUE(out.empty()) << s;
    }
    // No accepted entry may have zero length, however short the note or its gap.
    for (const SoundEntry& e : out) EXPECT_GE(e.subticks, 1u) << s;
  }
}

// 9.1 ticks are 291.2 subticks, rounded to 291. 0.01 ticks are 0.32, which would round to 0 and is
// raised to 1, as zero and negative lengths are.
TEST(Music, TicksBecomeWhole32ndsAtLeastOne) {
  EXPECT_EQ(TicksToSubticks(0.1), 3u);
  EXPECT_EQ(TicksToSubticks(0.25), 8u);
  EXPECT_EQ(TicksToSubticks(9.1), 291u);
  EXPECT_EQ(TicksToSubticks(1), 32u);
  EXPECT_EQ(TicksToSubticks(0.01), 1u);
  EXPECT_EQ(TicksToSubticks(0), 1u);
  EXPECT_EQ(TicksToSubticks(-3), 1u);
}

}  // namespace
}  // namespace vx
