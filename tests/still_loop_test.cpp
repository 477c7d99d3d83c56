#include "hosts/common/still_loop.h"

#include <gtest/gtest.h>

#include "tests/support/headless_machine.h"

namespace vx {
namespace {

constexpr double kPeriodMs = 1000.0 / 60;

// The passes a still loop runs after a sleep, until one takes in input
// again: CatchingUp() is true for each pass of a refresh slept through.
int PassesCaughtUp(StillLoop& still, const Runtime& rt) {
  int passes = 0;
  while (still.CatchingUp(rt)) ++passes;
  return passes;
}

TEST(StillLoop, SleepingThroughRefreshesRunsTheirPassesThenTakesInputAgain) {
  HeadlessMachine m;
  struct Case {
    double sleptMs;
    int refreshes;  // the passes they stand for, this one's included
  };
  for (const Case c :
       {Case{0, 0}, Case{kPeriodMs * 0.9, 0}, Case{kPeriodMs * 1.1, 1}, Case{kPeriodMs * 5.5, 5},
        // A second at most: a background tab's minute is a second.
        Case{60000, 60}}) {
    SCOPED_TRACE(c.sleptMs);
    StillLoop still;
    still.Passed(m.rt);
    ASSERT_TRUE(still.Still(m.rt, false));
    still.Slept(c.sleptMs, kPeriodMs);
    EXPECT_EQ(still.Active(), c.refreshes > 0);
    // The last refresh's pass is a pass of its own: it waits and takes in input.
    EXPECT_EQ(PassesCaughtUp(still, m.rt), std::max(c.refreshes - 1, 0));
    EXPECT_FALSE(still.Active());
  }
}

TEST(StillLoop, APassThatChangesSomethingWasNoStillLoop) {
  HeadlessMachine m;
  StillLoop still;
  still.Passed(m.rt);
  EXPECT_FALSE(still.Still(m.rt, /*drew=*/true));
  m.rt.Random();  // a random number drawn
  EXPECT_FALSE(still.Still(m.rt, false));
  still.Passed(m.rt);
  m.rt.TypeKey(PcKey::kEnter);  // a key waiting
  EXPECT_FALSE(still.Still(m.rt, false));
  EXPECT_EQ(m.rt.ReadKey(), "\r");
  EXPECT_FALSE(still.Still(m.rt, false));  // and read

  // Catching up ends at the first pass that changed something.
  still.Passed(m.rt);
  still.Slept(kPeriodMs * 10, kPeriodMs);
  EXPECT_TRUE(still.CatchingUp(m.rt));
  m.rt.Random();
  EXPECT_FALSE(still.CatchingUp(m.rt));
  EXPECT_FALSE(still.Active());
}

// A host whose rests and waits are noted, its clock moved on by each.
struct FakeStillHost final : StillLoopHost {
  void CaughtUp(Runtime& rt, bool) override {
    if (keyOnWaking) rt.TypeKey(PcKey::kEnter);
    keyOnWaking = false;
  }
  bool PresentDrew(Runtime&) override { return drew; }
  bool MayRest(const Runtime&) override { return true; }
  bool Rest(Runtime&, double) override {
    ++rests;
    nowMs += restMs;
    return true;
  }
  void WaitForRefresh(Runtime&) override {
    ++refreshWaits;
    nowMs += kPeriodMs;
  }
  void Woken(Runtime&) override {}
  double NowMs() const override { return nowMs; }
  double PeriodMs() const override { return kPeriodMs; }

  bool drew = false, keyOnWaking = false;
  double nowMs = 0, restMs = kPeriodMs * 4.5;
  int rests = 0, refreshWaits = 0;
};

TEST(StillLoop, IdleRestsThroughAStillLoopAndReadsTheKeyThatEndsTheRestAtOnce) {
  HeadlessMachine m;
  StillLoop still;
  FakeStillHost host;
  host.drew = true;  // the first pass drew: it waits for the next refresh
  still.Idle(m.rt, host);
  EXPECT_EQ(host.refreshWaits, 1);
  host.drew = false;
  still.Idle(m.rt, host);  // still: a rest of four refreshes and a half
  EXPECT_EQ(host.rests, 1);
  host.keyOnWaking = true;  // the key that woke it comes in the last of them
  for (int pass = 0; pass < 4; ++pass) still.Idle(m.rt, host);
  EXPECT_EQ(host.rests, 1);
  EXPECT_EQ(host.refreshWaits, 1);  // nor a wait: the key is read at the next look
  EXPECT_EQ(m.rt.keys().Size(), 1);
  EXPECT_FALSE(still.Active());
}

}  // namespace
}  // namespace vx
