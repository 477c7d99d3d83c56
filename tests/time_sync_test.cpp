// Time sync between two sides, without a network: two clocks of looks, one
// started ahead of the other, tell each other their looks across a trip of
// a few looks each way, and the side ahead holds back until they meet.
#include "hosts/net/time_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <tuple>

namespace vx {
namespace {

constexpr double kLookMs = 1000.0 / 60;

struct Side {
  TimeSync sync{kLookMs};
  uint32_t look = 0;
  double nextMs = 0;
};
struct Note {
  double atMs;
  uint32_t look;
  int measure;
};

// Two sides on one wall clock, in steps of a tenth of a look, B's clock
// started `startAheadLooks` after A's: each plays a look when its wall time
// for it has come (its hold added), sends its look and measure every few
// looks, which arrive `trip` looks (and up to `jitter` more) later. Returns
// how far A runs ahead of B at the end, in looks.
double Play(double startAheadLooks, double trip, double jitter, double seconds, Side& a, Side& b) {
  std::mt19937 random(1);
  std::uniform_real_distribution<double> late(0, jitter);
  a.nextMs = 0;
  b.nextMs = startAheadLooks * kLookMs;
  std::deque<Note> toA, toB;
  for (double now = 0; now < seconds * 1000; now += kLookMs / 10) {
    for (auto [me, in, out] : {std::tuple{&a, &toA, &toB}, std::tuple{&b, &toB, &toA}}) {
      while (!in->empty() && in->front().atMs <= now) {
        // The share of a look since its last, as the wall clock has it.
        const double since = 1 - (me->nextMs - now) / kLookMs;
        me->sync.Heard(me->look + std::clamp(since, 0.0, 0.99), in->front().look,
                       in->front().measure);
        in->pop_front();
      }
      if (now < me->nextMs) continue;
      ++me->look;
      if (TimeSync::Due(me->look)) {
        // (A link keeps its order, as the transport's channel does.)
        double at = now + (trip + late(random)) * kLookMs;
        if (!out->empty()) at = std::max(at, out->back().atMs);
        out->push_back({at, me->look, me->sync.Measure()});
      }
      me->nextMs += kLookMs + me->sync.HoldMs();
    }
  }
  // A's next look comes at a.nextMs; B's of the same number that many
  // looks after its own next.
  return (b.nextMs + (static_cast<double>(a.look) - b.look) * kLookMs - a.nextMs) / kLookMs;
}

TEST(TimeSync, TheSideAheadFallsBackUntilTheyMeet) {
  struct Case {
    double ahead, trip, jitter;
  } cases[] = {
      {4, 2.4, 0},      // 40 ms each way
      {4, 2.4, 2.4},    // 40 ± 20 ms
      {-3, 2.4, 2.4},   // the joiner ahead
      {6, 9, 0},        // 150 ms each way
      {6, 9, 2.4},      // 150 ± 20 ms
      {0.2, 2.4, 0},    // already within half a look: nobody moves
      {0.2, 2.4, 2.4},  // ... nor for the jitter, beyond a look
  };
  for (const Case& c : cases) {
    Side a, b;
    const double end = Play(c.ahead, c.trip, c.jitter, 20, a, b);
    EXPECT_LT(std::abs(end), TimeSync::kAheadLooks + 0.1)
        << "from " << c.ahead << " looks ahead, trip " << c.trip << ", jitter " << c.jitter;
    // The side ahead held back its lead, the other next to nothing.
    Side& ahead = c.ahead > 0 ? a : b;
    Side& behind = c.ahead > 0 ? b : a;
    EXPECT_LE(behind.sync.HeldLooks(), c.jitter > 0 ? 1 : 0) << c.ahead << ", " << c.jitter;
    EXPECT_NEAR(ahead.sync.HeldLooks() - behind.sync.HeldLooks(), std::abs(c.ahead), 1)
        << c.ahead << ", " << c.jitter;
    if (std::abs(c.ahead) < TimeSync::kAheadLooks && c.jitter == 0) {
      EXPECT_EQ(ahead.sync.HeldLooks(), 0);
    }
  }
}

TEST(TimeSync, AHoldIsAShareOfALookAndNothingBeforeTheMeasures) {
  TimeSync sync(kLookMs);
  // Nothing heard: nothing held, however long.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(sync.HoldMs(), 0);
  // The other says it is 10 looks behind plus the trip; this side measures
  // itself 10 ahead plus the same trip (and a measure beyond any honest
  // one is cut to the bound).
  for (uint32_t look = 1; look <= 200; ++look) sync.Heard(look + 10, look, -1000000);
  EXPECT_DOUBLE_EQ(sync.Ahead(), (10 + TimeSync::kMaxLooks) / 2.0);
  double held = 0;
  for (int i = 0; i < 1000; ++i) {
    const double ms = sync.HoldMs();
    ASSERT_LE(ms, TimeSync::kShare * kLookMs + 1e-9);
    held += ms;
  }
  EXPECT_NEAR(held, sync.HeldLooks() * kLookMs, 1e-6);
  EXPECT_EQ(sync.Decisions(), 1);  // and then nothing new was measured
}

}  // namespace
}  // namespace vx
