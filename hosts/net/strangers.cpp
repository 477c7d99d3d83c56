/*
 * Keeps a short list of waiting connections in order of arrival and names those to drop, by count
 * or by age; closing them is left to the caller.
 */
#include "hosts/net/strangers.h"

#include <algorithm>

namespace vx {

std::optional<PeerId> Strangers::Arrived(PeerId id, Clock::time_point now) {
  // An id that comes again moves to the back with a fresh time, so it is never listed twice.
  Forget(id);
  std::optional<PeerId> out;
  if (waiting_.size() >= kMost) {
    out = waiting_.front().id;
    waiting_.erase(waiting_.begin());
  }
  waiting_.push_back({id, now});
  return out;
}

void Strangers::Forget(PeerId id) {
  std::erase_if(waiting_, [&](const Waiting& w) { return w.id == id; });
}

bool Strangers::Knows(PeerId id) const {
  return std::any_of(waiting_.begin(), waiting_.end(),
                     [&](const Waiting& w) { return w.id == id; });
}

std::vector<PeerId> Strangers::Overdue(Clock::time_point now) {
  std::vector<PeerId> out;
  // Arrival order lets the loop stop at the first one still in time.
  while (!waiting_.empty() && now - waiting_.front().since >= std::chrono::milliseconds(kHelloMs)) {
    out.push_back(waiting_.front().id);
    waiting_.erase(waiting_.begin());
  }
  return out;
}

}  // namespace vx
