// The transport over ENet (Debian's libenet): its reliable, ordered channel
// for every message, its connection handshake and goodbye, and a timeout of
// its own for a peer that has gone silent.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

#include "hosts/common/process.h"
#include "hosts/net/protocol.h"
#include "hosts/net/transport.h"
#include "hosts/net/udp_paths.h"

namespace vx {
namespace {

// A peer that answers nothing while this side listens for the patience
// (kDefaultPatienceMs, --patience) is gone (and a connection not made by
// then is refused). Only the time this side listens counts, each stretch
// between two polls for at most kListenedGapMs: a process that did not run
// for a while (a loaded machine, a stopped process) first reads what came
// meanwhile, and gives a peer that stood still with it a moment to answer,
// before it judges.
constexpr enet_uint32 kListenedGapMs = 250;
// A connection closed here whose peer never takes the goodbye is given up
// after this long.
constexpr enet_uint32 kClosingMs = 5000;
// ENet sends a reliable message not acknowledged again after a time it
// doubles at every try, so after an outage of seconds the next try could
// come seconds after the link is back. While a peer is silent the tries
// come this often at most: the game goes on within this of the link's
// return, for a few small packets a second meanwhile.
constexpr enet_uint32 kRetryMs = 500;
// ENet's own timeout counts the wall clock, and is checked before what came
// is read: set far beyond ours, it never decides.
constexpr enet_uint32 kEnetTimeoutMs = 3600 * 1000;
// ENet's keep-alive on a quiet connection: often enough that a peer heard
// from for none of the patience is gone, not idle.
constexpr enet_uint32 kPingMs = 250;
// One channel: every message in one order.
constexpr size_t kChannels = 1;
// A direct connection's first round trip as ENet assumes it, whence its
// tries at 0, 100, 300, 700 and 1500 ms (ENet's own 500 ms: 0, 500, 1500):
// one that the other side's NAT dropped, coming before that side's own
// first datagram opened it, costs a tenth of a second.
constexpr enet_uint32 kPunchRoundTripMs = 100;

void StartEnet() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (enet_initialize() == 0) std::atexit(enet_deinitialize);
  });
}

class EnetTransport final : public UdpTransport {
 public:
  explicit EnetTransport(ENetHost* host) : host_(host) {
    // A peer's message far larger than any the protocol has is dropped by
    // ENet before it is put together, so no peer can make this side hold
    // more; one a little too long reaches the decoder, which names it.
    host_->maximumPacketSize = 64 * kMaxMessageBytes;
    host_->maximumWaitingData = 256 * kMaxMessageBytes;
    listenedAt_ = enet_time_get();
    queued_.assign(host_->peerCount, 0);
  }
  ~EnetTransport() override {
    for (ENetPeer* peer : peers_)
      if (peer) enet_peer_reset(peer);
    enet_host_destroy(host_);
  }

