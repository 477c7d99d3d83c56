// What waking up costs on this machine, doing nothing else: a thread for
// each rate given, waking that many times a second and sleeping in the
// kernel between. While the picture changes (the flashing start signal) the
// window's main loop wakes once a refresh (60 Hz), and while a sound plays
// the sound card's thread for every buffer (48000 / 512 = 93.75 Hz); an idle
// figure cannot go below the floor of its wakes. measure-live.sh prints it
// beside the start signal's.
//
//   vexaroon_wake_floor SECONDS HZ [HZ ...]
//
// Prints the share of one core the process used, in per cent.
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr double kNsPerSecond = 1e9;

void WakeAt(double hz, double seconds) {
  const timespec period{0, static_cast<long>(kNsPerSecond / hz)};
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) ppoll(nullptr, 0, &period, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 2 ? std::atof(argv[1]) : 0;
  std::vector<double> rates;
  for (int i = 2; i < argc; ++i) rates.push_back(std::atof(argv[i]));
  bool valid = seconds > 0 && !rates.empty();
  for (double hz : rates) valid = valid && hz >= 1 && hz <= 10000;
  if (!valid) {
    std::fprintf(stderr, "usage: vexaroon_wake_floor SECONDS HZ [HZ ...] (1 to 10000 Hz)\n");
    return 2;
  }
  std::vector<std::thread> threads;
  for (double hz : rates) threads.emplace_back(WakeAt, hz, seconds);
  for (std::thread& t : threads) t.join();
  timespec cpu{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  std::printf("%.2f\n", 100 * (cpu.tv_sec + cpu.tv_nsec / kNsPerSecond) / seconds);
  return 0;
}
