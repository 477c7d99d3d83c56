// Both sides of a relay's room, and the hostile ones, for the relay's tests
// (tests/scripts/relay_netns.sh) and its figures (tools/measure-relay.sh).
// Each mode prints what it saw, one line, and ends by itself.
//
//   vexaroon_relay_peer host RELAY                  open a room, print "code K7QX-2P", echo
//                                                   every message until the guest leaves
//   vexaroon_relay_peer join RELAY CODE COUNT [MS]  enter, send COUNT messages one after
//                                                   the other, each after the last's echo
//                                                   (and MS more)
//   vexaroon_relay_peer echo PORT                   the same two without the relay: ENet
//   vexaroon_relay_peer direct ADDRESS COUNT        straight to an echo
//   vexaroon_relay_peer flood RELAY CODE            enter and send without end
//   vexaroon_relay_peer rooms RELAY N               open N rooms at once from here
//   vexaroon_relay_peer silent RELAY                connect, say nothing
//   vexaroon_relay_peer oversize RELAY              a first message longer than any
//   vexaroon_relay_peer garbage RELAY               a first message the relay cannot read
//   vexaroon_relay_peer load RELAY PAIRS SECONDS    PAIRS rooms, both sides in here,
//                                                   messages back and forth as fast as
//                                                   they come; then "relayed N in S s"
//   vexaroon_relay_peer churn RELAY SECONDS         rooms opened, met and closed, one
//                                                   after the other; "rooms N in S s"
//   vexaroon_relay_peer hold RELAY ROOMS SECONDS    ROOMS rooms held open
//
// Every wait is bounded (kPatienceMs) and a signal ends it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hosts/common/process.h"
#include "hosts/net/relay_transport.h"
#include "platform/numbers.h"

namespace vx {
namespace {

// Longer than any deadline of the relay (its first word's 5 s) and any
// round trip the tests make.
constexpr int64_t kPatienceMs = 20000;

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
double NowSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int Fail(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return 1;
}

Endpoint Address(const std::string& text) {
  return ParseEndpoint(text, false).Take();
}

// The next event other than kNone, within kPatienceMs; kNone when the time
// ran out or a signal came.
NetEvent Next(Transport& t) {
  const int64_t until = NowMs() + kPatienceMs;
  while (NowMs() < until && !EndSignal()) {
    NetEvent e = t.Poll(50);
    if (e.kind != NetEvent::Kind::kNone) return e;
  }
  return {};
}

std::string Why(const RelayTransport& t) {
  return t.Problem().empty() ? "closed" : t.Problem();
}

// Echoes every message of `t` back until its peer leaves.
int Echo(Transport& t, const RelayTransport* relay) {
  int echoed = 0;
  for (int64_t until = NowMs() + kPatienceMs;;) {
    // A host's room closed by the relay has no guest to hear of it.
    if (relay && relay->Lost()) return (std::printf("refused: %s\n", Why(*relay).c_str()), 0);
    const NetEvent e = t.Poll(50);
    if (e.kind == NetEvent::Kind::kNone) {
      if (NowMs() > until || EndSignal()) return Fail("nothing came");
      continue;
    }
    until = NowMs() + kPatienceMs;
    if (e.kind == NetEvent::Kind::kConnected) {
      if (relay) {
        std::printf("met %s\n", relay->PeerAddress(e.peer)->Text().c_str());
        std::fflush(stdout);
      }
    } else if (e.kind == NetEvent::Kind::kMessage) {
      t.Send(e.peer, e.data);
      t.Flush();
      ++echoed;
    } else if (e.kind == NetEvent::Kind::kClosed) {
      std::printf("gone after %d echoes\n", echoed);
      t.Linger(200);
      return 0;
    }
  }
}

// Sends `count` messages one after the other, each once the last came back,
// and prints their round trips.
int PingPong(Transport& t, PeerId peer, int count, int gapMs) {
  std::vector<double> trips;
  for (int i = 0; i < count; ++i) {
    // A game's pace: what comes meanwhile is nothing but the transport's own.
    for (const int64_t next = NowMs() + gapMs; NowMs() < next;) t.Poll(1);
    const std::string sent =
        "message " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), '.');
    const double at = NowSeconds();
    t.Send(peer, sent);
    t.Flush();
    const NetEvent e = Next(t);
    if (e.kind != NetEvent::Kind::kMessage || e.data != sent)
      return Fail("message " + std::to_string(i) + " did not come back (event " +
                  std::to_string(static_cast<int>(e.kind)) + ")");
    trips.push_back((NowSeconds() - at) * 1000);
  }
  std::sort(trips.begin(), trips.end());
  double sum = 0;
  for (double trip : trips) sum += trip;
  std::printf("echoed %d, round trip mean %.2f ms, median %.2f ms\n", count,
              sum / static_cast<double>(trips.size()), trips[trips.size() / 2]);
  return 0;
}

