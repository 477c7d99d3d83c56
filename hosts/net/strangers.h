// The host's book of the connections that have not said who they are: a
// machine that connected and has yet to send its hello. They get no answer
// but the transport's own handshake, and together hold little: at most
// kMost of them are kept (a new one lets the oldest go), none for longer
// than kHelloMs. An honest player or viewer says hello at once, so however
// many strangers come, it finds a place and keeps it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "hosts/net/transport.h"

namespace vx {

class Strangers {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kMost = 8;
  static constexpr int kHelloMs = 3000;

  // A connection came: the stranger to let go to make room for it, if any.
  std::optional<PeerId> Arrived(PeerId id, Clock::time_point now);
  // It said its hello, or is gone: no stranger any more.
  void Forget(PeerId id);
  bool Knows(PeerId id) const;
  // The strangers that have said nothing for kHelloMs by `now`, forgotten.
  std::vector<PeerId> Overdue(Clock::time_point now);
  size_t size() const { return waiting_.size(); }

 private:
  struct Waiting {
    PeerId id;
    Clock::time_point since;
  };
  std::vector<Waiting> waiting_;  // the oldest first
};

}  // namespace vx
