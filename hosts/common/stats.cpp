/*
 * Measures a run's CPU and wall time, peak memory, key latency and sound underruns. KeyLatency
 * keeps arrival times in waiting_; Sync moves those of read keys into running sums, and Shown
 * turns the sums into latencies. Arrived compares sizes only, so it needs a Sync before the host
 * types.
 */
#include "hosts/common/stats.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/runtime.h"

namespace vx {
namespace {

double CpuNow() {
  timespec t{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The clock starts with the hosts' static objects. Before them the loader
// mapped and linked the libraries, busy on the one thread all along, so the
// CPU time used by then stands in for the wall time that went by.
const double kLoaderMs = CpuNow() * 1000;
// Defined after kLoaderMs because initialisation follows the order of definition: the CPU reading
// ends where this clock starts.
const std::chrono::steady_clock::time_point kProgramStart = std::chrono::steady_clock::now();

}  // namespace

double ThreadCpuMs() {
  timespec t{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

double StatsNowMs() {
  return kLoaderMs +
         std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kProgramStart)
             .count();
}

double ProcessCpuSeconds() {
  return CpuNow();
}

double PeakMemoryMiB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  double kib = 0;
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmHWM: %lf", &kib) == 1) break;
  }
  std::fclose(status);
  return kib / 1024;
}

void KeyLatency::Sync(Runtime& rt) {
  const uint64_t reads = rt.keysRead() - readSeen_;
  readSeen_ = rt.keysRead();
  const size_t now = static_cast<size_t>(rt.keys().Size());
  // With three keys followed, one read and the buffer now empty, gone is 3: the oldest is timed,
  // the other two dropped. The test keeps the unsigned difference from wrapping when the buffer
  // has grown.
  const size_t gone = waiting_.size() > now ? waiting_.size() - now : 0;
  for (size_t i = 0; i < gone; ++i) {
    if (i < reads) {
      const double arrivedMs = waiting_.front();
      if (readCount_++ == 0) readFirstArrivalMs_ = arrivedMs;
      readArrivalSumMs_ += arrivedMs;
    }
    waiting_.pop_front();
  }
}

void KeyLatency::Arrived(Runtime& rt, double nowMs) {
  const size_t now = static_cast<size_t>(rt.keys().Size());
  while (waiting_.size() < now) waiting_.push_back(nowMs);
}

void KeyLatency::Rebase(Runtime& rt, double nowMs) {
  // The counter may have gone back, and an old readSeen_ would make the unsigned difference in
  // Sync wrap.
  readSeen_ = rt.keysRead();
  const size_t now = static_cast<size_t>(rt.keys().Size());
  while (waiting_.size() > now) waiting_.pop_back();
  while (waiting_.size() < now) waiting_.push_back(nowMs);
}

void KeyLatency::Shown(Runtime& rt, double nowMs) {
  Sync(rt);
  if (readCount_ == 0) return;
  // Arrivals are in order and none comes after now.
  count_ += readCount_;
  // Keys that arrived at 100 and 130 and show at 150 add 2 * 150 - 230 = 70, which is 50 + 20.
  sumMs_ += std::max(0.0, static_cast<double>(readCount_) * nowMs - readArrivalSumMs_);
  maxMs_ = std::max(maxMs_, nowMs - readFirstArrivalMs_);
  readCount_ = 0;
  readArrivalSumMs_ = 0;
}

void UnderrunCounter::Callback(int frames, int sampleRate, double nowMs) {
  // After 1024 frames at 48000 Hz, about 21.3 ms, a gap above 42.7 ms counts once, however long. A
  // negative lastMs_ means there is no earlier callback to measure from.
  if (lastMs_ >= 0 && nowMs - lastMs_ > 2 * lastPeriodMs_) count_.fetch_add(1);
  lastMs_ = nowMs;
  lastPeriodMs_ = 1000.0 * frames / sampleRate;
}

}  // namespace vx
