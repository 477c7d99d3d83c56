#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/sound.h"
#include "tests/support/samples.h"

namespace vx {
namespace {

TEST(SoundQueue, EmptyQueueTakes32PausesAndThe33rdWaitsForTheFirst) {
  SoundQueue q(kRate);
  const uint32_t pause = TicksToSubticks(0.1);
  ASSERT_EQ(pause, 3u);
  for (int i = 0; i < SoundQueue::kCapacity; ++i) ASSERT_TRUE(q.TryPush({0, pause})) << i;
  EXPECT_FALSE(q.TryPush({0, pause}));
  EXPECT_EQ(q.Size(), 32);
  // 3/32 tick at 48 kHz is 247.25 samples.
  EXPECT_EQ(q.SamplesUntilAtMost(31), 247);
  EXPECT_EQ(q.SamplesUntilAtMost(32), 0);
  EXPECT_EQ(q.SamplesUntilAtMost(0), Samples(32 * 3));

  // The playing entry still counts until its last sample has played.
  q.Advance(246, nullptr);
  EXPECT_EQ(q.Size(), 32);
  EXPECT_FALSE(q.TryPush({0, pause}));
  EXPECT_EQ(q.SamplesUntilAtMost(31), 1);
  q.Advance(1, nullptr);
  EXPECT_EQ(q.Size(), 31);
  EXPECT_TRUE(q.TryPush({0, pause}));
}

TEST(SoundQueue, BackgroundWholeNoteIsQueuedWhileItSounds) {
  MusicInterpreter music;
  std::vector<SoundEntry> notes;
  music.Parse("MBD-1", notes);
  EXPECT_FALSE(music.Foreground());
  ASSERT_EQ(notes.size(), 2u);  // the D-flat and its gap
  SoundQueue q(kRate);
  for (const SoundEntry& e : notes) ASSERT_TRUE(q.TryPush(e));
  // Two seconds of it ahead (1165 subticks: 1019 sounding + 146 gap).
  EXPECT_EQ(notes[0].subticks + notes[1].subticks, 1165u);
  EXPECT_EQ(q.SamplesUntilAtMost(0), Samples(1165));
  EXPECT_EQ(q.SamplesUntilAtMost(1), Samples(1019));
}

TEST(SoundQueue, TimePassesWhileEmptyAndANewEntryStartsNow) {
  SoundQueue q(kRate);
  q.Advance(1000, nullptr);
  EXPECT_EQ(q.Now(), 1000);
  ASSERT_TRUE(q.TryPush({440, 3}));
  EXPECT_EQ(q.SamplesUntilAtMost(0), 247);
  q.Advance(247, nullptr);
  EXPECT_EQ(q.Size(), 0);
  // Drained exactly on time: the next entry follows with the fraction carried.
  ASSERT_TRUE(q.TryPush({440, 3}));
  EXPECT_EQ(q.SamplesUntilAtMost(0), Samples(6) - Samples(3));
}

TEST(SoundQueue, AdvanceSplitAcrossEntriesLandsOnTheirEnds) {
  SoundQueue q(kRate);
  for (uint32_t n : {32u, 32u, 32u}) ASSERT_TRUE(q.TryPush({440, n}));
  q.Advance(1000, nullptr);
  EXPECT_EQ(q.SamplesUntilAtMost(1), Samples(64) - 1000);
  q.Advance(static_cast<int>(Samples(64) - 1000 + 1), nullptr);
  EXPECT_EQ(q.Size(), 1);
  EXPECT_EQ(q.SamplesUntilAtMost(0), Samples(96) - q.Now());
}

// Ten minutes of short notes with odd lengths, topped up as room appears and
// played in odd-sized blocks: the clock ends exactly at the total length.
TEST(SoundQueue, NoDriftOverTenMinutesOfNotes) {
  SoundQueue q(kRate);
  const uint32_t lengths[] = {7, 1, 13, 255, 36, 5};
  const uint64_t target = 10 * 60 * 582;  // subticks, about ten minutes
  uint64_t pushed = 0, flooredSum = 0;
  size_t k = 0;
  while (pushed < target || q.Size() > 0) {
    while (pushed < target) {
      uint32_t n = lengths[k % std::size(lengths)];
      if (!q.TryPush({k % 2 ? 0.0 : 523.25, n})) break;
      pushed += n;
      flooredSum += n * kRate * 10 / 5824;
      ++k;
    }
    int64_t due = q.SamplesUntilAtMost(0);
    q.Advance(static_cast<int>(std::min<int64_t>(due, 317)), nullptr);
  }
  EXPECT_EQ(q.Now(), Samples(pushed));
  // Rounding each entry on its own would have lost time.
  EXPECT_LT(static_cast<int64_t>(flooredSum), q.Now() - 1000);
}

// The clock thread keeps advancing until the waiter is back, so the wait
// ends with an advance however the two threads are scheduled; only a wait
// that missed every advance would run into its minute and fail.
TEST(SoundQueue, WaitForAdvanceEndsWithAnAdvance) {
  SoundQueue q(kRate);
  std::atomic<bool> back = false;
  std::thread clock([&] {
    while (!back) q.Advance(1, nullptr);
  });
  const bool advanced = q.WaitForAdvance(std::chrono::minutes(1));
  back = true;
  clock.join();
  EXPECT_TRUE(advanced);
}

TEST(SoundQueue, WaitForAdvanceGivesUpAfterTheTimeout) {
  SoundQueue q(kRate);
  q.Advance(48, nullptr);  // over before the wait: not the advance it waits for
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(q.WaitForAdvance(std::chrono::milliseconds(20)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
  EXPECT_EQ(q.Now(), 48);
}

}  // namespace
}  // namespace vx
