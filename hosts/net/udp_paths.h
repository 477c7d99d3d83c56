// What a direct path through two NATs needs of the UDP transport (ENet's,
// hosts/net/enet_transport.cpp): one socket that talks to the relay, lets
// the other side in and sends it the datagrams that open this side's NAT,
// so that the address the relay saw is the one the other side reaches.
#pragma once

#include <memory>
#include <optional>

#include "hosts/net/relay_protocol.h"
#include "hosts/net/transport.h"

namespace vx {

class UdpTransport : public Transport {
 public:
  // One datagram of a byte to `to` from this side's socket: this side's
  // NAT then lets in what `to` sends back. ENet reads nothing so short.
  virtual void Punch(const RelayAddress& to) = 0;
  // A connection to `to` from this socket, made when Poll says kConnected
  // for the id returned (or refused: kClosed); none where no place is free.
  virtual std::optional<PeerId> Connect(const RelayAddress& to) = 0;
  // Where a peer's packets come from.
  virtual std::optional<RelayAddress> AddressOf(PeerId peer) const = 0;
};

// Listens on `at` for `peers` connections and opens one more to `relay`,
// peer 0, from the same socket. Null with `error` set as ListenOn's.
std::unique_ptr<UdpTransport> ListenAndConnect(const Endpoint& at, int peers, const Endpoint& relay,
                                               std::string& error);

}  // namespace vx
