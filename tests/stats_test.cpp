#include "hosts/common/stats.h"

#include <gtest/gtest.h>

#include "platform/runtime.h"

namespace vx {
namespace {

// A host that does what the real ones do for --stats: every entry first
// takes in what the game did to the key buffer.
class TracingDriver final : public RuntimeDriver {
 public:
  void LookForKey(Runtime& rt) override { latency.Sync(rt); }
  void WaitForSound(Runtime& rt, int) override { latency.Sync(rt); }
  void Idle(Runtime& rt) override { latency.Sync(rt); }
  KeyLatency latency;
};

struct Machine {
  Machine() : rt(host, "") {}
  // The host types `keys` at `ms` (as a host entry does: sync, type, arrive).
  void Type(const std::string& keys, double ms) {
    host.latency.Sync(rt);
    for (char c : keys) rt.TypeKey(PcKey::kChar, c);
    host.latency.Arrived(rt, ms);
  }
  TracingDriver host;
  Runtime rt;
};

TEST(StatsKeyLatency, OnlyKeysTheGameReadAreTimedFromArrivalToTheFrame) {
  Machine m;
  m.Type("ab", 100);
  EXPECT_EQ(m.rt.ReadKey(), "a");
  m.rt.ClearKeyBuffer();  // "b" is thrown away unread, as after a blow
  m.Type("c", 104);
  m.host.latency.Shown(m.rt, 110);
  // "a" shows at 110; "b" never counts; "c" is waiting, not yet read.
  EXPECT_EQ(m.host.latency.Count(), 1u);
  EXPECT_DOUBLE_EQ(m.host.latency.MaxMs(), 10);

  EXPECT_EQ(m.rt.ReadKey(), "c");
  m.host.latency.Shown(m.rt, 120);
  m.host.latency.Shown(m.rt, 150);  // a later frame does not count it again
  EXPECT_EQ(m.host.latency.Count(), 2u);
  EXPECT_DOUBLE_EQ(m.host.latency.MaxMs(), 16);
  EXPECT_DOUBLE_EQ(m.host.latency.MeanMs(), 13);
}

TEST(StatsKeyLatency, KeysDroppedByAFullBufferAreNotFollowed) {
  Machine m;
  m.Type(std::string(KeyBuffer::kCapacity + 3, 'd'), 0);
  for (int i = 0; i < KeyBuffer::kCapacity; ++i) EXPECT_EQ(m.rt.ReadKey(), "d");
  EXPECT_EQ(m.rt.ReadKey(), "");
  m.host.latency.Shown(m.rt, 5);
  EXPECT_EQ(m.host.latency.Count(), static_cast<uint64_t>(KeyBuffer::kCapacity));
}

TEST(StatsUnderruns, AGapOfMoreThanOneWholeBufferIsOneUnderrun) {
  constexpr int kFrames = 480, kRate = 48000;  // 10 ms buffers
  struct Case {
    std::vector<double> callbacksMs;
    uint64_t underruns;
  };
  const Case cases[] = {
      {{0, 10, 20, 30, 40}, 0},  {{0, 2, 20, 22, 40}, 0},  // a device that asks in pairs
      {{0, 10, 29, 39}, 0},                                // late, but within one more buffer
      {{0, 10, 31, 41}, 1},                                // a buffer's time with nothing to play
      {{0, 10, 60, 70, 200}, 2},
  };
  for (const Case& c : cases) {
    UnderrunCounter counter;
    for (double ms : c.callbacksMs) counter.Callback(kFrames, kRate, ms);
    EXPECT_EQ(counter.Count(), c.underruns) << "first gap after " << c.callbacksMs[1] << " ms";
  }
}

}  // namespace
}  // namespace vx
