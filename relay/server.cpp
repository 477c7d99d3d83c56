#include "relay/server.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <libwebsockets.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "hosts/common/process.h"
#include "hosts/net/protocol.h"

namespace vx {
namespace {

// A peer's queue: twice what the game's host lets wait for a viewer before
// it gives up on it (2,000 messages, hosts/net/online.cpp), and as many
// bytes as that many of the game's largest messages.
constexpr size_t kViewerBacklog = 2000;
constexpr size_t kQueueMessages = 2 * kViewerBacklog;
constexpr size_t kQueueBytes = kViewerBacklog * kMaxMessageBytes;
// ENet's resends and pings want a service at least this often.
constexpr int kServiceMs = 10;
// Events of one kind taken in one pass before the other side is served:
// a flood on one port cannot starve the other.
constexpr int kEventsPerPass = 1024;
// A page's connection: the handshake within this, and a page that answers
// no ping for the second is gone (browsers answer pings by themselves).
constexpr unsigned kHandshakeSeconds = 5;
constexpr uint16_t kPingSeconds = 10, kHangupSeconds = 30;
// The longest request line and headers of a WebSocket handshake we read.
constexpr unsigned short kMaxHeaderBytes = 2048;
constexpr const char* kWebProtocol = "vexaroon-relay";

uint64_t SecureRandom() {
  uint64_t value = 0;
  // The kernel's pool: it blocks only before the system has gathered its
  // first entropy at boot.
  while (getrandom(&value, sizeof value, 0) != sizeof value) {
  }
  return value;
}

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

class Server final : public RelayLinks {
 public:
  explicit Server(const RelayOptions& options)
      : options_(options), rooms_(options.limits, *this, SecureRandom) {}
  ~Server() override {
    if (context_) lws_context_destroy(context_);
    current_ = nullptr;  // ENet frees its packets, no longer counted
    if (enet_) enet_host_destroy(enet_);
  }

  bool Start();
  // Until an end signal (true), or false where it cannot watch its sockets.
  bool Run();

  // RelayLinks
  void Send(RelayPeer key, std::string message) override;
  bool Full(RelayPeer key) const override;
  void Close(RelayPeer key) override;

  static int WebCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);
  static int WakeCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);
  static void Due(lws_sorted_usec_list_t* timer);
  static void PacketFreed(ENetPacket* packet);

 private:
  struct Conn {
    ENetPeer* enet = nullptr;
    lws* web = nullptr;
    std::deque<std::string> out;         // a page's, until lws may write
    size_t queued = 0, queuedBytes = 0;  // both kinds: sent, not yet gone
    bool closing = false;
    std::string rx;  // a page's message put together from its fragments
  };
  void PumpEnet();
  // ENet's events, the deadlines, and what they made ENet send.
  void Service();
  int OnWeb(lws* wsi, lws_callback_reasons reason, RelayPeer* key, void* in, size_t len);
  void Dequeued(RelayPeer key, size_t bytes);
  Conn* Find(RelayPeer key) {
    auto it = conns_.find(key);
    return it == conns_.end() ? nullptr : &it->second;
  }

  RelayOptions options_;
  Rooms rooms_;
  ENetHost* enet_ = nullptr;
  lws_context* context_ = nullptr;
  lws_retry_bo_t retry_{};
  lws_sorted_usec_list_t timer_{};
  std::unordered_map<RelayPeer, Conn> conns_;
  RelayPeer next_ = 1;
  static Server* current_;  // for ENet's packet callback, which has no context
};

Server* Server::current_ = nullptr;

