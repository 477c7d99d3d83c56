// Outages ridden out: the other side silent for less than the patience
// freezes the game (the look waits for its keys, as it would for a slow
// network), with a line and a note saying so, and the game goes on where
// it stood when the link is back. The transport decides when the silence
// has lasted too long (kClosed, timedOut): OnlinePlay::Lost says so.
#include <cstdio>

#include "hosts/net/online.h"

namespace vx {
namespace {

// Heard from none of this, with ENet's keep-alive every quarter of a
// second (and the keys every look), the other side is not merely slow.
constexpr int kOutageMs = 1000;
constexpr const char* kOutageNote = "connection lost, waiting…";

}  // namespace

std::string OnlinePlay::OtherSide() const {
  return role_ == NetRole::kWatch ? "the game's host" : "the other player";
}

void OnlinePlay::SetPatience(int ms) {
  patienceMs_ = ms;
  net_->SetPatience(ms);
}

void OnlinePlay::Outage() {
  const Peer* other = Other();
  const int quietMs = other ? net_->QuietMs(other->id) : 0;
  if (!outage_ && quietMs >= kOutageMs) {
    outage_ = true;
    outageFrom_ = std::chrono::steady_clock::now() - std::chrono::milliseconds(quietMs);
    if (hooks_.say)
      hooks_.say(std::string(kOutageNote) + " (nothing heard from " + OtherSide() + " for " +
                 std::to_string(quietMs / 1000) + " s; the game stands for up to " +
                 std::to_string(patienceMs_ / 1000) + " s)");
    if (hooks_.note) hooks_.note(kOutageNote);
  } else if (outage_ && quietMs < kOutageMs) {
    outage_ = false;
    char line[96];
    std::snprintf(
        line, sizeof line, "the connection is back after %.1f s; the game goes on",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - outageFrom_).count());
    if (hooks_.say) hooks_.say(line);
    if (hooks_.note) hooks_.note("");
  }
}

}  // namespace vx