// Polls a room's host until it has its code.
bool Opened(RelayTransport& t) {
  const int64_t until = NowMs() + kPatienceMs;
  // Short polls: the relay's answers make no event of the transport's.
  while (!t.Code() && !t.Lost() && NowMs() < until && !EndSignal()) t.Poll(1);
  return t.Code().has_value();
}

std::unique_ptr<RelayTransport> Make(const std::string& relay, const std::string* code) {
  std::string error;
  std::unique_ptr<RelayTransport> t =
      code ? JoinThroughRelay(Address(relay), ParseCode(*code).Take(), error)
           : HostThroughRelay(Address(relay), error);
  if (!t) std::printf("%s\n", error.c_str());
  return t;
}

// A room's two sides in this process.
struct Pair {
  std::unique_ptr<RelayTransport> host, guest;
  bool met = false;
};

// Both sides leave the relay, which hears of it at once.
void Part(Pair& p) {
  p.guest->Leave();
  p.host->Leave();
  p.guest->Linger(500);
  p.host->Linger(500);
}

bool Meet(Pair& p, const std::string& relay) {
  p.host = Make(relay, nullptr);
  if (!p.host || !Opened(*p.host)) return false;
  const std::string code = CodeText(*p.host->Code());
  p.guest = Make(relay, &code);
  if (!p.guest) return false;
  int met = 0;
  const int64_t until = NowMs() + kPatienceMs;
  while (met < 2 && NowMs() < until && !EndSignal()) {
    for (Transport* t :
         {static_cast<Transport*>(p.host.get()), static_cast<Transport*>(p.guest.get())})
      if (t->Poll(1).kind == NetEvent::Kind::kConnected) ++met;
  }
  return met == 2;
}

int Load(const std::string& relay, int pairs, double seconds) {
  std::vector<Pair> rooms(static_cast<size_t>(pairs));
  for (Pair& p : rooms)
    if (!Meet(p, relay)) return Fail("a room did not meet");
  // Each guest keeps 4 messages on their way; each comes back from the host.
  const std::string message(24, 'x');  // an inputs message of a look or two
  for (Pair& p : rooms)
    for (int i = 0; i < 4; ++i) p.guest->Send(0, message);
  uint64_t relayed = 0;
  const double start = NowSeconds();
  while (NowSeconds() - start < seconds && !EndSignal()) {
    for (Pair& p : rooms) {
      for (NetEvent e = p.host->Poll(0); e.kind != NetEvent::Kind::kNone; e = p.host->Poll(0))
        if (e.kind == NetEvent::Kind::kMessage) {
          p.host->Send(e.peer, e.data);
          ++relayed;
        } else if (e.kind == NetEvent::Kind::kClosed) {
          return Fail("a host lost its guest: " + Why(*p.host));
        }
      for (NetEvent e = p.guest->Poll(0); e.kind != NetEvent::Kind::kNone; e = p.guest->Poll(0))
        if (e.kind == NetEvent::Kind::kMessage) {
          p.guest->Send(0, e.data);
          ++relayed;
        } else if (e.kind == NetEvent::Kind::kClosed) {
          return Fail("a guest lost its host: " + Why(*p.guest));
        }
      p.host->Flush();
      p.guest->Flush();
    }
  }
  const double spent = NowSeconds() - start;
  for (Pair& p : rooms) Part(p);
  std::printf("relayed %llu in %.2f s\n", static_cast<unsigned long long>(relayed), spent);
  return 0;
}

int Churn(const std::string& relay, double seconds) {
  int rooms = 0;
  const double start = NowSeconds();
  while (NowSeconds() - start < seconds && !EndSignal()) {
    Pair p;
    if (!Meet(p, relay)) return Fail("a room did not meet");
    Part(p);
    ++rooms;
  }
  std::printf("rooms %d in %.2f s\n", rooms, NowSeconds() - start);
  return 0;
}

int Hold(const std::string& relay, int count, double seconds) {
  std::vector<std::unique_ptr<RelayTransport>> rooms;
  for (int i = 0; i < count; ++i) {
    rooms.push_back(Make(relay, nullptr));
    if (!rooms.back() || !Opened(*rooms.back()))
      return Fail("room " + std::to_string(i) + " did not open");
    // The rooms already open answer the relay's pings meanwhile.
    if (i % 50 == 0)
      for (auto& t : rooms) t->Poll(0);
  }
  std::printf("holding %d\n", count);
  std::fflush(stdout);
  const double start = NowSeconds();
  while (NowSeconds() - start < seconds && !EndSignal())
    for (auto& t : rooms) t->Poll(0);
  return 0;
}

// What the relay says to a side that misbehaves: the problem its transport
// reports once the relay closes on it.
int Refused(RelayTransport& t) {
  const int64_t until = NowMs() + kPatienceMs;
  while (!t.Lost() && NowMs() < until && !EndSignal()) t.Poll(50);
  return t.Lost() ? (std::printf("refused: %s\n", Why(t).c_str()), 0) : Fail("still open");
}

