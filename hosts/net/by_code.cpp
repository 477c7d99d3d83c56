#include "hosts/net/by_code.h"

#include <chrono>
#include <deque>
#include <functional>

#include "hosts/common/process.h"
#include "hosts/net/relay_transport.h"

namespace vx {
namespace {

// How long the relay has to open a room or let a guest in: a connection
// not made within ENet's 5 s of silence is refused anyway; a second more
// for the relay's answer.
constexpr int kRelayAnswerMs = 6000;

// A room's side with the relay's first answer awaited before the game's
// protocol begins, so that what went wrong there (no such code, the relay
// unreachable) is said as the relay said it; what came meanwhile is kept.
class CodeTransport final : public Transport {
 public:
  CodeTransport(std::unique_ptr<RelayTransport> room, bool host)
      : room_(std::move(room)), host_(host) {}

  // Polls until `done` holds, the relay is lost or the time is up (false
  // then), or a signal comes (false, `error` empty).
  bool Await(const std::function<bool()>& done, const std::string& what, const Endpoint& relay,
             std::string& error) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRelayAnswerMs);
    while (!done()) {
      if (EndSignal()) return false;
      if (room_->Lost()) {
        error =
            "cannot " + what + " through the relay at " + relay.Text() + ": " + room_->Problem();
        return false;
      }
      if (std::chrono::steady_clock::now() > until) {
        error = "cannot " + what + ": the relay at " + relay.Text() + " answered nothing within " +
                std::to_string(kRelayAnswerMs / 1000) + " s";
        return false;
      }
      NetEvent e = room_->Poll(20);
      if (e.kind != NetEvent::Kind::kNone) held_.push_back(std::move(e));
    }
    return true;
  }
  RelayTransport& room() { return *room_; }

  NetEvent Poll(int timeoutMs) override {
    if (held_.empty()) return room_->Poll(timeoutMs);
    NetEvent e = std::move(held_.front());
    held_.pop_front();
    return e;
  }
  void Send(PeerId peer, std::string_view message) override { room_->Send(peer, message); }
  void Flush() override { room_->Flush(); }
  void Close(PeerId peer) override { room_->Close(peer); }
  void Linger(int ms) override { room_->Linger(ms); }
  size_t Backlog(PeerId peer) const override { return room_->Backlog(peer); }
  uint64_t BytesSent() const override { return room_->BytesSent(); }
  uint64_t BytesReceived() const override { return room_->BytesReceived(); }
  int Port() const override { return room_->Port(); }
  std::string GameCode() const override {
    return host_ && room_->Code() ? CodeText(*room_->Code()) : "";
  }

 private:
  std::unique_ptr<RelayTransport> room_;
  bool host_;
  // Events that came while the relay's answer was awaited (at most the
  // meeting and a message or two behind it).
  std::deque<NetEvent> held_;
};

std::unique_ptr<Transport> HostByCode(const Endpoint& relay, std::string& error) {
  std::unique_ptr<RelayTransport> room = HostThroughRelay(relay, error);
  if (!room) return nullptr;
  auto t = std::make_unique<CodeTransport>(std::move(room), true);
  RelayTransport& r = t->room();
  if (!t->Await([&] { return r.Code().has_value(); }, "host a game", relay, error)) return nullptr;
  return t;
}

std::unique_ptr<Transport> JoinByCode(const Endpoint& relay, uint32_t code, bool viewer,
                                      std::string& error) {
  std::unique_ptr<RelayTransport> room = JoinThroughRelay(relay, code, error);
  if (!room) return nullptr;
  auto t = std::make_unique<CodeTransport>(std::move(room), false);
  RelayTransport& r = t->room();
  const std::string what = (viewer ? "watch game " : "join game ") + CodeText(code);
  if (!t->Await([&] { return r.PeerAddress(0).has_value(); }, what, relay, error)) return nullptr;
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
    o.network.listen = [relay](const Endpoint&, int, std::string& error) {
      return HostByCode(relay, error);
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
