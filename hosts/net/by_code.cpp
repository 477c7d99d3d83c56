#include "hosts/net/by_code.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <functional>

#include "hosts/common/process.h"
#include "hosts/common/session.h"
#include "hosts/net/relay_transport.h"
#include "hosts/net/udp_paths.h"

namespace vx {
namespace {

using Clock = std::chrono::steady_clock;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

// How long the relay has to open a room or let a guest in: a connection
// not made within ENet's 5 s of silence is refused anyway; a second more
// for the relay's answer.
constexpr int kRelayAnswerMs = 6000;
// How long a guest tries a direct path once the two met: ENet's tries at
// 0, 100, 300, 700 and 1500 ms (udp_paths.h) all fit.
constexpr int kDirectTryMs = 1600;
// Meanwhile each side sends the other a datagram this often, to open its
// own NAT (one the other's NAT dropped is followed by the next).
constexpr int kPunchEveryMs = 100;
// A guest that said nothing on either path for this long is the relay's
// (and the game's protocol then bounds its silence as any stranger's).
constexpr int kUndecidedMs = kDirectTryMs + 2000;
// The host's players and viewers who came by its address, not through the
// room, are its peers from here on, after the room's slots.
constexpr PeerId kDirectPeers = kRelayGuests + 1;

// The relay's connection (peer 0 of the one socket) as the room's
// transport: what the socket heard from the relay is handed in.
class RelayLinkOf final : public Transport {
 public:
  explicit RelayLinkOf(UdpTransport& udp) : udp_(udp) {}
  std::deque<NetEvent> heard;

  NetEvent Poll(int) override {
    if (heard.empty()) return {};
    NetEvent e = std::move(heard.front());
    heard.pop_front();
    return e;
  }
  void Send(PeerId, std::string_view message) override { udp_.Send(0, message); }
  void Flush() override { udp_.Flush(); }
  void Close(PeerId) override { udp_.Close(0); }
  void Linger(int ms) override { udp_.Linger(ms); }
  size_t Backlog(PeerId) const override { return udp_.Backlog(0); }
  uint64_t BytesSent() const override { return udp_.BytesSent(); }
  uint64_t BytesReceived() const override { return udp_.BytesReceived(); }
  int Port() const override { return udp_.Port(); }

 private:
  UdpTransport& udp_;
};

// A game met by its code: a room on the relay and, for each of its other
// sides, the path chosen once they met. Both sides try a direct one, from
// the socket the relay saw (each sends the other datagrams that open its
// own NAT; the guest connects); the guest takes it if it opens within
// kDirectTryMs, the relay otherwise, and sends its hello that way. The
// host follows the path the guest's first message came by, so the two
// agree without a word of their own. Peers: the host's guests by their
// slot in the room (and those who came by address after them), a guest's
// host 0, as RelayTransport's.
class PathTransport final : public Transport {
 public:
  PathTransport(std::unique_ptr<UdpTransport> udp, bool host, uint32_t code, bool viewer)
      : udp_(std::move(udp)), host_(host), viewer_(viewer) {
    auto link = std::make_unique<RelayLinkOf>(*udp_);
    link_ = link.get();
    room_ = std::make_unique<RelayTransport>(
        std::move(link), host ? RelayTransport::Role::kHost : RelayTransport::Role::kGuest, code);
  }

  // Takes in the network until `done` holds (true), the relay is lost or
  // the time is up (false, `error` set), or a signal comes (false, `error`
  // empty). The events meanwhile wait for the game.
  bool Await(const std::function<bool()>& done, const std::string& what, const Endpoint& relay,
             std::string& error) {
    const int64_t until = NowMs() + kRelayAnswerMs;
    while (!done()) {
      if (EndSignal()) return false;
      if (room_->Lost()) {
        error = reached_
                    ? "cannot " + what + " through the relay at " + relay.Text() + ": " +
                          room_->Problem()
                    : "cannot " + what + ": no relay at " + relay.Text() + " (nothing answered)";
        return false;
      }
      if (NowMs() > until) {
        // A relay never reached is told as the transport's own give-up is.
        error = reached_
                    ? "cannot " + what + ": the relay at " + relay.Text() +
                          " answered nothing within " + std::to_string(kRelayAnswerMs / 1000) + " s"
                    : "cannot " + what + ": no relay at " + relay.Text() + " (nothing answered)";
        return false;
      }
      Pump(20);
    }
    return true;
  }
  bool HasCode() const { return room_->Code().has_value(); }
  bool Decided() const { return sides_[0].path == Path::kDirect || sides_[0].path == Path::kRelay; }