  PeerId Add(ENetPeer* peer) {
    auto free = std::find(peers_.begin(), peers_.end(), nullptr);
    if (free == peers_.end()) free = peers_.insert(peers_.end(), nullptr);
    *free = peer;
    const PeerId id = static_cast<PeerId>(free - peers_.begin());
    peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id) + 1);
    heard_.resize(peers_.size());
    heard_[id] = {peer->lastReceiveTime, 0};
    enet_peer_timeout(peer, ENET_PEER_TIMEOUT_LIMIT, kEnetTimeoutMs, kEnetTimeoutMs);
    // A live peer is heard from at least this often, however still the game.
    enet_peer_ping_interval(peer, kPingMs);
    return id;
  }

  NetEvent Poll(int timeoutMs) override {
    if (!pending_.empty()) {
      NetEvent out = std::move(pending_.front());
      pending_.pop_front();
      return out;
    }
    NetEvent out;
    ENetEvent e;
    // ENet's wait returns early on a signal; it is then seen by the caller.
    for (enet_uint32 wait = static_cast<enet_uint32>(std::max(0, timeoutMs));; wait = 0) {
      if (enet_host_service(host_, &e, wait) <= 0) {
        if (const std::optional<PeerId> gone = Listened()) {
          ENetPeer* peer = peers_[*gone];
          enet_peer_disconnect_now(peer, 0);
          peer->data = nullptr;
          peers_[*gone] = nullptr;
          out.kind = NetEvent::Kind::kClosed;
          out.peer = *gone;
          out.timedOut = true;
        }
        return out;
      }
      if (e.type == ENET_EVENT_TYPE_CONNECT) {
        KeepRoom();
        out.kind = NetEvent::Kind::kConnected;
        out.peer = e.peer->data ? IdOf(e.peer) : Add(e.peer);
        return out;
      }
      // What a peer already closed on this side still says (its last
      // messages, the end of its goodbye or its timeout) is for no one.
      if (!e.peer->data) {
        if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
        continue;
      }
      out.peer = IdOf(e.peer);
      if (e.type == ENET_EVENT_TYPE_RECEIVE) {
        out.kind = NetEvent::Kind::kMessage;
        out.data.assign(reinterpret_cast<const char*>(e.packet->data), e.packet->dataLength);
        enet_packet_destroy(e.packet);
        return out;
      }
      if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
        out.kind = NetEvent::Kind::kClosed;
        // A goodbye carries the data 1 (2 when cut at once); a timeout none.
        out.timedOut = e.data == 0;
        peers_[out.peer] = nullptr;
        e.peer->data = nullptr;
        return out;
      }
    }
  }

  void Send(PeerId id, std::string_view message) override {
    ENetPeer* peer = Find(id);
    if (!peer) return;
    size_t& queued = queued_[static_cast<size_t>(peer - host_->peers)];
    if (queued + message.size() + kQueuedOverhead > kMaxQueuedBytes) {
      // A peer that takes in nothing of what it is sent holds no more.
      Let(id);
      pending_.push_back({NetEvent::Kind::kClosed, id, "", false, true});
      return;
    }
    ENetPacket* packet =
        enet_packet_create(message.data(), message.size(), ENET_PACKET_FLAG_RELIABLE);
    if (!packet) return;
    // Counted until ENet lets the packet go: acknowledged, or the peer reset.
    packet->userData = &queued;
    packet->freeCallback = Freed;
    queued += message.size() + kQueuedOverhead;
    if (enet_peer_send(peer, 0, packet) != 0) enet_packet_destroy(packet);
  }

  void Cut(PeerId id) override { Let(id); }

  void Flush() override { enet_host_flush(host_); }

  void Close(PeerId id) override {
    ENetPeer* peer = Find(id);
    if (!peer) return;
    // Later: after what is queued for it. A peer that never takes it (a
    // stopped viewer) holds its place until ENet's timeout, which no one
    // hears of now: its own, on the wall clock, will do.
    enet_peer_timeout(peer, ENET_PEER_TIMEOUT_LIMIT, kClosingMs, kClosingMs);
    enet_peer_disconnect_later(peer, 1);
    // The goodbye leaves now, not at the next poll (there may be none).
    enet_host_flush(host_);
    peer->data = nullptr;
    peers_[id] = nullptr;
    closing_.push_back({peer, peer->connectID});
    KeepRoom();
  }

  void Linger(int ms) override {
    const enet_uint32 until = enet_time_get() + static_cast<enet_uint32>(ms);
    ENetEvent e;
    while (host_->connectedPeers > 0 && enet_time_get() < until && !EndSignal()) {
      if (enet_host_service(host_, &e, 10) > 0 && e.type == ENET_EVENT_TYPE_RECEIVE)
        enet_packet_destroy(e.packet);
    }
  }

  size_t Backlog(PeerId id) const override {
    ENetPeer* peer = Find(id);
    return peer ? enet_list_size(&peer->outgoingCommands) +
                      enet_list_size(&peer->sentReliableCommands)
                : 0;
  }

  void Punch(const RelayAddress& to) override {
    const ENetAddress at = Enet(to);
    const uint8_t byte = 0;
    ENetBuffer buffer{const_cast<uint8_t*>(&byte), 1};
    enet_socket_send(host_->socket, &at, &buffer, 1);
  }

  std::optional<PeerId> Connect(const RelayAddress& to) override {
    const ENetAddress at = Enet(to);
    ENetPeer* peer = enet_host_connect(host_, &at, kChannels, 0);
    if (!peer) return std::nullopt;
    // The first tries come often: the other side's NAT may drop one that
    // came before its own first datagram left. ENet's backoff doubles it.
    peer->roundTripTime = kPunchRoundTripMs;
    return Add(peer);
  }

  std::optional<RelayAddress> AddressOf(PeerId id) const override {
    ENetPeer* peer = Find(id);
    if (!peer) return std::nullopt;
    RelayAddress a;
    // ENet keeps the address in network order.
    std::memcpy(a.ip.data(), &peer->address.host, a.ip.size());
    a.port = peer->address.port;
    return a;
  }

  uint64_t BytesSent() const override { return host_->totalSentData; }
  uint64_t BytesReceived() const override { return host_->totalReceivedData; }
  int Port() const override {
    ENetAddress bound{};
    return enet_socket_get_address(host_->socket, &bound) == 0 ? bound.port : 0;
  }
  void SetPatience(int ms) override { patienceMs_ = static_cast<enet_uint32>(std::max(ms, 1)); }
  int QuietMs(PeerId id) const override {
    return Find(id) && id < heard_.size() ? static_cast<int>(heard_[id].quietMs) : 0;
  }

 private:
  ENetPeer* Find(PeerId id) const { return id < peers_.size() ? peers_[id] : nullptr; }

  static ENetAddress Enet(const RelayAddress& a) {
    ENetAddress at{};
    std::memcpy(&at.host, a.ip.data(), a.ip.size());
    at.port = a.port;
    return at;
  }

  // The peer is gone from this side at once (its place free), with no event.
  void Let(PeerId id) {
    ENetPeer* peer = Find(id);
    if (!peer) return;
    // The data 2: a goodbye of this side's, not a timeout, to the other.
    enet_peer_disconnect_now(peer, 2);
    peer->data = nullptr;
    peers_[id] = nullptr;
  }

  static void ENET_CALLBACK Freed(ENetPacket* packet) {
    *static_cast<size_t*>(packet->userData) -= packet->dataLength + kQueuedOverhead;
  }

  // A connection came or one was closed: ENet takes the next connection
  // only where a place is free, so one is kept free. Places held by connections this side closed
  // whose goodbye is not yet heard (a refused peer that stays quiet) are given up, the oldest
  // first; the live ones are the caller's to bound.
  void KeepRoom() {
    auto free = [&] {
      for (size_t i = 0; i < host_->peerCount; ++i)
        if (host_->peers[i].state == ENET_PEER_STATE_DISCONNECTED) return true;
      return false;
    };
    std::erase_if(closing_, [](const Closing& c) { return !c.Still(); });
    while (!free() && !closing_.empty()) {
      enet_peer_reset(closing_.front().peer);
      closing_.pop_front();
    }
  }
  static PeerId IdOf(const ENetPeer* peer) {
    return static_cast<PeerId>(reinterpret_cast<uintptr_t>(peer->data) - 1);
  }

  // Everything that came has been read: how long each peer has been quiet
  // while this side listened. The first one quiet for the patience, if any.
  std::optional<PeerId> Listened() {
    const enet_uint32 now = enet_time_get();
    const enet_uint32 listened = std::min(now - listenedAt_, kListenedGapMs);
    listenedAt_ = now;
    std::optional<PeerId> gone;
    for (PeerId id = 0; id < peers_.size(); ++id) {
      if (!peers_[id]) continue;
      Heard& h = heard_[id];
      // ENet notes when a peer last acknowledged what this side sent.
      if (peers_[id]->lastReceiveTime != h.at) {
        h = {peers_[id]->lastReceiveTime, 0};
        continue;
      }
      h.quietMs += listened;
      if (h.quietMs >= kRetryMs) Hurry(peers_[id]);
      if (h.quietMs >= patienceMs_ && !gone) gone = id;
    }
    return gone;
  }

  // The peer's messages not yet acknowledged are tried again within
  // kRetryMs, however often ENet has doubled their wait (its commands in
  // flight are in its public header, ENetOutgoingCommand).
  void Hurry(ENetPeer* peer) {
    ENetList& sent = peer->sentReliableCommands;
    bool hurried = false;
    for (ENetListIterator i = enet_list_begin(&sent); i != enet_list_end(&sent);
         i = enet_list_next(i)) {
      auto* command = reinterpret_cast<ENetOutgoingCommand*>(i);
      if (command->roundTripTimeout <= kRetryMs) continue;
      command->roundTripTimeout = kRetryMs;
      hurried = true;
    }
    // ENet looks at its commands in flight again when this time has come.
    if (hurried) peer->nextTimeout = host_->serviceTime;
  }

  ENetHost* host_;
  enet_uint32 patienceMs_ = kDefaultPatienceMs;
  std::vector<ENetPeer*> peers_;
  struct Heard {
    enet_uint32 at = 0;       // the peer's lastReceiveTime when last seen to change
    enet_uint32 quietMs = 0;  // listened since
  };
  std::vector<Heard> heard_;  // by PeerId, as peers_
  enet_uint32 listenedAt_ = 0;
  // What is queued for each of ENet's places, as kMaxQueuedBytes counts it.
  std::vector<size_t> queued_;
  // Events of this side's own making (an overrun), given before ENet's.
  std::deque<NetEvent> pending_;
  // Connections closed here, their goodbye not yet heard, the oldest first.
  struct Closing {
    ENetPeer* peer;
    enet_uint32 id;  // its connectID: a place taken again is another's
    bool Still() const {
      return peer->connectID == id && !peer->data && peer->state != ENET_PEER_STATE_DISCONNECTED;
    }
  };
  std::deque<Closing> closing_;
};

