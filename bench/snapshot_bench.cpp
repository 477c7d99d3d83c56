// Snapshots in the fight loop, as rollback needs them within one refresh:
// taking one, putting it back in place, putting it back and running 8 fight
// passes from it, a correction of 8 looks, and a snapshot's size. Each runs
// inside a headless game that has reached a look of the fight loop. Then
// jumps in replays of ten minutes and an hour, and the memory they hold.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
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

// A correction as rollback makes it: a snapshot kept at every look (in a
// ring, as Session::KeepLook keeps them), and every 8 looks the one of 8
// looks before restored and the 8 passes run again, each kept anew.
void BM_SnapshotCorrection8Looks(benchmark::State& state) {
  std::vector<Snapshot> ring(12);
  InFight([&](Session& session, int look) {
    if (look == 0) state.KeepRunning();  // the first iteration starts here
    if (look > 0 && look % 8 == 0) {
      if (!state.KeepRunning()) throw Done{};
      session.Restore(ring[(look - 8) % ring.size()]);
    }
    session.Capture(ring[look % ring.size()]);
  });
}
BENCHMARK(BM_SnapshotCorrection8Looks);

// The memory of one snapshot in the fight, in bytes: its own and its
// screen's blocks (which snapshots that have not changed them share).
size_t SnapshotBytes(const Snapshot& snapshot, std::unordered_set<const void*>& seen) {
  const RuntimeData& r = snapshot.machine.runtime;
  return sizeof snapshot + r.pending_.capacity() * sizeof(SoundEntry) + r.line_.capacity() +
         snapshot.game.leftName.capacity() + snapshot.game.rightName.capacity() +
         snapshot.machine.screen.pixels_.Bytes(seen);
}

void BM_SnapshotSize(benchmark::State& state) {
  InFight([&](Session& session, int) {
    Snapshot snapshot;
    for (auto _ : state) session.Capture(snapshot);
    std::unordered_set<const void*> seen;
    state.counters["bytes"] = static_cast<double>(SnapshotBytes(snapshot, seen));
    throw Done{};
  });
}
BENCHMARK(BM_SnapshotSize)->Iterations(1);

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// A recording of at least `minutes` of the computer playing itself (a
// match takes it under a minute).
const std::string& ComputerPlaying(int minutes) {
  static std::map<int, std::string> texts;
  std::string& text = texts[minutes];
  if (text.empty()) {
    Options live = HeadlessOptions("", "/skip");
    live.cpu.left = live.cpu.right = true;
    live.cpu.seed = 7;
    live.cpu.matches = minutes * 6 / 5;
    live.recordInMemory = true;
    HeadlessRun run(live);
    run.Run();
    text = run.session().RecordingText();
  }
  return text;
}

// The heap the process holds now, in MiB (glibc's count of the bytes in use).
double HeapMiB() {
  const struct mallinfo2 heap = mallinfo2();
  return static_cast<double>(heap.uordblks + heap.hblkhd) / 1048576;
}

// Jumps back and forth all over a replay of state.range(0) minutes, as a
// player's keys would, once it has played through (so every snapshot is
// kept): each is timed from JumpTo to the first place at its moment. The
// figures are the slowest, and the memory the replay holds once played
// through (its seek snapshots with it: the growth of the heap).
void BM_ReplaySlowestJump(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const int64_t minutes = state.range(0);
  const std::string& recording = ComputerPlaying(static_cast<int>(minutes));
  double slowest = 0, heldMiB = 0;
  for (auto _ : state) {
    const double before = HeapMiB();
    Options options = HeadlessOptions();
    options.replayText = recording;
    HeadlessRun run(options);
    Session& session = run.session();
    session.KeepSeekSnapshots();
    const int64_t rate = 48000;
    const int64_t length = *session.ReplayLength();
    if (length < minutes * 60 * rate) state.SkipWithError("the replay is too short");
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
      if (next == 0) heldMiB = HeapMiB() - before;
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
  state.counters["held_mib"] = heldMiB;
}
BENCHMARK(BM_ReplaySlowestJump)
    ->ArgName("minutes")
    ->Arg(10)
    ->Arg(60)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vx
