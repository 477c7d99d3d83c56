/*
 * Works out refresh times from the last present and remembers since when a changed picture has
 * waited.
 */
#include "hosts/common/present_pacer.h"

#include <cmath>

#include "platform/runtime.h"

namespace vx {

double PresentPacer::NextRefresh(double now) const {
  if (!paced_) return now + period_;
  const double next = last_ + period_;
  if (next > now) return next;
  // Stays in step with the last present: with last_ 100, period_ 16 and now 140, fmod gives 8 and
  // the result is 148.
  return now + period_ - std::fmod(now - last_, period_);
}

void PresentPacer::Waiting(double now) {
  if (pending_) return;
  pending_ = true;
  since_ = now;
}

void PresentPacer::Presented(uint64_t revision, double at) {
  shown_ = revision;
  last_ = at;
  paced_ = true;
  pending_ = false;
  ++frames_;
}

RunFigures PresentPacer::Figures(const Runtime& rt) const {
  RunFigures figures;
  figures.frames = frames_;
  figures.keysRead = rt.keysRead();
  figures.latency = &latency;
  return figures;
}

}  // namespace vx