  NetEvent Poll(int timeoutMs) override {
    if (out_.empty()) Pump(timeoutMs);
    if (out_.empty()) return {};
    NetEvent e = std::move(out_.front());
    out_.pop_front();
    return e;
  }

  void Send(PeerId peer, std::string_view message) override {
    if (peer >= kDirectPeers) return udp_->Send(peer - kDirectPeers, message);
    const Side& s = sides_[peer];
    if (s.path == Path::kDirect) udp_->Send(*s.direct, message);
    if (s.path == Path::kRelay) room_->Send(peer, message);
  }
  void Flush() override { udp_->Flush(); }
  void Close(PeerId peer) override { End(peer, false); }
  void Cut(PeerId peer) override { End(peer, true); }
  // The end of the program: the room ends (its guests hear it), and the
  // goodbyes said are heard.
  void Linger(int ms) override {
    room_->Leave();
    udp_->Linger(ms);
  }
  size_t Backlog(PeerId peer) const override {
    if (peer >= kDirectPeers) return udp_->Backlog(peer - kDirectPeers);
    const Side& s = sides_[peer];
    return s.path == Path::kDirect ? udp_->Backlog(*s.direct) : room_->Backlog(peer);
  }
  uint64_t BytesSent() const override { return udp_->BytesSent(); }
  uint64_t BytesReceived() const override { return udp_->BytesReceived(); }
  int Port() const override { return udp_->Port(); }
  std::string GameCode() const override {
    return host_ && room_->Code() ? CodeText(*room_->Code()) : "";
  }

 private:
  enum class Path : uint8_t { kNone, kTrying, kRelay, kDirect };
  struct Side {
    Path path = Path::kNone;
    std::optional<PeerId> direct;  // the socket's connection with it, tried or made
    RelayAddress address;          // where the relay saw it
    int64_t until = 0;             // kTrying: the relay's from then on
    int64_t punchAt = 0;           // the next datagram to open this side's NAT
  };

  // Takes in the network until an event for the game is there or the time
  // is up (or a signal comes).
  void Pump(int timeoutMs) {
    const int64_t until = NowMs() + std::max(0, timeoutMs);
    const size_t had = out_.size();
    while (out_.size() == had) {
      const int64_t next = Tick();
      if (out_.size() != had) break;
      const int64_t now = NowMs();
      const int64_t wait = std::clamp<int64_t>(std::min(until, next) - now, 0, timeoutMs);
      NetEvent e = udp_->Poll(static_cast<int>(wait));
      if (e.kind == NetEvent::Kind::kNone) {
        if (NowMs() >= until || EndSignal()) return;
        continue;
      }
      if (e.peer != 0) {
        FromDirect(std::move(e));
        continue;
      }
      reached_ = reached_ || e.kind == NetEvent::Kind::kConnected;
      link_->heard.push_back(std::move(e));
      for (NetEvent r = room_->Poll(0); r.kind != NetEvent::Kind::kNone; r = room_->Poll(0))
        FromRoom(std::move(r));
      // A host's code is worth nothing once its room is gone; those who
      // came directly and by address play on.
      if (host_ && room_->Lost() && room_->Code() && !saidLost_) {
        saidLost_ = true;
        PrintError(room_->Problem() + ": the game code " + CodeText(*room_->Code()) +
                   " no longer finds this game");
      }
    }
  }

