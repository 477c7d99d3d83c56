// The costs of the drawing services inside one pass of the game, next to the
// cost of simply filling the whole screen once (BM_PlainFill), the yardstick
// the others are read against.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "platform/turtle.h"

namespace {

using vx::LineStyle;
using vx::Screen;

void BM_PlainFill(benchmark::State& state) {
  std::vector<uint8_t> buffer(640 * 480);
  uint8_t c = 0;
  for (auto _ : state) {
    std::fill(buffer.begin(), buffer.end(), c++);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainFill);

void BM_FilledBox640x97(benchmark::State& state) {
  auto s = std::make_unique<Screen>();
  int c = 0;
  for (auto _ : state) {
    s->DrawLine(0, 190, 639, 286, ++c, LineStyle::kFilledBox);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FilledBox640x97);

// The sky of an arena: the lane band is drawn, then the sky painted from
// (0, 180) over a cleared screen. The clearing is outside the timing.
void BM_PaintSky(benchmark::State& state) {
  auto s = std::make_unique<Screen>();
  for (auto _ : state) {
    state.PauseTiming();
    s->ClearScreen();
    s->DrawLine(0, 190, 639, 286, 1, LineStyle::kFilledBox);
    state.ResumeTiming();
    s->Paint(0, 180, 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PaintSky);

void BM_PaintOnItsOwnColour(benchmark::State& state) {
  auto s = std::make_unique<Screen>();
  s->DrawLine(0, 190, 639, 286, 1, LineStyle::kFilledBox);
  s->Paint(0, 180, 1);
  for (auto _ : state) {
    s->Paint(0, 180, 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PaintOnItsOwnColour);

void BM_CircleRadius50Aspect2(benchmark::State& state) {
  auto s = std::make_unique<Screen>();
  int c = 0;
  for (auto _ : state) {
    s->DrawCircle(320, 242, 50, ++c, 2);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CircleRadius50Aspect2);

void BM_PrintText80(benchmark::State& state) {
  auto s = std::make_unique<Screen>();
  const std::string line(80, '\xDB');
  for (auto _ : state) {
    s->Locate(1, 1);
    s->PrintText(line);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PrintText80);

// One fighter in the stance: the head and the three turtle strings.
void BM_FighterStance(benchmark::State& state) {
  auto s = std::make_unique<Screen>();
  for (auto _ : state) {
    s->DrawCircle(25, 200, 10, 15);
    s->DrawTurtle("BM 25,210 C15");
    s->DrawTurtle("D25 R25 NU20 L25");
    s->DrawTurtle("D25 NG25 NF25");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FighterStance);

// What reading those three strings costs, which the screen's cache of read
// strings saves on every pass.
void BM_FighterStanceRead(benchmark::State& state) {
  vx::TurtleProgram placement, upper, lower;
  for (auto _ : state) {
    placement.Read("BM 25,210 C15");
    upper.Read("D25 R25 NU20 L25");
    lower.Read("D25 NG25 NF25");
    benchmark::DoNotOptimize(lower.Steps().data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FighterStanceRead);

}  // namespace