bool Resolve(const Endpoint& at, ENetAddress& address, std::string& error) {
  address.port = static_cast<enet_uint16>(at.port);
  if (at.host.empty()) {
    address.host = ENET_HOST_ANY;
    return true;
  }
  if (at.host.find(':') != std::string::npos) {
    error = "cannot use " + at.Text() + ": this build's network library speaks IPv4 only";
    return false;
  }
  if (enet_address_set_host(&address, at.host.c_str()) != 0) {
    error = "cannot find the address of " + at.host;
    return false;
  }
  return true;
}

// A socket bound to `at` (none: any port) with room for `peers`
// connections, and one made to `to` (none: none), peer 0.
std::unique_ptr<EnetTransport> Open(const Endpoint* at, int peers, const Endpoint* to,
                                    std::string& error) {
  StartEnet();
  ENetAddress here, there;
  if ((at && !Resolve(*at, here, error)) || (to && !Resolve(*to, there, error))) return nullptr;
  ENetHost* host =
      enet_host_create(at ? &here : nullptr, static_cast<size_t>(peers), kChannels, 0, 0);
  if (!host) {
    error = at ? "cannot listen on " + at->Text() + " (is the port taken?)"
               : "cannot open a network socket";
    return nullptr;
  }
  auto transport = std::make_unique<EnetTransport>(host);
  if (!to) return transport;
  ENetPeer* peer = enet_host_connect(host, &there, kChannels, 0);
  if (!peer) {
    error = "cannot connect to " + to->Text();
    return nullptr;
  }
  transport->Add(peer);
  return transport;
}

}  // namespace

std::unique_ptr<Transport> ListenOn(const Endpoint& at, int peers, std::string& error) {
  return Open(&at, peers, nullptr, error);
}

std::unique_ptr<Transport> ConnectTo(const Endpoint& to, std::string& error) {
  return Open(nullptr, 1, &to, error);
}

std::unique_ptr<UdpTransport> ListenAndConnect(const Endpoint& at, int peers, const Endpoint& relay,
                                               std::string& error) {
  return Open(&at, peers + 1, &relay, error);
}

std::vector<std::string> LocalAddresses() {
  std::vector<std::string> found, loopback;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP)) continue;
    char text[INET_ADDRSTRLEN];
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
    ((a->ifa_flags & IFF_LOOPBACK) ? loopback : found).push_back(text);
  }
  freeifaddrs(list);
  found.insert(found.end(), loopback.begin(), loopback.end());
  return found;
}

}  // namespace vx