// The pages' protocol (also the one of a page that names none), and the
// descriptors lws watches for us: ENet's socket and the end signals'.
constexpr const char* kWakeProtocol = "vexaroon-relay-wake";
const lws_protocols kProtocols[] = {
    {kWebProtocol, Server::WebCallback, sizeof(RelayPeer), kMaxRelayMessageBytes, 0, nullptr, 0},
    {kWakeProtocol, Server::WakeCallback, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

void LogLine(int level, const char* line) {
  if (level & LLL_ERR) std::fprintf(stderr, "vexaroon-relay: %s", line);
}

bool Server::Start() {
  current_ = this;
  ENetAddress address{};
  address.port = static_cast<enet_uint16>(options_.listen.port);
  address.host = ENET_HOST_ANY;
  if (!options_.listen.host.empty() &&
      enet_address_set_host_ip(&address, options_.listen.host.c_str()) != 0) {
    std::fprintf(stderr, "vexaroon-relay: cannot listen on %s: not an IPv4 address\n",
                 options_.listen.Text().c_str());
    return false;
  }
  enet_ = enet_host_create(&address, static_cast<size_t>(options_.peers), 1, 0, 0);
  if (!enet_) {
    std::fprintf(stderr, "vexaroon-relay: cannot listen on UDP %s (is the port taken?)\n",
                 options_.listen.Text().c_str());
    return false;
  }
  // ENet puts no packet together longer than the relay's largest message,
  // and holds little for a peer before we take it (we take it at once).
  enet_->maximumPacketSize = kMaxRelayMessageBytes;
  enet_->maximumWaitingData = 64 * kMaxRelayMessageBytes;

  lws_set_log_level(LLL_ERR, LogLine);
  lws_context_creation_info info{};
  info.port = options_.listen.port;
  info.iface = options_.listen.host.empty() ? nullptr : options_.listen.host.c_str();
  info.protocols = kProtocols;
  info.gid = -1;
  info.uid = -1;
  info.options = LWS_SERVER_OPTION_DISABLE_IPV6;
  info.timeout_secs = kHandshakeSeconds;
  info.max_http_header_data = kMaxHeaderBytes;
  info.max_http_header_pool = 16;
  retry_.secs_since_valid_ping = kPingSeconds;
  retry_.secs_since_valid_hangup = kHangupSeconds;
  info.retry_and_idle_policy = &retry_;
  info.user = this;
  context_ = lws_create_context(&info);
  if (!context_) {
    std::fprintf(stderr, "vexaroon-relay: cannot listen on TCP %s (is the port taken?)\n",
                 options_.listen.Text().c_str());
    return false;
  }
  // From here on lws would only speak of what the peers did (a handshake
  // too long, say): a peer must not be able to fill the log. Each is told
  // by its refusal or its closed connection instead.
  lws_set_log_level(0, nullptr);
  return true;
}

void Server::Send(RelayPeer key, std::string message) {
  Conn* c = Find(key);
  if (!c || c->closing) return;
  ++c->queued;
  c->queuedBytes += message.size();
  if (c->enet) {
    ENetPacket* packet =
        enet_packet_create(message.data(), message.size(), ENET_PACKET_FLAG_RELIABLE);
    if (!packet) return Dequeued(key, message.size());
    // Counted off the queue when ENet lets go of it: sent and acknowledged,
    // or the peer gone.
    packet->userData = reinterpret_cast<void*>(static_cast<uintptr_t>(key));
    packet->freeCallback = PacketFreed;
    if (enet_peer_send(c->enet, 0, packet) != 0) enet_packet_destroy(packet);
  } else {
    c->out.push_back(std::move(message));
    lws_callback_on_writable(c->web);
  }
}

void Server::PacketFreed(ENetPacket* packet) {
  if (current_)
    current_->Dequeued(static_cast<RelayPeer>(reinterpret_cast<uintptr_t>(packet->userData)),
                       packet->dataLength);
}

void Server::Dequeued(RelayPeer key, size_t bytes) {
  if (Conn* c = Find(key)) {
    --c->queued;
    c->queuedBytes -= bytes;
  }
}

bool Server::Full(RelayPeer key) const {
  auto it = conns_.find(key);
  return it != conns_.end() &&
         (it->second.queued >= kQueueMessages || it->second.queuedBytes >= kQueueBytes);
}

void Server::Close(RelayPeer key) {
  Conn* c = Find(key);
  if (!c || c->closing) return;
  c->closing = true;
  if (c->enet) {
    // After what is queued; a peer that never takes it is let go soon.
    enet_peer_timeout(c->enet, 0, 2000, 5000);
    enet_peer_disconnect_later(c->enet, 0);
  } else {
    lws_callback_on_writable(c->web);
  }
}

void Server::PumpEnet() {
  ENetEvent e;
  for (int n = 0; n < kEventsPerPass && enet_host_service(enet_, &e, 0) > 0; ++n) {
    const RelayPeer key = static_cast<RelayPeer>(reinterpret_cast<uintptr_t>(e.peer->data));
    switch (e.type) {
      case ENET_EVENT_TYPE_CONNECT: {
        const RelayPeer added = next_++;
        e.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(added));
        conns_[added].enet = e.peer;
        RelayAddress from;
        std::memcpy(from.ip.data(), &e.peer->address.host, 4);  // network order
        from.port = e.peer->address.port;
        rooms_.Connected(added, RelayLink::kUdp, from, NowMs());
        break;
      }
      case ENET_EVENT_TYPE_RECEIVE:
        if (key && !conns_.at(key).closing)
          rooms_.Received(
              key,
              std::string_view(reinterpret_cast<const char*>(e.packet->data), e.packet->dataLength),
              NowMs());
        enet_packet_destroy(e.packet);
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        if (key) {
          rooms_.Closed(key);
          conns_.erase(key);
          e.peer->data = nullptr;
        }
        break;
      case ENET_EVENT_TYPE_NONE:
        break;
    }
  }
}

int Server::WebCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
  lws_context* context = lws_get_context(wsi);
  auto* server = context ? static_cast<Server*>(lws_context_user(context)) : nullptr;
  if (!server) return 0;
  return server->OnWeb(wsi, reason, static_cast<RelayPeer*>(user), in, len);
}

