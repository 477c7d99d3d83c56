// What waking up costs on this machine, doing nothing else: one thread that
// wakes as often as the window's main loop (once a refresh) and one that
// wakes as often as the sound card's callback (48000 / 512 Hz), each
// sleeping in the kernel between. The window's idle figures cannot go below
// this floor without waking less often; measure-live.sh prints it beside
// them.
//
//   vexaroon_wake_floor SECONDS
//
// Prints the share of one core the process used, in per cent.
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

constexpr double kRefreshHz = 60;              // what Xvfb reports to SDL
constexpr double kCallbackHz = 48000.0 / 512;  // the window's sound buffer
constexpr double kNsPerSecond = 1e9;

void WakeAt(double hz, double seconds) {
  const long periodNs = static_cast<long>(kNsPerSecond / hz);
  const timespec period{0, periodNs};
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) ppoll(nullptr, 0, &period, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: vexaroon_wake_floor SECONDS\n");
    return 2;
  }
  std::thread audio(WakeAt, kCallbackHz, seconds);
  WakeAt(kRefreshHz, seconds);
  audio.join();
  timespec cpu{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  std::printf("%.2f\n", 100 * (cpu.tv_sec + cpu.tv_nsec / kNsPerSecond) / seconds);
  return 0;
}
