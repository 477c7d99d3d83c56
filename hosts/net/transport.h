// The network under online play: connections that carry whole messages,
// reliable and in order, with the connection's management (its opening, the
// goodbye, a timeout for a peer gone silent) left to the library behind it.
// The game's protocol (hosts/net/protocol.h) knows nothing of the library:
// this interface is all it uses, so that a transport for the browser (a
// WebSocket or WebRTC one) can stand beside the ENet one
// (hosts/net/enet_transport.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/parsed.h"

namespace vx {

// The port a host listens on when none is given: in the dynamic range, and
// the game's initials on a phone's keypad (V=8, X=9, R=7 and 7, 8 again).
constexpr int kDefaultPort = 48978;

// A place on the network as the player types it: "HOST[:PORT]",
// "[ADDRESS]:PORT"; `host` may be empty where listening ("PORT" alone).
struct Endpoint {
  std::string host;
  int port = kDefaultPort;
  std::string Text() const;
};

// "HOST[:PORT]" or "[V6ADDRESS][:PORT]" for --join and --watch; with
// `listening`, also a bare "PORT" (--host), and port 0: any free one.
Parsed<Endpoint> ParseEndpoint(std::string_view text, bool listening);

// What this machine is in a game online: --host, --join, --watch.
enum class NetRole : uint8_t { kNone, kHost, kJoin, kWatch };
// How many viewers a host takes at most by default (--viewers).
constexpr int kDefaultViewers = 8;
// The looks a fight may run ahead of the other player's keys, correcting
// itself when they arrive (--rollback): 8 looks, some 130 ms, covers the
// round trip of a game across a continent; half a second of looks at most,
// beyond which a correction is more than a jump of a few pixels.
constexpr int kDefaultRollback = 8;
constexpr int kMaxRollback = 30;
// With rollback the input delay only covers what the window cannot: 0 to 2.
constexpr int kMaxRollbackDelay = 2;

using PeerId = uint32_t;

// How long a silent peer is waited for by default (--patience): an outage
// of a few seconds (a router's restart, a Wi-Fi hand-over) is ridden out.
constexpr int kDefaultPatienceMs = 10000;
constexpr int kMaxPatienceSeconds = 600;

struct NetEvent {
  enum class Kind : uint8_t { kNone, kConnected, kMessage, kClosed } kind = Kind::kNone;
  PeerId peer = 0;
  std::string data;       // kMessage
  bool timedOut = false;  // kClosed: the peer went silent (no goodbye)
  // kClosed: what this side queued for the peer outgrew kMaxQueuedBytes
  // (a peer that takes nothing in): the transport let it go.
  bool overrun = false;
};

// What a transport holds for one peer at most, not yet taken by it: its
// messages' bytes and kQueuedOverhead more for each. A message that would
// go beyond it is not queued; the peer's connection is cut and reported
// closed (overrun). An honest peer never comes near it: the most is a
// viewer's welcome, the game so far in messages of 64 inputs of some 8
// bytes each, which for a game of hours typed at 20 keystrokes a second is
// under 1 MiB an hour.
constexpr size_t kMaxQueuedBytes = size_t{4} << 20;
constexpr size_t kQueuedOverhead = 128;

class Transport {
 public:
  virtual ~Transport() = default;
  // The next event, waiting at most `timeoutMs` for one (0: only what has
  // arrived). A signal ends the wait early with kNone.
  virtual NetEvent Poll(int timeoutMs) = 0;
  // Queues a message for the peer (sent by the next Poll or Flush).
  virtual void Send(PeerId peer, std::string_view message) = 0;
  // Sends what is queued now.
  virtual void Flush() = 0;
  // Says goodbye to the peer: it hears of it at once (kClosed, no timeout),
  // after the messages queued before.
  virtual void Close(PeerId peer) = 0;
  // Lets the peer go at once, with nothing more sent but the connection's
  // own goodbye: its place is free now (a peer that has not said who it is
  // gets no other answer). No kClosed follows.
  virtual void Cut(PeerId peer) { Close(peer); }
  // Before the end of the program: up to `ms` for the goodbyes said to be
  // heard (and what was queued before them).
  virtual void Linger(int ms) = 0;
  // Messages queued for the peer and not yet on the wire: a peer that reads
  // too slowly lets them pile up.
  virtual size_t Backlog(PeerId peer) const = 0;
  // Bytes the transport sent and received so far, headers included.
  virtual uint64_t BytesSent() const = 0;
  virtual uint64_t BytesReceived() const = 0;
  // The port this side is bound to (a host listening on port 0 gets one).
  virtual int Port() const = 0;
  // A peer this side has listened to for `ms` without hearing from it is
  // gone (kClosed, timedOut); a shorter silence is an outage ridden out.
  virtual void SetPatience(int ms) { (void)ms; }
  // How long this side has listened without hearing from the peer.
  virtual int QuietMs(PeerId peer) const {
    (void)peer;
    return 0;
  }
  // A host found by a game code (a relay's room, hosts/net/by_code.h): the
  // code the other player joins with, "K7QX-2P"; empty where he gives this
  // machine's address.
  virtual std::string GameCode() const { return {}; }
};

// Listens on `at` for up to `peers` connections at once. Null with `error`
// set when it cannot (the port taken, an address not of this machine).
std::unique_ptr<Transport> ListenOn(const Endpoint& at, int peers, std::string& error);
// Opens a connection to `to` (its name resolved); the connection is made
// when Poll returns kConnected for peer 0, or refused or timed out (kClosed).
std::unique_ptr<Transport> ConnectTo(const Endpoint& to, std::string& error);

// Where a game's transports come from: ENet's (ListenOn, ConnectTo) unless
// another is given, such as one for the browser, or a test's network in
// memory whose messages arrive when it says.
struct Network {
  std::function<std::unique_ptr<Transport>(const Endpoint&, int peers, std::string& error)> listen =
      ListenOn;
  std::function<std::unique_ptr<Transport>(const Endpoint&, std::string& error)> connect =
      ConnectTo;
};

// The IPv4 addresses of this machine's interfaces that are up, loopback last:
// what a host tells the other player to join.
std::vector<std::string> LocalAddresses();

}  // namespace vx
