// The fight scene is redrawn on every keystroke of a fight: the arena, the
// status bar and both fighters over what the previous pass left. Each figure
// is also shown as "xFill", its time per call divided by the time of one
// plain fill of the 640x480 screen (307,200 bytes) measured in the same run.
// A whole pass should cost less than one plain fill.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "game/game.h"
#include "platform/screen.h"
#include "tests/support/null_io.h"

namespace vx {
namespace {

constexpr size_t kScreenBytes = size_t{Screen::kWidth} * Screen::kMaxHeight;

void Fill(std::vector<uint8_t>& bytes, int value) {
  std::memset(bytes.data(), value & 15, bytes.size());
  benchmark::ClobberMemory();
}

using Clock = std::chrono::steady_clock;

// Seconds per plain fill, the median of a few batches. Measured again after
// every benchmark, so that both figures of a ratio come from the same moment
// of the run (clock speed and neighbours change over a run).
double FillSeconds() {
  static std::vector<uint8_t> bytes(kScreenBytes, 1);
  std::vector<double> batches;
  constexpr int kFillsPerBatch = 100;
  for (int batch = 0; batch < 15; ++batch) {
    const auto start = Clock::now();
    for (int i = 0; i < kFillsPerBatch; ++i) Fill(bytes, batch + i);
    const std::chrono::duration<double> took = Clock::now() - start;
    batches.push_back(took.count() / kFillsPerBatch);
  }
  std::nth_element(batches.begin(), batches.begin() + batches.size() / 2, batches.end());
  return batches[batches.size() / 2];
}

// Runs the benchmark loop over `body` and adds "xFill": the time of one
// call of `body` divided by the time of one plain fill.
template <class Body>
void RunAgainstFill(benchmark::State& state, Body&& body) {
  const auto start = Clock::now();
  for (auto _ : state) body();
  const std::chrono::duration<double> took = Clock::now() - start;
  const double perCall =
      took.count() / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["xFill"] = perCall / FillSeconds();
}

// A fight screen as a match leaves it after its first drawing.
struct Scene {
  explicit Scene(int16_t arena) : screen(std::make_unique<Screen>()), game(*screen, io) {
    game.state.arena = arena;
    game.state.leftName = "Left";
    game.state.rightName = "Right";
    game.state.leftX = 300;
    game.state.rightX = 340;
    game.state.laneColor = game.DrawArena();
    game.DrawStatus();
  }
  std::unique_ptr<Screen> screen;
  NullIo io;
  Game game;
};

// The yardstick itself; its xFill should come out close to 1.
void BM_SceneFill(benchmark::State& state) {
  std::vector<uint8_t> bytes(kScreenBytes, 1);
  int value = 0;
  RunAgainstFill(state, [&] { Fill(bytes, ++value); });
}
BENCHMARK(BM_SceneFill);

void BM_SceneArenaRedraw(benchmark::State& state) {
  Scene scene(static_cast<int16_t>(state.range(0)));
  RunAgainstFill(state, [&] { scene.game.DrawArena(); });
}
BENCHMARK(BM_SceneArenaRedraw)->ArgName("arena")->DenseRange(1, 7);

void BM_SceneStatus(benchmark::State& state) {
  Scene scene(1);
  scene.game.state.leftHealth = 63;
  scene.game.state.rightHealth = 18;
  RunAgainstFill(state, [&] { scene.game.DrawStatus(); });
}
BENCHMARK(BM_SceneStatus);

void BM_SceneFighter(benchmark::State& state) {
  Scene scene(1);
  const auto pose = static_cast<Pose>(state.range(0));
  RunAgainstFill(state, [&] { scene.game.DrawFighter(Player::kLeft, pose); });
}
BENCHMARK(BM_SceneFighter)->ArgName("pose")->DenseRange(0, 2);

// One pass of the fight loop: the arena, the status bar, both fighters.
void BM_ScenePass(benchmark::State& state) {
  Scene scene(static_cast<int16_t>(state.range(0)));
  Game& game = scene.game;
  int pose = 0;
  RunAgainstFill(state, [&] {
    game.state.laneColor = game.DrawArena();
    game.DrawStatus();
    game.DrawFighter(Player::kRight, Pose::kStance);
    game.DrawFighter(Player::kLeft, static_cast<Pose>(pose));
    pose = (pose + 1) % 3;
  });
}
BENCHMARK(BM_ScenePass)->ArgName("arena")->DenseRange(1, 7);

}  // namespace
}  // namespace vx
