// The line of --stats. Apart from the rest of the figures so that the
// browser, which prints no such line, leaves out the number formatting.
#include <cstdio>

#include "hosts/common/stats.h"

namespace vx {
namespace {

std::string Fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

}  // namespace

std::string StatsLine(const RunFigures& f) {
  const double wallMs = StatsNowMs();
  const double cpu = ProcessCpuSeconds();
  std::string line = "stats: " + std::to_string(f.frames) + " frames presented";
  if (f.virtualTime) line += " (virtual 60 Hz display)";
  line += ", " + std::to_string(f.keysRead) + " keys read (each fight-loop pass reads one)";
  if (f.latency && f.latency->Count() > 0) {
    line += ", key to frame mean " + Fixed(f.latency->MeanMs(), 2) + " ms max " +
            Fixed(f.latency->MaxMs(), 2) + " ms over " + std::to_string(f.latency->Count()) +
            " keys";
    if (f.virtualTime) line += " (virtual time)";
  } else {
    line += ", no key reached the display";
  }
  line += ", CPU " + Fixed(cpu, 3) +
          " s = " + Fixed(wallMs > 0 ? 100.0 * cpu * 1000 / wallMs : 0, 2) + "% of " +
          Fixed(wallMs / 1000, 3) + " s wall";
  // To the microsecond, finer than a sample at 48 kHz: --to of a headless
  // replay given this ends where the run stood (a replay paused in the
  // window, say).
  line += ", game time " + Fixed(f.gameSeconds, 6) + " s";
  line += ", audio underruns " + (f.underruns ? std::to_string(*f.underruns) : "n/a (no device)");
  if (f.firstFrameMs >= 0) line += ", first frame at " + Fixed(f.firstFrameMs, 1) + " ms";
  line += ", peak memory " + Fixed(PeakMemoryMiB(), 1) + " MiB";
  if (!f.play.empty()) line += ", " + f.play;
  return line;
}

}  // namespace vx
