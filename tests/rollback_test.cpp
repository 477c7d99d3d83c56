// Rollback in online fights: two headless sides in one process, over a
// network in memory whose messages arrive after a random time, so that each
// side plays the other's keys late and corrects itself. Whatever the keys'
// timing and the delays, both sides agree on every look, and the agreed
// game is the one a local run of the same keys at the same looks plays: the
// replay of either side's recording, which checks the machine's digest on
// the way and ends on the same machine.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>

#include "hosts/common/snapshot.h"
#include "hosts/headless/headless.h"
#include "tests/support/memory_network.h"
#include "tests/support/temp_files.h"

namespace vx {
namespace {

struct Side {
  int code = -1;
  std::string recording;
  uint64_t machine = 0;  // the digest of the machine at the end
  uint64_t corrections = 0;
};

uint64_t EndDigest(HeadlessRun& run) {
  MachineData machine;
  run.runtime().Save(machine);
  return MachineDigest(machine, run.game().state);
}

Side Finish(HeadlessRun& run) {
  Side side;
  side.code = run.Run();
  side.recording = ReadFile(run.session().options().record);
  side.machine = EndDigest(run);
  if (const OnlinePlay* online = run.session().online()) side.corrections = online->Corrections();
  return side;
}

// Each side records into a file of its own (a side whose game differed
// would write its recording into the current folder otherwise).
Options SideOptions(const std::string& keys, NetRole role, const MemoryNetwork& net, int rollback) {
  static const std::filesystem::path dir = TempDir("rollback");
  Options o = HeadlessOptions(keys, role == NetRole::kHost ? "/skip" : "");
  o.netRole = role;
  o.netAt = {"memory", kDefaultPort};
  o.network = net.network();
  o.rollback = rollback;
  o.record = (dir / (role == NetRole::kHost ? "host.vxr" : "join.vxr")).string();
  return o;
}

// Plays one game: the host's keys, the joiner's, each message `minMs` to
// `maxMs` on its way.
std::pair<Side, Side> PlayOnline(const std::string& hostKeys, const std::string& joinKeys,
                                 uint32_t seed, int minMs, int maxMs, int rollback) {
  MemoryNetwork net(seed, minMs, maxMs);
  HeadlessRun host(SideOptions(hostKeys, NetRole::kHost, net, rollback));
  Side hostSide;
  std::thread hosting([&] { hostSide = Finish(host); });
  HeadlessRun join(SideOptions(joinKeys, NetRole::kJoin, net, rollback));
  Side joinSide = Finish(join);
  hosting.join();
  return {hostSide, joinSide};
}

// Fight keys at random moments: walks, blows and the special sequences,
// with pauses of game time between them, for one fighter's player.
std::string RandomFight(std::mt19937& random, bool left) {
  static const char* kLeft[] = {"a", "d", "x", "z", "adzxx", "aaadddx", "adadadz"};
  static const char* kRight[] = {"4", "6", ".", "0", "460..", "444666.", "4646460"};
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  std::string keys;
  for (int i = 10 + pick(30); i > 0; --i) {
    keys += (left ? kLeft : kRight)[pick(7)];
    if (pick(2)) keys += "<wait " + std::to_string(pick(400)) + ">";
  }
  return keys;
}

TEST(Rollback, TheAgreedGameIsTheLocalRunOfItsKeysWhateverTheDelays) {
  struct Case {
    int minMs, maxMs, rollback;
  };
  // Short and long trips, jitter, lockstep for comparison, a window of one.
  const Case kCases[] = {{0, 3, 8}, {5, 25, 8}, {20, 60, 8}, {5, 25, 0}, {5, 25, 1}};
  uint64_t corrections = 0;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    const Case& c = kCases[seed % std::size(kCases)];
    std::mt19937 random(seed);
    const std::string hostKeys = "<enter>Ann<enter>q" + RandomFight(random, true);
    const std::string joinKeys = "Bob<enter>" + RandomFight(random, random() % 2 == 0);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(c.minMs) + "-" +
                 std::to_string(c.maxMs) + " ms, rollback " + std::to_string(c.rollback));
    auto [host, join] = PlayOnline(hostKeys, joinKeys, seed, c.minMs, c.maxMs, c.rollback);
    ASSERT_EQ(host.code, 0);
    ASSERT_EQ(join.code, 0);
    EXPECT_EQ(host.recording, join.recording);
    EXPECT_EQ(host.machine, join.machine);
    if (c.rollback == 0) {
      EXPECT_EQ(host.corrections + join.corrections, 0u);
    }
    corrections += host.corrections + join.corrections;

    Options local = HeadlessOptions();
    local.replayText = host.recording;
    HeadlessRun replay(local);
    EXPECT_EQ(replay.Run(), 0);
    EXPECT_EQ(EndDigest(replay), host.machine);
  }
  EXPECT_GT(corrections, 0u);
}

}  // namespace
}  // namespace vx