// A raw connection to the relay: ENet's, with nothing of the relay's said.
int Raw(const std::string& relay, const std::string& first) {
  std::string error;
  std::unique_ptr<Transport> t = ConnectTo(Address(relay), error);
  if (!t) return Fail(error);
  if (Next(*t).kind != NetEvent::Kind::kConnected) return Fail("no connection");
  if (!first.empty()) {
    t->Send(0, first);
    t->Flush();
  }
  const double at = NowSeconds();
  for (NetEvent e = Next(*t); e.kind != NetEvent::Kind::kNone; e = Next(*t)) {
    if (e.kind == NetEvent::Kind::kMessage) {
      const Parsed<RelayMessage> m = DecodeRelay(e.data, false);
      if (m && m->kind == RelayMessage::Kind::kRefused)
        std::printf("refused: %s after %.1f s\n", RefusalText(m->refusal).c_str(),
                    NowSeconds() - at);
    } else if (e.kind == NetEvent::Kind::kClosed) {
      std::printf("closed\n");
      return 0;
    }
  }
  return Fail("still open");
}

int Run(const std::vector<std::string>& a) {
  const std::string mode = a.empty() ? "" : a[0];
  auto n = [&](size_t i) {
    return WholeNumber<int>(i < a.size() ? a[i] : "", 0, 1 << 20).value_or(0);
  };
  if (mode == "host" && a.size() == 2) {
    std::unique_ptr<RelayTransport> t = Make(a[1], nullptr);
    if (!t || !Opened(*t)) return Fail(t ? "no room: " + Why(*t) : "no connection");
    std::printf("code %s at %s\n", CodeText(*t->Code()).c_str(), t->OwnAddress()->Text().c_str());
    std::fflush(stdout);
    return Echo(*t, t.get());
  }
  if (mode == "join" && (a.size() == 4 || a.size() == 5)) {
    std::unique_ptr<RelayTransport> t = Make(a[1], &a[2]);
    if (!t) return 1;
    const NetEvent e = Next(*t);
    if (e.kind != NetEvent::Kind::kConnected) return Fail("not met: " + Why(*t));
    std::printf("met %s\n", t->PeerAddress(0)->Text().c_str());
    const int code = PingPong(*t, 0, n(3), n(4));
    if (code != 0) std::printf("%s\n", Why(*t).c_str());
    t->Close(0);
    t->Linger(200);
    return code;
  }
  if (mode == "echo" && a.size() == 2) {
    std::string error;
    std::unique_ptr<Transport> t = ListenOn({"", n(1)}, 1, error);
    if (!t) return Fail(error);
    return Echo(*t, nullptr);
  }
  if (mode == "direct" && a.size() == 3) {
    std::string error;
    std::unique_ptr<Transport> t = ConnectTo(Address(a[1]), error);
    if (!t || Next(*t).kind != NetEvent::Kind::kConnected) return Fail("no connection " + error);
    const int code = PingPong(*t, 0, n(2), 0);
    t->Close(0);
    t->Linger(200);
    return code;
  }
  if (mode == "flood" && a.size() == 3) {
    std::unique_ptr<RelayTransport> t = Make(a[1], &a[2]);
    if (!t || Next(*t).kind != NetEvent::Kind::kConnected) return Fail("not met");
    const std::string message(1000, 'f');
    // As fast as the network takes them: a few hundred on their way at
    // once, so that this side's own queue stays short and it hears the
    // relay while it floods.
    for (int i = 0; i < 200000 && !t->Lost() && !EndSignal(); ++i) {
      while (t->Backlog(0) > 256 && !t->Lost() && !EndSignal()) t->Poll(1);
      t->Send(0, message);
      if (i % 16 == 0) t->Poll(0);
    }
    return Refused(*t);
  }
  if (mode == "rooms" && a.size() == 3) {
    std::vector<std::unique_ptr<RelayTransport>> rooms;
    int opened = 0;
    std::string why;
    for (int i = 0; i < n(2); ++i) {
      rooms.push_back(Make(a[1], nullptr));
      if (rooms.back() && Opened(*rooms.back()))
        ++opened;
      else if (rooms.back())
        why = Why(*rooms.back());
    }
    std::printf("opened %d of %d%s\n", opened, n(2), why.empty() ? "" : (", then: " + why).c_str());
    return 0;
  }
  if (mode == "silent" && a.size() == 2) return Raw(a[1], "");
  if (mode == "oversize" && a.size() == 2)
    return Raw(a[1], std::string(kMaxRelayMessageBytes + 1, 3));
  if (mode == "garbage" && a.size() == 2) return Raw(a[1], "\x07garbage");
  if (mode == "load" && a.size() == 4) return Load(a[1], n(2), n(3));
  if (mode == "churn" && a.size() == 3) return Churn(a[1], n(2));
  if (mode == "hold" && a.size() == 4) return Hold(a[1], n(2), n(3));
  std::fprintf(stderr, "usage: see tests/tools/relay_peer.cpp\n");
  return 2;
}

}  // namespace
}  // namespace vx

int main(int argc, char** argv) {
  vx::PrepareProcess();
  return vx::Run(std::vector<std::string>(argv + 1, argv + argc));
}
