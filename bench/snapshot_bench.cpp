// Snapshots in the fight loop, as rollback needs them within one refresh:
// taking one, putting it back in place, and putting it back and running 8
// fight passes from it; and a snapshot's size. Each runs inside a headless
// game that has reached a look of the fight loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

namespace vx {
namespace {

// A recording of at least ten minutes of the computer playing itself.
const std::string& TenMinutes() {
  static const std::string text = [] {
    Options live = HeadlessOptions("", "/skip");
    live.cpu.left = live.cpu.right = true;
    live.cpu.seed = 7;
    live.cpu.matches = 12;
    live.recordInMemory = true;
    HeadlessRun run(live);
    run.Run();
    return run.session().RecordingText();
  }();
  return text;
}

// Jumps back and forth all over a ten-minute replay, as a player's keys
// would, once it has played through (so every snapshot is kept): each is
// timed from JumpTo to the first place at its moment. The figure is the
// slowest.
void BM_ReplaySlowestJump(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  double slowest = 0;
  for (auto _ : state) {
    Options options = HeadlessOptions();
    options.replayText = TenMinutes();
    HeadlessRun run(options);
    Session& session = run.session();
    session.KeepSeekSnapshots();
    const int64_t rate = 48000;
    const int64_t length = *session.ReplayLength();
    if (length < 600 * rate) state.SkipWithError("the replay is under ten minutes");
    // From the end back to the start by 7 s, then forward again by 5 s.
    std::vector<int64_t> targets;
    for (int64_t t = length - 2 * rate; t > 0; t -= 7 * rate) targets.push_back(t);
    for (int64_t t = 0; t < length - 5 * rate; t += 5 * rate) targets.push_back(t);
    size_t next = 0;
    std::optional<int64_t> target;
    Clock::time_point started;
    session.onPlace = [&](Session& s, bool) {
      const int64_t now = s.runtime().queue().Now();
      if (target) {
        if (now < *target) return;
        const std::chrono::duration<double, std::milli> took = Clock::now() - started;
        slowest = std::max(slowest, took.count());
        target.reset();
      } else if (now < length - rate) {
        return;  // playing through first
      }
      if (next == targets.size()) throw Done{};
      target = targets[next++];
      started = Clock::now();
      s.JumpTo(*target);
    };
    try {
      run.Run();
    } catch (const Done&) {
    }
  }
  state.counters["slowest_ms"] = slowest;
}
BENCHMARK(BM_ReplaySlowestJump)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vx
