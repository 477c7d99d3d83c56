// A game's side of a relay's room (vexaroon-relay, relay/), as a
// `Transport`: the game's messages go through the relay, unread, to the
// room's other side. The host's peers are its guests, by their slot in the
// room (1 to kRelayGuests: a player, viewers); a guest's one peer, 0, is
// the host. Under it lies one connection to the relay, itself a
// `Transport` (ENet's natively, a WebSocket's in the page), so both kinds
// of side meet in one room.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "hosts/net/relay_protocol.h"
#include "hosts/net/transport.h"

namespace vx {

class RelayTransport final : public Transport {
 public:
  enum class Role : uint8_t { kHost, kGuest };
  // Over `relay`, whose peer 0 is a connection to the relay being made (as
  // ConnectTo makes it): once it is made, the host opens a room, a guest
  // enters the room of `code`.
  RelayTransport(std::unique_ptr<Transport> relay, Role role, uint32_t code = 0);

  // The room's code, once the relay has given it (the host's; a guest's is
  // the one it entered).
  std::optional<uint32_t> Code() const { return code_; }
  // This side's address as the relay sees it (the host's, with the code).
  std::optional<RelayAddress> OwnAddress() const { return own_; }
  // A peer's address and link as the relay saw them: where a direct path
  // may be tried.
  std::optional<RelayAddress> PeerAddress(PeerId peer) const;
  std::optional<RelayLink> PeerLink(PeerId peer) const;
  // Whether the connection to the relay is gone (refused, lost), and why:
  // one line, empty while it stands.
  bool Lost() const { return lost_; }
  const std::string& Problem() const { return problem_; }

  NetEvent Poll(int timeoutMs) override;
  void Send(PeerId peer, std::string_view message) override;
  void Flush() override { relay_->Flush(); }
  // The host sends a guest away; a guest leaves the room.
  void Close(PeerId peer) override;
  // Leaves the relay: a host's room ends, its guests hear it (Linger then
  // lets the goodbye be heard).
  void Leave();
  void Linger(int ms) override { relay_->Linger(ms); }
  // Every peer's messages share the one connection to the relay.
  size_t Backlog(PeerId) const override { return relay_->Backlog(0); }
  uint64_t BytesSent() const override { return relay_->BytesSent(); }
  uint64_t BytesReceived() const override { return relay_->BytesReceived(); }
  int Port() const override { return relay_->Port(); }

 private:
  struct Side {
    bool here = false;
    RelayLink link = RelayLink::kUdp;
    RelayAddress address;
  };
  void Take(const NetEvent& e);
  void Heard(const RelayMessage& m);
  // The connection to the relay ends: every peer is closed.
  void Lose(std::string problem, bool timedOut);
  void Closed(PeerId peer, bool timedOut);

  std::unique_ptr<Transport> relay_;
  Role role_;
  std::optional<uint32_t> code_;
  std::optional<RelayAddress> own_;
  std::array<Side, kRelayGuests + 1> sides_{};  // by PeerId: the host's guests, a guest's host
  bool lost_ = false;
  bool guestEnded_ = false;  // a guest's kClosed for the host was given
  std::string problem_;
  std::deque<NetEvent> pending_;  // at most one a side and one more
};

// A connection to the relay at `relay` (ENet) with a room opened on it, or
// one entering the room of `code`. Null with `error` set where no socket
// can be made or the name found.
std::unique_ptr<RelayTransport> HostThroughRelay(const Endpoint& relay, std::string& error);
std::unique_ptr<RelayTransport> JoinThroughRelay(const Endpoint& relay, uint32_t code,
                                                 std::string& error);
// Where the room of `code` is, of a relay run as `instances` instances
// behind the name of `relay`: instance N (from 0) on its port + N.
Endpoint RelayInstance(const Endpoint& relay, uint32_t code, int instances);

}  // namespace vx