int Server::OnWeb(lws* wsi, lws_callback_reasons reason, RelayPeer* key, void* in, size_t len) {
  switch (reason) {
    case LWS_CALLBACK_HTTP:
      // Only WebSockets here: a plain request is answered and closed.
      lws_return_http_status(wsi, HTTP_STATUS_NOT_FOUND, "a game relay: WebSocket only");
      return -1;
    case LWS_CALLBACK_ESTABLISHED: {
      *key = next_++;
      conns_[*key].web = wsi;
      RelayAddress from;
      char text[64] = "";
      lws_get_peer_simple(wsi, text, sizeof text);
      // An IPv4 client on a socket that may be IPv6: "::ffff:a.b.c.d".
      const char* v4 = std::strncmp(text, "::ffff:", 7) == 0 ? text + 7 : text;
      inet_pton(AF_INET, v4, from.ip.data());
      rooms_.Connected(*key, RelayLink::kWeb, from, NowMs());
      return 0;
    }
    case LWS_CALLBACK_RECEIVE: {
      Conn* c = Find(*key);
      if (!c || c->closing) return 0;
      if (!lws_frame_is_binary(wsi)) {
        rooms_.Refuse(*key, RelayRefusal::kBad);
        return 0;
      }
      if (c->rx.size() + len > kMaxRelayMessageBytes) {
        rooms_.Refuse(*key, RelayRefusal::kBad);
        return 0;
      }
      c->rx.append(static_cast<const char*>(in), len);
      if (lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0) {
        const std::string message = std::move(c->rx);
        c->rx.clear();
        rooms_.Received(*key, message, NowMs());
        enet_host_flush(enet_);  // what it sends a native peer goes now
      }
      return 0;
    }
    case LWS_CALLBACK_SERVER_WRITEABLE: {
      Conn* c = Find(*key);
      if (!c) return -1;
      if (!c->out.empty()) {
        std::string frame(LWS_PRE, '\0');
        frame += c->out.front();
        const size_t size = c->out.front().size();
        c->out.pop_front();
        Dequeued(*key, size);
        if (lws_write(wsi, reinterpret_cast<unsigned char*>(frame.data()) + LWS_PRE, size,
                      LWS_WRITE_BINARY) < static_cast<int>(size))
          return -1;
        if (!c->out.empty() || c->closing) lws_callback_on_writable(wsi);
        return 0;
      }
      if (c->closing) {
        lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
        return -1;
      }
      return 0;
    }
    case LWS_CALLBACK_CLOSED:
      rooms_.Closed(*key);
      conns_.erase(*key);
      enet_host_flush(enet_);
      return 0;
    default:
      return 0;
  }
}

void Server::Service() {
  PumpEnet();
  rooms_.Tick(NowMs());
  enet_host_flush(enet_);
}

int Server::WakeCallback(lws*, lws_callback_reasons reason, void*, void*, size_t) {
  // ENet's socket has a datagram, or a signal came (seen by Run).
  if (reason == LWS_CALLBACK_RAW_RX_FILE && current_) current_->Service();
  return 0;
}

void Server::Due(lws_sorted_usec_list_t*) {
  if (!current_) return;
  current_->Service();
  lws_sul_schedule(current_->context_, 0, &current_->timer_, Due, kServiceMs * LWS_US_PER_MS);
}

bool Server::Run() {
  // lws runs the one loop: it watches ENet's socket and the signals' pipe
  // for us (copies of them: lws closes what it adopted), and a timer keeps
  // ENet's resends and pings and the rooms' deadlines going.
  lws_vhost* vhost = lws_get_vhost_by_name(context_, "default");
  for (int fd : {enet_->socket, EndSignalFd()}) {
    lws_sock_file_fd_type watched;
    watched.filefd = dup(fd);
    if (!vhost || !lws_adopt_descriptor_vhost(vhost, LWS_ADOPT_RAW_FILE_DESC, watched,
                                              kWakeProtocol, nullptr)) {
      std::fprintf(stderr, "vexaroon-relay: cannot watch a descriptor\n");
      return false;
    }
  }
  lws_sul_schedule(context_, 0, &timer_, Due, kServiceMs * LWS_US_PER_MS);
  while (!EndSignal())
    if (lws_service(context_, 0) < 0) break;
  // Goodbyes to the native peers; a page sees its connection close.
  for (auto& [key, c] : conns_)
    if (c.enet) enet_peer_disconnect_now(c.enet, 0);
  enet_host_flush(enet_);
  return true;
}

}  // namespace

int RunRelay(const RelayOptions& options) {
  if (enet_initialize() != 0) {
    std::fprintf(stderr, "vexaroon-relay: cannot start ENet\n");
    return 1;
  }
  int code = 1;
  {
    Server server(options);
    if (server.Start()) {
      std::fprintf(
          stderr, "vexaroon-relay: relaying on %s (UDP and WebSocket), instance %d of %d\n",
          options.listen.Text().c_str(), options.limits.instance + 1, options.limits.instances);
      code = server.Run() ? 0 : 1;
    }
  }
  enet_deinitialize();
  return code;
}

}  // namespace vx
