// The relay's rooms: who is connected, which room each side is in, the
// codes, and every bound on what a peer may make the relay hold. No network
// library here: the server (relay/server.cpp) hands every connection, message
// and close to `Rooms`, and `Rooms` answers through `RelayLinks`, so the
// tests drive it with a clock of their own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "hosts/net/relay_protocol.h"

namespace vx {

// What one relay holds at most, and how long it waits. Honest input: a game
// sends a message a look (60 a second) and a ping a second to each side; a
// host catching a new viewer up sends the game so far at once, up to the
// 2,000 messages the game's host lets wait for a viewer.
struct RelayLimits {
  int instance = 0;   // --instance N, from 0 here (N - 1)
  int instances = 1;  // --instances M
  int rooms = 10000;  // --rooms: of some 33 million codes an instance has
  // A household or a LAN party behind one NAT: a few games at once, with
  // their viewers.
  int roomsPerAddress = 8;
  int peersPerAddress = 32;
  // A game says open or enter in its first message, at once.
  int64_t helloMs = 5000;
  // A room waits this long for its first guest (--room-wait): the time to
  // tell a friend the code.
  int64_t roomWaitMs = 600 * 1000;
  // Per peer, refilled each second, and the most it may spend at once.
  double messagesPerSecond = 1000, burstMessages = 4096;
  double bytesPerSecond = 256 * 1024, burstBytes = 2 * 1024 * 1024;
};

using RelayPeer = uint64_t;

// The server's side: a peer's queue and its connection.
class RelayLinks {
 public:
  virtual ~RelayLinks() = default;
  // Queues a message for the peer.
  virtual void Send(RelayPeer peer, std::string message) = 0;
  // Whether the peer's queue holds all it may: it reads too slowly.
  virtual bool Full(RelayPeer peer) const = 0;
  // Closes the connection after what is queued. `Rooms` forgets the peer
  // first: whatever it still sends is for no one.
  virtual void Close(RelayPeer peer) = 0;
};

class Rooms {
 public:
  // `random` draws the codes: the relay's from the system's secure source
  // (a code is all a joiner shows; one drawn from a generator whose past
  // outputs tell its next would let a player who opened a few rooms enter
  // the next ones), a test's from a seed.
  Rooms(const RelayLimits& limits, RelayLinks& links, std::function<uint64_t()> random);

  // A connection was made (refused at once where its address holds all the
  // connections it may).
  void Connected(RelayPeer peer, RelayLink link, const RelayAddress& from, int64_t nowMs);
  // A message from the peer (one the transport has put together whole).
  void Received(RelayPeer peer, std::string_view bytes, int64_t nowMs);
  // The connection is gone: its rooms and guests go with it.
  void Closed(RelayPeer peer);
  // Refuses the peer for what the server saw (a frame too long, text).
  void Refuse(RelayPeer peer, RelayRefusal why);
  // Ends what is overdue: peers that said nothing, rooms nobody joined.
  void Tick(int64_t nowMs);
  // When Tick has something to do next (INT64_MAX: nothing waits).
  int64_t NextDeadline() const;

  size_t RoomCount() const { return rooms_.size(); }
  size_t PeerCount() const { return peers_.size(); }

 private:
  struct Peer {
    RelayLink link = RelayLink::kUdp;
    RelayAddress address;
    enum class Role : uint8_t { kNew, kHost, kGuest } role = Role::kNew;
    uint32_t code = 0;               // the room of a host or a guest
    uint8_t slot = 0;                // a guest's
    double messages = 0, bytes = 0;  // what it may still send
    int64_t filledAt = 0;
    int64_t deadline = 0;  // kNew: by when it speaks
  };
  struct Room {
    RelayPeer host = 0;
    std::array<RelayPeer, kRelayGuests + 1> guests{};  // by slot; 0 free (slot 0 unused)
    bool joined = false;                               // a guest came once: the wait is over
    int64_t deadline = 0;
  };
  struct PerAddress {
    int peers = 0, rooms = 0;
  };
  void Open(RelayPeer key, Peer& peer, int64_t nowMs);
  void Enter(RelayPeer key, Peer& peer, const RelayMessage& m);
  void Forward(RelayPeer key, Peer& peer, const RelayMessage& m);
  void Kick(Peer& peer, uint8_t slot);
  // Takes the peer out of its room and forgets it; the others hear of it.
  void Leave(RelayPeer key);
  void SendTo(RelayPeer peer, const RelayMessage& m);
  static uint32_t AddressKey(const RelayAddress& a);
  bool Spend(Peer& peer, size_t bytes, int64_t nowMs);

  RelayLimits limits_;
  RelayLinks& links_;
  std::function<uint64_t()> random_;
  std::unordered_map<RelayPeer, Peer> peers_;
  std::unordered_map<uint32_t, Room> rooms_;
  std::unordered_map<uint32_t, PerAddress> addresses_;
  // What waits for a deadline, in its order: (when, a peer) for a peer that
  // has not spoken, (when, ~code) for a room nobody joined. Each goes once
  // its wait is over or its peer or room is gone, so it holds no more than
  // the peers and rooms.
  std::set<std::pair<int64_t, uint64_t>> deadlines_;
};

}  // namespace vx