  // The datagrams due, and the tries given up: when the next is due.
  int64_t Tick() {
    const int64_t now = NowMs();
    int64_t next = now + kUndecidedMs;
    for (PeerId peer = 0; peer < sides_.size(); ++peer) {
      Side& s = sides_[peer];
      if (s.path != Path::kTrying) continue;
      if (now >= s.until) {
        Decide(peer, Path::kRelay);
        continue;
      }
      if (now >= s.punchAt) {
        udp_->Punch(s.address);
        s.punchAt = now + kPunchEveryMs;
      }
      next = std::min({next, s.punchAt, s.until});
    }
    return next;
  }

  void Decide(PeerId peer, Path path) {
    Side& s = sides_[peer];
    if (path == Path::kRelay && s.direct) {
      udp_->Cut(*s.direct);
      s.direct.reset();
    }
    s.path = path;
    out_.push_back({NetEvent::Kind::kConnected, peer, {}, false});
    const std::string way =
        path == Path::kDirect ? " over a direct connection" : " through the relay";
    PrintError(host_ ? "guest " + std::to_string(peer) + way
                     : (viewer_ ? "watching" : "playing") + way);
  }

  void FromRoom(NetEvent e) {
    Side& s = sides_[e.peer];
    switch (e.kind) {
      case NetEvent::Kind::kConnected: {
        const std::optional<RelayAddress> at = room_->PeerAddress(e.peer);
        if (room_->PeerLink(e.peer) != RelayLink::kUdp || !at || at->port == 0)
          return Decide(e.peer, Path::kRelay);  // a page: no UDP port to try
        s = {Path::kTrying, std::nullopt, *at, NowMs() + (host_ ? kUndecidedMs : kDirectTryMs), 0};
        if (!host_) s.direct = udp_->Connect(*at);
        return;
      }
      case NetEvent::Kind::kMessage:
        // The guest's first word through the relay: its path.
        if (host_ && s.path == Path::kTrying) Decide(e.peer, Path::kRelay);
        if (s.path == Path::kRelay) out_.push_back(std::move(e));
        return;
      case NetEvent::Kind::kClosed:
        // The relay's going ends no direct path; a guest's host gone from
        // the room before a path was found is a refused connection.
        if (s.path == Path::kDirect) return;
        if (s.direct) udp_->Cut(*s.direct);
        if (s.path == Path::kRelay || !host_) out_.push_back(std::move(e));
        s = {};
        return;
      case NetEvent::Kind::kNone:
        return;
    }
  }

  // The side whose direct connection `peer` of the socket is.
  std::optional<PeerId> SideOf(PeerId peer) const {
    for (PeerId p = 0; p < sides_.size(); ++p)
      if (sides_[p].direct == peer) return p;
    return std::nullopt;
  }

  void FromDirect(NetEvent e) {
    const std::optional<PeerId> side = SideOf(e.peer);
    if (e.kind == NetEvent::Kind::kConnected && !side) {
      // The host's: a guest trying the direct path (by the address the
      // relay saw), one late for it, or a player who came by address.
      const std::optional<RelayAddress> from = udp_->AddressOf(e.peer);
      for (Side& s : sides_) {
        if (s.path == Path::kNone || !from || s.address != *from) continue;
        if (s.path == Path::kTrying && host_ && !s.direct) {
          s.direct = e.peer;
        } else {
          udp_->Cut(e.peer);
        }
        return;
      }
      if (!host_) return udp_->Cut(e.peer);
      e.peer += kDirectPeers;
      out_.push_back(std::move(e));
      return;
    }
    if (!side) {
      if (!host_) return;
      e.peer += kDirectPeers;
      out_.push_back(std::move(e));
      return;
    }
    Side& s = sides_[*side];
    if (s.path == Path::kTrying) {
      if (e.kind == NetEvent::Kind::kClosed) {
        s.direct.reset();  // refused: the relay, at the time
        return;
      }
      // The guest's connection made, the host's first word from the guest.
      Decide(*side, Path::kDirect);
      if (e.kind == NetEvent::Kind::kConnected) return;
    }
    if (e.kind == NetEvent::Kind::kClosed) s = {};
    e.peer = *side;
    out_.push_back(std::move(e));
  }

