/*
 * Presents a room reached over one relay connection as a Transport with peers of its own. Poll
 * draws events from the inner transport, Take greets the relay and decodes its messages, and Heard
 * checks them against the room's state and queues what the game should see in pending_, which Poll
 * hands out in order. Send and Close go the other way, through the inner transport's peer 0. Once
 * Lose or Leave has set lost_, further relay events are ignored and nothing more is sent, though
 * events already queued are still delivered.
 */
#include "hosts/net/relay_transport.h"

#include <chrono>

namespace vx {
namespace {

using Kind = RelayMessage::Kind;

int64_t NowMs() {
  using namespace std::chrono;
  // Steady time, so setting the system clock cannot stretch or cut short a wait in Poll.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

RelayTransport::RelayTransport(std::unique_ptr<Transport> relay, Role role, uint32_t code)
    : relay_(std::move(relay)), role_(role) {
  if (role == Role::kGuest) code_ = code;
}

std::optional<RelayAddress> RelayTransport::PeerAddress(PeerId peer) const {
  if (peer >= sides_.size() || !sides_[peer].here) return std::nullopt;
  return sides_[peer].address;
}

std::optional<RelayLink> RelayTransport::PeerLink(PeerId peer) const {
  if (peer >= sides_.size() || !sides_[peer].here) return std::nullopt;
  return sides_[peer].link;
}

NetEvent RelayTransport::Poll(int timeoutMs) {
  // The deadline is fixed once because some relay events give the game nothing, such as the room's
  // opening: if that comes 20 ms into a wait of 50, the next inner Poll gets the remaining 30. A
  // negative timeout counts as 0.
  const int64_t until = NowMs() + std::max(0, timeoutMs);
  while (pending_.empty()) {
    const int64_t left = std::max<int64_t>(0, until - NowMs());
    const NetEvent e = relay_->Poll(static_cast<int>(left));
    if (e.kind == NetEvent::Kind::kNone) return e;  // the time is up, or a signal
    Take(e);
  }
  NetEvent out = std::move(pending_.front());
  pending_.pop_front();
  return out;
}

void RelayTransport::Take(const NetEvent& e) {
  if (lost_) return;
  switch (e.kind) {
    case NetEvent::Kind::kConnected: {
      RelayMessage m;
      m.kind = role_ == Role::kHost ? Kind::kOpen : Kind::kEnter;
      // EncodeRelay writes the code for an enter but not for an open, so the host's 0 never goes
      // out.
      m.code = code_.value_or(0);
      relay_->Send(0, EncodeRelay(m));
      relay_->Flush();
      break;
    }
    case NetEvent::Kind::kMessage: {
      const Parsed<RelayMessage> m = DecodeRelay(e.data, false);
      if (!m) return Lose("the relay sent " + m.Error(), false);
      Heard(*m);
      break;
    }
    case NetEvent::Kind::kClosed:
      Lose(e.timedOut ? "the relay stopped answering" : "the relay closed the connection",
           e.timedOut);
      break;
    case NetEvent::Kind::kNone:
      break;
  }
}

void RelayTransport::Heard(const RelayMessage& m) {
  // A slot the relay names must be one of this side's: a guest hears only
  // of the host (0), a host only of its guests.
  const bool host = role_ == Role::kHost;
  if ((m.kind == Kind::kMet || m.kind == Kind::kData || m.kind == Kind::kGone) &&
      (host ? m.slot == 0 : m.slot != 0))
    return Lose("the relay named slot " + std::to_string(m.slot), false);
  // DecodeRelay has held the slot to 9 or less, so it fits sides_. A room or a refusal carries no
  // slot and leaves it 0, with the side unused.
  Side& side = sides_[m.slot];
  switch (m.kind) {
    case Kind::kRoom:
      // own_ is set here alone, so it also serves as the mark that the host's room is open; the
      // meeting case below relies on that.
      if (!host || own_) return Lose("the relay sent a second room", false);
      code_ = m.code;
      own_ = m.address;
      break;
    case Kind::kMet:
      if (side.here || (host && !own_)) return Lose("the relay sent a meeting out of place", false);
      side = {true, m.link, m.address};
      pending_.push_back({NetEvent::Kind::kConnected, m.slot, {}, false});
      break;
    case Kind::kData:
      if (!side.here) return Lose("the relay sent a message from no one", false);
      pending_.push_back({NetEvent::Kind::kMessage, m.slot, m.payload, false});
      break;
    case Kind::kGone:
      // A guest the host sent away may still be on its way out.
      if (side.here) Closed(m.slot, false);
      break;
    case Kind::kRefused:
      return Lose(RefusalText(m.refusal), false);
    // DecodeRelay, told the message comes from the relay, already turns away open, enter and kick,
    // so this only backs it up.
    default:
      return Lose("the relay sent a message meant for it", false);
  }
}

// For a guest this also sets guestEnded_: after a gone for slot 0 the relay connection may still
// drop, and Lose must not then report the host closed a second time.
void RelayTransport::Closed(PeerId peer, bool timedOut) {
  sides_[peer].here = false;
  if (role_ == Role::kGuest) guestEnded_ = true;
  pending_.push_back({NetEvent::Kind::kClosed, peer, {}, timedOut});
}

// Runs at most once, since it is reached through Take, which returns early when lost_ is set.
// Closings go behind the messages already in pending_, so the game reads those first.
void RelayTransport::Lose(std::string problem, bool timedOut) {
  lost_ = true;
  problem_ = std::move(problem);
  relay_->Close(0);
  if (role_ == Role::kGuest) {
    // A guest's one peer closes, met or not: a refused connection.
    if (!guestEnded_) Closed(0, timedOut);
    return;
  }
  // With no guest present this queues nothing, so a host learns of a refusal from Lost() and
  // Problem(), not from an event.
  for (PeerId peer = 1; peer < sides_.size(); ++peer)
    if (sides_[peer].here) Closed(peer, timedOut);
}

void RelayTransport::Send(PeerId peer, std::string_view message) {
  if (lost_ || peer >= sides_.size() || !sides_[peer].here) return;
  RelayMessage m;
  m.kind = Kind::kData;
  m.slot = static_cast<uint8_t>(peer);
  m.payload = std::string(message);
  relay_->Send(0, EncodeRelay(m));
}

void RelayTransport::Close(PeerId peer) {
  if (lost_ || peer >= sides_.size() || !sides_[peer].here) return;
  // Cleared before the kick goes out: this side asked for the closing, so no kClosed is queued,
  // and the relay's later gone for this slot is ignored.
  sides_[peer].here = false;
  if (role_ == Role::kGuest) return Leave();
  RelayMessage m;
  m.kind = Kind::kKick;
  m.slot = static_cast<uint8_t>(peer);
  relay_->Send(0, EncodeRelay(m));
  relay_->Flush();
}

// Sets lost_ but neither problem_ nor any kClosed, so after leaving of its own accord a side sees
// Lost() true with an empty Problem().
void RelayTransport::Leave() {
  if (lost_) return;
  lost_ = guestEnded_ = true;
  relay_->Close(0);
}

std::unique_ptr<RelayTransport> HostThroughRelay(const Endpoint& relay, std::string& error) {
  std::unique_ptr<Transport> link = ConnectTo(relay, error);
  if (!link) return nullptr;
  return std::make_unique<RelayTransport>(std::move(link), RelayTransport::Role::kHost);
}

std::unique_ptr<RelayTransport> JoinThroughRelay(const Endpoint& relay, uint32_t code,
                                                 std::string& error) {
  std::unique_ptr<Transport> link = ConnectTo(relay, error);
  if (!link) return nullptr;
  return std::make_unique<RelayTransport>(std::move(link), RelayTransport::Role::kGuest, code);
}

Endpoint RelayInstance(const Endpoint& relay, uint32_t code, int instances) {
  Endpoint at = relay;
  // Instances differ by port alone: with a base port of 48979, instance 1 is at 48980.
  at.port += CodeInstance(code, instances);
  return at;
}

}  // namespace vx
