// Snapshots in the fight loop, as rollback needs them within one refresh:
// taking one, putting it back in place, and putting it back and running 8
// fight passes from it; and a snapshot's size. Each runs inside a headless
// game that has reached a look of the fight loop.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "hosts/common/snapshot.h"
#include "hosts/headless/headless.h"
#include "tests/support/key_lists.h"

namespace vx {
namespace {

// Ends the game once a benchmark is done with it.
struct Done {};

// Runs a game to its first fight look with walking and blows to follow, and
// calls `atLook` at every look of the fight loop from there, with its count.
void InFight(const std::function<void(Session&, int)>& atLook) {
  HeadlessRun run(
      HeadlessOptions("<enter>Ann<enter>Bob<enter>q" + RepeatScript("dx4.", 2000), "/skip"));
  int looks = 0;
  run.session().onPlace = [&](Session& session, bool look) {
    if (look && session.game().state.place.site == Site::kFight) atLook(session, looks++);
  };
  try {
    run.Run();
  } catch (const Done&) {
  }
}

// The Session catches the end of a run only for its own ends: a benchmark
// that is done unwinds past it.
void BM_SnapshotCapture(benchmark::State& state) {
  InFight([&](Session& session, int) {
    Snapshot snapshot;
    for (auto _ : state) {
      session.Capture(snapshot);
      benchmark::DoNotOptimize(snapshot);
    }
    throw Done{};
  });
}
BENCHMARK(BM_SnapshotCapture);

void BM_SnapshotRestoreInPlace(benchmark::State& state) {
  InFight([&](Session& session, int) {
    Snapshot snapshot;
    session.Capture(snapshot);
    for (auto _ : state) session.Restore(snapshot);
    throw Done{};
  });
}
BENCHMARK(BM_SnapshotRestoreInPlace);

// From the snapshot's look, restored, through 8 passes of walking and blows
// (each drawn whole, with its blow's refresh) to the eighth look after it.
void BM_SnapshotRestoreAnd8Passes(benchmark::State& state) {
  Snapshot snapshot;
  InFight([&](Session& session, int look) {
    if (look == 0) {
      session.Capture(snapshot);
      state.KeepRunning();  // the first iteration starts here
    } else if (look % 8 == 0) {
      if (!state.KeepRunning()) throw Done{};
      session.Restore(snapshot);
    }
  });
}
BENCHMARK(BM_SnapshotRestoreAnd8Passes);

// The memory of one snapshot in the fight, in bytes.
void BM_SnapshotSize(benchmark::State& state) {
  InFight([&](Session& session, int) {
    Snapshot snapshot;
    for (auto _ : state) session.Capture(snapshot);
    const RuntimeData& r = snapshot.machine.runtime;
    state.counters["bytes"] = static_cast<double>(
        sizeof snapshot + r.pending_.capacity() * sizeof(SoundEntry) + r.line_.capacity() +
        snapshot.game.leftName.capacity() + snapshot.game.rightName.capacity());
    throw Done{};
  });
}
BENCHMARK(BM_SnapshotSize)->Iterations(1);

}  // namespace
}  // namespace vx