  // Says goodbye to a peer, or lets it go at once (`cut`).
  void End(PeerId peer, bool cut) {
    if (peer >= kDirectPeers) {
      const PeerId p = peer - kDirectPeers;
      return cut ? udp_->Cut(p) : udp_->Close(p);
    }
    Side& s = sides_[peer];
    if (s.path == Path::kDirect) cut ? udp_->Cut(*s.direct) : udp_->Close(*s.direct);
    // A guest leaves the room too; the host sends a guest of the relay away.
    if (s.path == Path::kRelay || !host_) room_->Close(peer);
    s = {};
  }

  std::unique_ptr<UdpTransport> udp_;  // before the room, which uses it
  RelayLinkOf* link_ = nullptr;        // the room's
  std::unique_ptr<RelayTransport> room_;
  bool host_, viewer_;
  bool reached_ = false;   // the connection to the relay was made
  bool saidLost_ = false;  // the host said its room is gone
  std::array<Side, kRelayGuests + 1> sides_{};
  std::deque<NetEvent> out_;  // for the game
};

std::unique_ptr<Transport> HostByCode(const Endpoint& relay, const Endpoint& at, int peers,
                                      std::string& error) {
  std::unique_ptr<UdpTransport> udp = ListenAndConnect(at, peers, relay, error);
  if (!udp) return nullptr;
  auto t = std::make_unique<PathTransport>(std::move(udp), true, 0, false);
  PathTransport& p = *t;
  if (!t->Await([&] { return p.HasCode(); }, "host a game", relay, error)) return nullptr;
  return t;
}

std::unique_ptr<Transport> JoinByCode(const Endpoint& relay, uint32_t code, bool viewer,
                                      std::string& error) {
  // Room for the relay's connection, the host's and one more coming in
  // (let go at once), on a port of the system's choosing.
  std::unique_ptr<UdpTransport> udp = ListenAndConnect({"", 0}, 2, relay, error);
  if (!udp) return nullptr;
  auto t = std::make_unique<PathTransport>(std::move(udp), false, code, viewer);
  PathTransport& p = *t;
  const std::string what = (viewer ? "watch game " : "join game ") + CodeText(code);
  if (!t->Await([&] { return p.Decided(); }, what, relay, error)) return nullptr;
  return t;
}

}  // namespace

Parsed<Endpoint> ParseRelayEndpoint(std::string_view text) {
  Parsed<Endpoint> at = ParseEndpoint(text, false);
  if (!at) return at;
  // No port given: after "]" or where no colon is.
  const bool port = text.starts_with('[') ? !text.ends_with(']') : text.find(':') != text.npos;
  Endpoint relay = *at;
  if (!port) relay.port = kDefaultRelayPort;
  return relay;
}

std::optional<uint32_t> CodeOf(std::string_view text) {
  constexpr size_t kDash = 4;  // "K7QX-2P"
  if (text.size() != kCodeSymbols + 1 || text[kDash] != '-') return std::nullopt;
  const Parsed<uint32_t> code = ParseCode(text);
  return code ? std::optional<uint32_t>(*code) : std::nullopt;
}

Parsed<> ChooseNetwork(Options& o) {
  if (o.netCode && !o.relay)
    return Failure{"--join and --watch take a game code (" + CodeText(*o.netCode) +
                   ") only through a relay: name it with --relay ADDRESS[:PORT] or as relay in "
                   "the settings' [online] section"};
  if (!o.relay || o.netRole == NetRole::kNone) return Done{};
  const Endpoint relay = *o.relay;
  if (o.netRole == NetRole::kHost) {
    o.network.listen = [relay](const Endpoint& at, int peers, std::string& error) {
      return HostByCode(relay, at, peers, error);
    };
    return Done{};
  }
  if (!o.netCode) return Done{};  // an address: joined directly, as without a relay
  const uint32_t code = *o.netCode;
  const bool viewer = o.netRole == NetRole::kWatch;
  o.network.connect = [relay, code, viewer](const Endpoint&, std::string& error) {
    return JoinByCode(relay, code, viewer, error);
  };
  // Only shown (the session's "joining the game at ...", the game's lines
  // about the host): the game is the code's, found through the relay.
  o.netAt = {CodeText(code) + " through the relay at " + relay.host, relay.port};
  return Done{};
}

}  // namespace vx
