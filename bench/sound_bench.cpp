// Synthesis cost: one second of a busy tune at 48 kHz, played through the
// queue in audio-callback-sized blocks. "cpu_per_audio_second" is the time it
// takes to make one second of sound: 10 ms would be 1 % of one core.

#include <benchmark/benchmark.h>

#include <vector>

#include "platform/sound.h"

namespace vx {
namespace {

void BM_SynthesiseOneSecondOfTitleTune(benchmark::State& state) {
  constexpr int kRate = 48000, kBlock = 512;
  MusicInterpreter music;
  std::vector<SoundEntry> tune;
  music.Parse(
      "o2t250l4 e p8 e p8 e p8 edge p8 e p8 e p8 ed o1b o2 e p8 e p8 e p8 edge p8 e p16 e p32 "
      "t255l6 ee p24 ee p4",
      tune);
  std::vector<int16_t> out(kBlock);
  for (auto _ : state) {
    SoundQueue q(kRate);
    size_t next = 0;
    for (int done = 0; done < kRate; done += kBlock) {
      while (q.TryPush(tune[next])) next = (next + 1) % tune.size();
      int n = std::min(kBlock, kRate - done);
      q.Advance(n, out.data());
      benchmark::DoNotOptimize(out.data());
    }
  }
  // Seconds of work per second of sound.
  state.counters["cpu_per_audio_second"] = benchmark::Counter(
      1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SynthesiseOneSecondOfTitleTune)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vx
