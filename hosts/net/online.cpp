#include "hosts/net/online.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "game/rules.h"
#include "hosts/common/process.h"
#include "hosts/common/replay.h"
#include "hosts/common/snapshot.h"
#include "platform/errors.h"
#include "platform/runtime.h"

namespace vx {
namespace {

using Clock = std::chrono::steady_clock;
using Kind = Message::Kind;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The game polls the keyboard about once a display refresh (60 Hz): the
// input delay is the round trip in such looks, and one more for the jitter.
constexpr double kLooksPerSecond = 60;
// A peer's keys may run ahead of this side by its delay and ours, and some.
constexpr uint32_t kAheadSlack = 16;
// The round trip is measured over this many pings before the welcome, and
// between matches over as many of the last pings, one a second: the middle
// of them (Typical), which two answered late do not move (a packet lost and
// sent again holds back what follows it on the channel).
constexpr int kPings = 5;
constexpr double kPingEveryMs = 1000;
constexpr int kAnswerMs = 5000;  // a peer that said nothing for this long is not there
// A viewer with this many messages not yet taken off the wire (some
// half a minute of a game) is let go: it never slows the players. (A
// headless host, which has no players' time to keep, waits for one that
// still reads: AwaitViewers.)
constexpr size_t kViewerBacklog = 2000;
// Keys waiting to be played, at most (a viewer catching up holds a game's).
constexpr size_t kMaxDue = size_t{1} << 20;
constexpr const char* kWaitingNote = "waiting for the other player";
// Players who said hello while the host greets another, waiting their turn.
constexpr long kNextPlayers = 4;
constexpr double kNoteAfterMs = 500;

// A version as a peer gave it: its bytes escaped (platform/errors.h).
std::string VersionText(const std::string& program, uint16_t protocol) {
  return "vexaroon " + EscapeBytes(program) + " (protocol " + std::to_string(protocol) + ")";
}

std::string Mismatch(const std::string& who, const Message& theirs) {
  return who + " runs " + VersionText(theirs.program, theirs.protocol) + ", this is " +
         VersionText(VX_VERSION, kProtocolVersion) + ": both need the same";
}

Message Versions(Kind kind) {
  Message m;
  m.kind = kind;
  m.protocol = kProtocolVersion;
  static_assert(sizeof VX_VERSION - 1 <= kMaxProgram, "a version the welcome cannot carry");
  m.program = VX_VERSION;
  return m;
}

bool SameVersion(const Message& m) {
  return m.protocol == kProtocolVersion && m.program == VX_VERSION;
}

// A fighter's keys of the other set, as its own player's keys: the left
// fighter's a, d, x, z are the right one's keypad 4, 6, ".", 0, and each
// special sequence of one is the other's, key for key.
std::string ForFighter(Seat seat, const std::string& keystroke) {
  if (keystroke.size() != 1) return keystroke;
  const Player own = seat == Seat::kLeft ? Player::kLeft : Player::kRight;
  const FighterKeys& from = KeysOf(Opponent(own));
  const FighterKeys& to = KeysOf(own);
  const std::pair<char, char> keys[] = {{from.walkLeft, to.walkLeft},
                                        {from.walkRight, to.walkRight},
                                        {from.punch, to.punch},
                                        {from.kick, to.kick}};
  for (auto [other, mine] : keys)
    if (keystroke[0] == other) return std::string(1, mine);
  return keystroke;
}

// Where a seat's key script types: the host's everywhere but the right
// name prompt, the joiner's at that prompt and in the fight.
bool SeatScriptTypes(Seat seat, CpuSight sight) {
  if (seat == Seat::kLeft) return sight != CpuSight::kRightPrompt;
  return sight == CpuSight::kRightPrompt || sight == CpuSight::kFight;
}

// The input delay a round trip asks for: the round trip in looks, and one
// more for the jitter.
int DelayFor(double roundTripMs) {
  return std::clamp(static_cast<int>(std::ceil(roundTripMs * kLooksPerSecond / 1000)) + 1, 1,
                    kMaxInputDelay);
}

// The middle of the round trips: one answered late (a lost ping sent
// again, or a side in a long sound wait, which takes in nothing) says
// nothing of the network.
double Typical(std::vector<double> roundTrips) {
  std::sort(roundTrips.begin(), roundTrips.end());
  const size_t n = roundTrips.size();
  return (roundTrips[(n - 1) / 2] + roundTrips[n / 2]) / 2;
}

}  // namespace

uint64_t OnlineDigest(const Runtime& rt, const GameState& state) {
  MachineData machine;
  rt.Save(machine);
  return MachineDigest(machine, state);
}

OnlinePlay::OnlinePlay(NetRole role, std::unique_ptr<Transport> transport)
    : role_(role), net_(std::move(transport)), sync_(1000.0 / kLooksPerSecond) {}

OnlinePlay::~OnlinePlay() = default;

std::unique_ptr<OnlinePlay> OnlinePlay::Host(const Endpoint& at, int viewers, std::string& error,
                                             const Network& network) {
  // The player, the viewers, the strangers yet to say who they are, and a
  // few more to be told there is no room (a refused connection holds its
  // place until its goodbye is heard, or until the place is needed).
  auto net = network.listen(at, 1 + viewers + static_cast<int>(Strangers::kMost) + 4, error);
  if (!net) return nullptr;
  auto play = std::unique_ptr<OnlinePlay>(new OnlinePlay(NetRole::kHost, std::move(net)));
  play->maxViewers_ = viewers;
  play->endpoint_ = at;
  play->endpoint_.port = play->net_->Port();
  return play;
}

std::unique_ptr<OnlinePlay> OnlinePlay::Join(const Endpoint& at, bool viewer, std::string& error,
                                             const Network& network) {
  auto net = network.connect(at, error);
  if (!net) return nullptr;
  auto play = std::unique_ptr<OnlinePlay>(
      new OnlinePlay(viewer ? NetRole::kWatch : NetRole::kJoin, std::move(net)));
  play->peers_.push_back({0, PeerKind::kHost});
  Transport& t = *play->net_;
  const Clock::time_point start = Clock::now();
  bool connected = false;
  while (MsSince(start) < 2 * kAnswerMs) {
    if (EndSignal()) return nullptr;
    NetEvent e = t.Poll(50);
    if (e.kind == NetEvent::Kind::kClosed) {
      error = connected ? "the host at " + at.Text() + " closed the connection"
                        : "no game at " + at.Text() + " (nothing answered)";
      return nullptr;
    }
    if (e.kind == NetEvent::Kind::kConnected) {
      connected = true;
      Message hello = Versions(Kind::kHello);
      hello.viewer = viewer;
      t.Send(0, Encode(hello));
      t.Flush();
      continue;
    }
    if (e.kind != NetEvent::Kind::kMessage) continue;
    Parsed<Message> m = Decode(e.data);
    if (!m) {
      error = "the host at " + at.Text() + " sent " + m.Error();
      return nullptr;
    }
    switch (m->kind) {
      case Kind::kPing: {
        Message pong;
        pong.kind = Kind::kPong;
        pong.nonce = m->nonce;
        t.Send(0, Encode(pong));
        t.Flush();
        break;
      }
      case Kind::kRefuse:
        if (m->refusal == Refusal::kVersion) {
          error = Mismatch("the host", *m);
        } else if (m->refusal == Refusal::kBusy) {
          error = "the host at " + at.Text() + " has a player already (--watch watches the game)";
        } else if (m->refusal == Refusal::kAlone) {
          error = "the game at " + at.Text() +
                  " goes on without its other player, whose seat no one takes again (--watch "
                  "watches the game)";
        } else {
          error = "the game at " + at.Text() + " has all the viewers it takes";
        }
        return nullptr;
      case Kind::kWelcome:
        if (!SameVersion(*m)) {
          error = Mismatch("the host", *m);
          return nullptr;
        }
        play->terms_ = {m->tail, m->repeatDelayMs, m->repeatPerSecond, static_cast<int>(m->rate)};
        play->delay_ = m->inputDelay;
        play->liveClock_ = m->liveClock;
        play->historyLooks_ = m->historyLooks;
        if (!viewer) {
          play->lockstep_ = true;
          play->through_ = play->sentThrough_ = static_cast<uint32_t>(play->delay_);
        }
        return play;
      default:
        error = "the host at " + at.Text() + " sent a message out of turn";
        return nullptr;
    }
  }
  error = "no answer from " + at.Text() + " within " + std::to_string(2 * kAnswerMs / 1000) + " s";
  return nullptr;
}

OnlinePlay::Peer* OnlinePlay::Find(PeerId id) {
  for (Peer& p : peers_)
    if (p.id == id) return &p;
  return nullptr;
}

OnlinePlay::Peer* OnlinePlay::Other() {
  for (Peer& p : peers_)
    if (p.kind == PeerKind::kPlayer || p.kind == PeerKind::kHost) return &p;
  return nullptr;
}

void OnlinePlay::Drop(PeerId id) {
  net_->Close(id);
  peers_.erase(
      std::remove_if(peers_.begin(), peers_.end(), [&](const Peer& p) { return p.id == id; }),
      peers_.end());
}

bool OnlinePlay::WaitForPlayer(const OnlineTerms& terms, const std::function<bool()>& givenUp) {
  terms_ = terms;
  // The addresses listened on: one given, or all of this machine's.
  const bool anyAddress = endpoint_.host.empty() || endpoint_.host == "0.0.0.0";
  std::string where = anyAddress ? "" : endpoint_.host;
  if (anyAddress)
    for (const std::string& a : LocalAddresses()) where += (where.empty() ? "" : ", ") + a;
  const std::string port = std::to_string(endpoint_.port);
  if (const std::string code = net_->GameCode(); !code.empty()) {
    if (hooks_.say)
      hooks_.say("game code " + code + ": the other player joins with --join " + code);
    if (hooks_.note) hooks_.note("game code " + code + ": waiting for a player");
  } else if (hooks_.say)
    hooks_.say("hosting a game on port " + port + ": the other player joins with --join " +
               (anyAddress ? "ADDRESS:" + port + ", ADDRESS one of " +
                                 (where.empty() ? "this machine's" : where)
                           : where + ":" + port));
  if (hooks_.note && net_->GameCode().empty())
    hooks_.note("waiting for a player on " +
                (where.empty() ? "port " + port : where.substr(0, where.find(',')) + ":" + port));
  // A player who leaves before the game begins is followed by the next
  // (LeftEarly), whenever he leaves, however: ended, a goodbye, a bad
  // message, silence.
  struct Greeting {
    bool& on;
    explicit Greeting(bool& flag) : on(flag) { on = true; }
    ~Greeting() { on = false; }
  } greeting(greeting_);
  std::vector<double> trips;
  for (bool measured = false; !measured;) {
    while (!Other()) {
      // The next who said hello meanwhile, if any, is greeted now.
      const auto next = std::find_if(peers_.begin(), peers_.end(),
                                     [](const Peer& q) { return q.kind == PeerKind::kNext; });
      if (next != peers_.end()) {
        next->kind = PeerKind::kPlayer;
        break;
      }
      if (givenUp()) return false;
      Service(20);
      if (hooks_.wait) hooks_.wait();
    }
    // The round trip, measured before the welcome: the input delay follows.
    trips.clear();
    pong_ = 0;
    for (uint32_t i = 1; i <= kPings && Other(); ++i) {
      Message ping;
      ping.kind = Kind::kPing;
      ping.nonce = i;
      const Clock::time_point sent = Clock::now();
      net_->Send(Other()->id, Encode(ping));
      net_->Flush();
      while (pong_ != i && Other() && MsSince(sent) < kAnswerMs) {
        if (givenUp()) return false;
        Service(2);
        if (hooks_.wait) hooks_.wait();
      }
      if (Other() && pong_ != i) {
        const PeerId silent = Other()->id;
        LeftEarly("answered nothing for " + std::to_string(kAnswerMs / 1000) + " s", true);
        Drop(silent);
        break;
      }
      trips.push_back(MsSince(sent));
    }
    measured = Other() != nullptr;
  }
  // The seat is taken: those who waited their turn are told so.
  for (size_t i = 0; i < peers_.size();) {
    if (peers_[i].kind != PeerKind::kNext) {
      ++i;
      continue;
    }
    Message r = Versions(Kind::kRefuse);
    r.refusal = Refusal::kBusy;
    net_->Send(peers_[i].id, Encode(r));
    Drop(peers_[i].id);
  }
  const double typical = Typical(trips);
  rttMs_ = static_cast<int>(std::lround(typical));
  if (!delayFixed_) delay_ = DelayFor(typical);
  pingNonce_ = kPings;
  pingSent_ = Clock::now();
  Welcome(Other()->id);
  lockstep_ = true;
  through_ = sentThrough_ = static_cast<uint32_t>(delay_);
  if (hooks_.note) hooks_.note("");
  if (hooks_.say)
    hooks_.say("the other player joined; input delay " + std::to_string(delay_) +
               (delay_ == 1 ? " look" : " looks"));
  return true;
}

void OnlinePlay::Welcome(PeerId to) {
  Message w = Versions(Kind::kWelcome);
  w.tail = terms_.tail;
  w.repeatDelayMs = terms_.repeatDelayMs;
  w.repeatPerSecond = terms_.repeatPerSecond;
  w.rate = static_cast<uint32_t>(terms_.rate);
  w.inputDelay = static_cast<uint8_t>(delay_);
  w.viewers = static_cast<uint8_t>(std::min(maxViewers_, 255));
  w.liveClock = clock_;
  // The game as agreed so far: the looks after it follow as they are.
  w.historyLooks = final_;
  net_->Send(to, Encode(w));
  Peer* p = Find(to);
  if (p && p->kind == PeerKind::kViewer) {
    // The game so far, in messages of whole looks, then the looks as they
    // are played.
    Message chunk;
    chunk.kind = Kind::kInputs;
    for (size_t i = 0; i < history_.size();) {
      size_t end = i;
      while (end < history_.size() && history_[end].look == history_[i].look) ++end;
      if (chunk.inputs.size() + (end - i) > kMaxInputs) {
        net_->Send(to, Encode(chunk));
        chunk.inputs.clear();
      }
      chunk.inputs.insert(chunk.inputs.end(), history_.begin() + static_cast<std::ptrdiff_t>(i),
                          history_.begin() + static_cast<std::ptrdiff_t>(end));
      chunk.through = history_[i].look;
      i = end;
    }
    chunk.through = final_;
    net_->Send(to, Encode(chunk));
  }
  net_->Flush();
}

void OnlinePlay::Service(int ms) {
  for (int first = ms;; first = 0) {
    NetEvent e = net_->Poll(first);
    switch (e.kind) {
      case NetEvent::Kind::kNone:
        if (role_ == NetRole::kHost) Unheard();
        if (lockstep_ || (role_ == NetRole::kWatch && !gone_)) Outage();
        return;
      case NetEvent::Kind::kConnected:
        if (role_ == NetRole::kHost) {
          peers_.push_back({e.peer, PeerKind::kUnknown});
          if (const std::optional<PeerId> oldest = strangers_.Arrived(e.peer, Clock::now()))
            Stranger(*oldest,
                     "said nothing while " + std::to_string(Strangers::kMost) + " more came");
        }
        break;
      case NetEvent::Kind::kClosed: {
        strangers_.Forget(e.peer);
        Peer* p = Find(e.peer);
        if (!p) break;
        const PeerKind kind = p->kind;
        peers_.erase(peers_.begin() + (p - peers_.data()));
        const std::string overran = "took in nothing of what it was sent for too long";
        if (kind == PeerKind::kPlayer && greeting_) {
          LeftEarly(e.overrun ? overran : e.timedOut ? "went silent" : "left", e.overrun);
          break;
        }
        if (e.overrun && hooks_.say)
          hooks_.say(Who(kind) + " " + overran + "; its connection is closed");
        if (kind == PeerKind::kPlayer || kind == PeerKind::kHost) Lost(false, e.timedOut);
        break;
      }
      case NetEvent::Kind::kMessage:
        Handle(e.peer, e.data);
        break;
    }
  }
}

void OnlinePlay::Lost(bool quietly, bool silent) {
  if (greeting_ && role_ == NetRole::kHost)
    return LeftEarly(silent ? "went silent" : "left", false);
  if (gone_) return;
  const bool wasPlaying = lockstep_ || role_ == NetRole::kWatch;
  lockstep_ = false;
  gone_ = true;
  // The game goes on here alone: the other seat types nothing more (once
  // its keys on their way are played: they may end its script).
  if (!theirsDone_) done_[role_ == NetRole::kHost ? 1 : 0] = true;
  if (!wasPlaying || quietly) return;
  // A silence is all this side saw: the other may have left, or the network
  // between them failed.
  const std::string who = OtherSide();
  const std::string line = silent ? "the connection to " + who + " was lost (nothing heard for " +
                                        std::to_string(patienceMs_ / 1000) + " s)"
                                  : who + " left";
  if (hooks_.say) hooks_.say(line);
  if (hooks_.note) hooks_.note(line);
}

std::string OnlinePlay::Who(PeerKind kind) const {
  return kind == PeerKind::kHost     ? "the host"
         : kind == PeerKind::kViewer ? "a viewer"
         : kind == PeerKind::kPlayer ? "the other player"
         : kind == PeerKind::kNext   ? "a player waiting his turn to join"
                                     : "a machine that connected";
}

void OnlinePlay::Bad(PeerId from, const std::string& problem) {
  Peer* p = Find(from);
  const PeerKind kind = p ? p->kind : PeerKind::kUnknown;
  if (kind == PeerKind::kUnknown) return Stranger(from, "sent " + problem + " before its hello");
  if (kind == PeerKind::kPlayer && greeting_) {
    LeftEarly("sent " + problem, true);
    Drop(from);
    return;
  }
  if (hooks_.say) hooks_.say(Who(kind) + " sent " + problem + "; its connection is closed");
  Drop(from);
  if (kind == PeerKind::kPlayer || kind == PeerKind::kHost) Lost();
}

void OnlinePlay::Stranger(PeerId id, const std::string& what) {
  // A line a second at most: a flood of connections is no flood of lines.
  if (MsSince(strangerSaid_) < 1000) {
    ++strangersUnsaid_;
  } else {
    std::string line = "a machine that connected " + what + "; its connection is closed";
    if (strangersUnsaid_ > 0)
      line += " (" + std::to_string(strangersUnsaid_) + " more let go since the last such line)";
    if (hooks_.say) hooks_.say(line);
    strangerSaid_ = Clock::now();
    strangersUnsaid_ = 0;
  }
  strangers_.Forget(id);
  net_->Cut(id);
  peers_.erase(
      std::remove_if(peers_.begin(), peers_.end(), [&](const Peer& p) { return p.id == id; }),
      peers_.end());
}

void OnlinePlay::Unheard() {
  if (strangers_.size() == 0) return;
  for (PeerId id : strangers_.Overdue(Clock::now()))
    Stranger(id, "said nothing for " + std::to_string(Strangers::kHelloMs / 1000) + " s");
}

void OnlinePlay::LeftEarly(const std::string& how, bool closed) {
  if (hooks_.say)
    hooks_.say("the player who joined " + how + " before the game began; " +
               (closed ? "its connection is closed, " : "") + "waiting for the next");
}

void OnlinePlay::Handle(PeerId from, const std::string& bytes) {
  Peer* p = Find(from);
  if (!p) return;
  Parsed<Message> m = Decode(bytes);
  if (!m) return Bad(from, m.Error());
  // A stranger says hello first, and is answered nothing else.
  if (p->kind == PeerKind::kUnknown && m->kind != Kind::kHello)
    return Stranger(from, "sent a message before its hello");
  switch (m->kind) {
    case Kind::kHello: {
      if (role_ != NetRole::kHost || p->kind != PeerKind::kUnknown)
        return Bad(from, "a hello out of turn");
      strangers_.Forget(from);
      auto refuse = [&](Refusal why) {
        Message r = Versions(Kind::kRefuse);
        r.refusal = why;
        net_->Send(from, Encode(r));
        Drop(from);
      };
      // One player: a second, or one after the first left, is refused
      // before anything else, so no stranger can end a game.
      if (!m->viewer && lockstep_) return refuse(Refusal::kBusy);
      if (!m->viewer && gone_) return refuse(Refusal::kAlone);
      if (!SameVersion(*m)) {
        // Refused, and the host waits on for a player of its own version.
        const std::string line =
            m->viewer ? Mismatch("a viewer", *m)
                      : Mismatch("a player who joined", *m) + "; waiting for the next";
        refuse(Refusal::kVersion);
        if (hooks_.say) hooks_.say(line);
        return;
      }
      if (m->viewer) {
        if (Viewers() >= static_cast<size_t>(maxViewers_)) return refuse(Refusal::kFull);
        p->kind = PeerKind::kViewer;
        Welcome(from);
        return;
      }
      if (Other()) {
        // The host greets another: this one waits his turn, a few at most.
        if (std::count_if(peers_.begin(), peers_.end(),
                          [](const Peer& q) { return q.kind == PeerKind::kNext; }) >= kNextPlayers)
          return refuse(Refusal::kBusy);
        p->kind = PeerKind::kNext;
        return;
      }
      p->kind = PeerKind::kPlayer;
      return;
    }
    case Kind::kInputs:
      // (A player's keys come after his welcome.)
      if ((p->kind != PeerKind::kPlayer && p->kind != PeerKind::kHost) || greeting_)
        return Bad(from, "keys out of turn");
      if (role_ == NetRole::kJoin && !lockstep_) return;
      return HandleInputs(from, *m);
    case Kind::kDigest:
      if ((p->kind != PeerKind::kPlayer &&
           !(p->kind == PeerKind::kHost && role_ == NetRole::kJoin)) ||
          greeting_)
        return Bad(from, "a digest out of turn");
      if (theirs_.size() >= 64) return Bad(from, "digests faster than the game makes them");
      theirs_[m->look] = m->digest;
      return;
    case Kind::kBye:
      if (p->kind == PeerKind::kPlayer || p->kind == PeerKind::kHost) {
        // The other player found the two games differ: this side says so
        // too, at its next look (Look, CompareEnd), not that he left.
        theyDesynced_ = role_ != NetRole::kWatch && m->farewell == Farewell::kDesync;
        Drop(from);
        Lost(m->farewell == Farewell::kEnded || theyDesynced_);
      } else {
        Drop(from);
      }
      return;
    case Kind::kPing: {
      Message pong;
      pong.kind = Kind::kPong;
      pong.nonce = m->nonce;
      net_->Send(from, Encode(pong));
      return;
    }
    case Kind::kSync:
      // (The other player's, while both play.)
      if ((p->kind != PeerKind::kPlayer && p->kind != PeerKind::kHost) || greeting_)
        return Bad(from, "a time sync out of turn");
      if (lockstep_) {
        // Where this side stands: its last look played, and the share of
        // the next's wait since.
        const double since = std::clamp(MsSince(lookAt_) * kLooksPerSecond / 1000, 0.0, 0.99);
        sync_.Heard(std::max(look_, present_) + since, m->look, m->measure);
      }
      return;
    case Kind::kPong:
      pong_ = m->nonce;
      if (pinging_ && m->nonce == pingNonce_) {
        pinging_ = false;
        roundTrips_.push_back(MsSince(pingSent_));
        if (roundTrips_.size() > kPings) roundTrips_.erase(roundTrips_.begin());
      }
      return;
    case Kind::kResume:
      if ((p->kind != PeerKind::kPlayer && p->kind != PeerKind::kHost) || greeting_)
        return Bad(from, "the end of a pause out of turn");
      // The joiner asks the host to end the pause standing, or one on its
      // way (or one just ended: both players' keys crossed); the host tells
      // how long it stood (to a viewer that came in while it stood, of a
      // look played already).
      if (m->look != standing_ && !PauseAt(m->look) && m->look > std::max(stood_, historyLooks_))
        return Bad(from, "the end of a pause at look " + std::to_string(m->look) +
                             ", where none was asked for");
      if (m->samples > kMaxPauseSamples)
        return Bad(from, "a pause of " + std::to_string(m->samples) + " samples");
      endLook_ = m->look;
      endSamples_ = m->samples;
      return;
    default:
      return Bad(from, "a message out of turn");
  }
}

void OnlinePlay::HandleInputs(PeerId from, const Message& m) {
  const bool viewer = role_ == NetRole::kWatch;
  if (m.through < through_)
    return Bad(from, "keys for look " + std::to_string(m.through) + ", which is past");
  // A player cannot be further ahead than both delays and his rollback
  // window: he waits for ours. (The host's keys may come with a new,
  // longer delay before this side has reached the look that takes it: the
  // longest delay bounds them; a pause is asked a longest window and a
  // look further, SendPause.)
  const uint32_t furthest = std::max(look_, present_);
  if (!viewer && m.through > furthest + 2 * static_cast<uint32_t>(kMaxInputDelay) +
                                 2 * static_cast<uint32_t>(kMaxRollback) + 1 + kAheadSlack)
    return Bad(from, "keys for look " + std::to_string(m.through) + ", far ahead of look " +
                         std::to_string(furthest));
  const Seat theirs = role_ == NetRole::kHost ? Seat::kRight : Seat::kLeft;
  for (const NetInput& in : m.inputs) {
    if (in.look <= through_)
      return Bad(from, "keys for look " + std::to_string(in.look) + ", which is past");
    if (!viewer && in.seat != theirs) return Bad(from, "keys for the other seat");
    if (in.what == NetInput::What::kDelay && role_ == NetRole::kHost)
      return Bad(from, "an input delay, which is the host's to set");
    std::vector<NetInput>& at = due_[in.look];
    if (dueCount_ >= kMaxDue) return Bad(from, "more keys than a keyboard types");
    // What one look takes of a seat (the decoder checks each message).
    size_t keys = 0, all = 0;
    for (const NetInput& q : at)
      if (q.seat == in.seat) {
        ++all;
        keys += q.what == NetInput::What::kKey;
      }
    if (all >= kMaxLookInputs || (in.what == NetInput::What::kKey && keys >= kMaxLookKeys))
      return Bad(from, "more keys for look " + std::to_string(in.look) + " than one look takes");
    at.push_back(in);
    ++dueCount_;
    theirsDone_ = theirsDone_ || in.what == NetInput::What::kDone;
    if (in.what == NetInput::What::kPause) pauseLook_ = std::max(pauseLook_, in.look);
    // A look played already was played with a guess of none of these.
    if (in.look <= applied_ && (wrongFrom_ == 0 || in.look < wrongFrom_)) wrongFrom_ = in.look;
  }
  through_ = m.through;
}

bool OnlinePlay::Local(const std::string& keystroke, std::optional<uint8_t> shift) {
  if (role_ == NetRole::kWatch) return true;  // a viewer types nothing into the game
  if (standing_ != 0) return true;            // nor does a pause
  if (!TakesKeys()) return false;
  // More than one look takes (the keyboard's buffer holds no more whatever
  // comes): dropped, as the keyboard would.
  const NetInput::What what = shift ? NetInput::What::kShift : NetInput::What::kKey;
  if (static_cast<size_t>(std::count_if(typed_.begin(), typed_.end(), [&](const NetInput& t) {
        return t.what == what;
      })) >= kMaxLookKeys)
    return true;
  NetInput in;
  in.seat = MySeat();
  in.what = shift ? NetInput::What::kShift : NetInput::What::kKey;
  in.value = shift.value_or(0);
  in.keystroke = keystroke;
  typed_.push_back(std::move(in));
  keyWaiting_ = keyWaiting_ || !shift;
  return true;
}

void OnlinePlay::ScriptDone() {
  if (doneSent_) return;
  doneSent_ = true;
  if (!TakesKeys()) {
    // Alone: no look of the other side's is to agree with.
    done_[MySeat() == Seat::kLeft ? 0 : 1] = true;
    return;
  }
  NetInput in;
  in.seat = MySeat();
  in.what = NetInput::What::kDone;
  typed_.push_back(std::move(in));
}

bool OnlinePlay::ScriptMayType(CpuSight sight) const {
  // Once it said it types nothing more it does not, even alone: the other
  // side may be gone because its game ended at that look.
  if (role_ == NetRole::kWatch || doneSent_) return false;
  if (!lockstep_) return true;
  if (lastTyped_ > look_) return false;  // its last key is still on its way
  return SeatScriptTypes(MySeat(), sight);
}

bool OnlinePlay::ScriptHeld(CpuSight sight) const {
  // Once said, it holds; it is said only at an agreed look (a guess in a
  // fight may show a knockout the game never has).
  const int other = MySeat() == Seat::kLeft ? 1 : 0;
  return doneSent_ ||
         (lockstep_ && final_ >= look_ && done_[other] && !SeatScriptTypes(MySeat(), sight));
}

bool OnlinePlay::ScriptWaits(CpuSight sight) const {
  return role_ != NetRole::kWatch && lockstep_ && (doneSent_ || !SeatScriptTypes(MySeat(), sight));
}

uint32_t OnlinePlay::Look(Runtime& rt, const GameState& state, bool fight) {
  ++look_;
  clock_ = rt.queue().Now();
  // A look run again after a correction has had its keys sent, and a fight
  // look found the other side's keys in its window then already.
  const bool again = look_ < present_;
  if (!again) {
    keyWaiting_ = false;
    lookAt_ = Clock::now();
    Service(0);
    if (waitsForViewers_) AwaitViewers();
    if (lockstep_) Measure();  // (the joiner's only for its note)
    if (role_ == NetRole::kHost && lockstep_) ProposeDelay(See(rt.screen(), state));
    ShowConnection(state);
  }
  // This side's keys since the last look, for the look a delay ahead (in
  // a fight with rollback the smaller one). Keys are sent for looks not
  // sent before: the look that found a correction sent its keys when it
  // first came, and after the delay got shorter (a fight's smaller one
  // taking over from the screens', or between matches) the looks first
  // catch up with the keys already given, and this side's keys wait for that.
  const bool guessing = fight && lockstep_ && window_ > 0;
  const uint32_t to = look_ + static_cast<uint32_t>(guessing ? FightDelay() : delay_);
  if (role_ != NetRole::kWatch && to > sentThrough_) {
    Message m;
    m.kind = Kind::kInputs;
    m.through = to;
    for (NetInput& in : typed_) {
      in.look = to;
      m.inputs.push_back(in);
      due_[to].push_back(std::move(in));
      ++dueCount_;
      lastTyped_ = to;
    }
    typed_.clear();
    sentThrough_ = to;
    if (lockstep_)
      if (Peer* other = Other()) net_->Send(other->id, Encode(m));
  }
  if (!again && lockstep_ && TimeSync::Due(look_)) SendSync();
  if (pauseAsked_) SendPause();
  // The other side's keys for this look, waited for; in a fight with a
  // rollback window only those a window back.
  if (lockstep_ || (role_ == NetRole::kWatch && !gone_)) {
    const uint32_t window =
        fight && lockstep_ && !PauseAt(look_) ? static_cast<uint32_t>(window_) : 0;
    const uint32_t need = look_ > window ? look_ - window : 0;
    const Clock::time_point start = Clock::now();
    bool noted = false;
    if (through_ < need) {
      ++waits_;
      if (window > 0) ++windowFull_;
      net_->Flush();
    }
    // The hooks' wait ends the run on a signal or a closed window.
    while (through_ < need && (lockstep_ || (role_ == NetRole::kWatch && !gone_))) {
      Service(2);
      if (through_ >= need) break;
      if (hooks_.wait) hooks_.wait();
      if (!noted && !outage_ && MsSince(start) >= kNoteAfterMs && hooks_.note) {
        hooks_.note(kWaitingNote);
        noted = true;
      }
    }
    if (noted && hooks_.note && !gone_) hooks_.note(NoteText());
    waitedMs_ += MsSince(start);
  }
  if (theyDesynced_) Desync(rt, clock_);
  if (wrongFrom_ != 0) {
    // Keys came for looks played with a guess: this look's turn comes
    // again once the passes from the first of them have run again.
    const uint32_t from = wrongFrom_;
    wrongFrom_ = 0;
    present_ = std::max(present_, look_);
    ++corrections_;
    largest_ = std::max(largest_, look_ - from);
    correctedLooks_ += look_ - from;
    Corrected(look_ - from);
    return from;
  }
  std::vector<NetInput> now;
  if (auto at = due_.find(look_); at != due_.end()) now = at->second;
  // One order on both machines: the left seat's keys, then the right's.
  std::stable_sort(now.begin(), now.end(),
                   [](const NetInput& a, const NetInput& b) { return a.seat < b.seat; });
  std::vector<NetInput> played = Apply(rt, state, now);
  applied_ = look_;
  if (role_ == NetRole::kHost) heldRelay_[look_] = std::move(played);
  if (role_ != NetRole::kWatch) {
    Digest(rt, state);
  } else {
    Settle();
  }
  net_->Flush();
  // (A viewer's catching up plays the pauses of the game so far unpaused.)
  if (std::exchange(standNow_, false) && !again &&
      !(role_ == NetRole::kWatch && look_ <= historyLooks_))
    Stand(rt);
  return 0;
}

void OnlinePlay::SendSync() {
  Peer* other = Other();
  if (!other) return;
  Message m;
  m.kind = Kind::kSync;
  m.look = look_;
  m.measure = static_cast<int16_t>(sync_.Measure());
  net_->Send(other->id, Encode(m));
}

double OnlinePlay::HoldMs() {
  if (!lockstep_ || look_ < present_) return 0;
  return sync_.HoldMs();
}

void OnlinePlay::Restore(const Moment& m) {
  look_ = m.look;
  discardLook_ = m.discardLook;
  // A side that left types nothing more, whatever the look.
  const int gone = role_ == NetRole::kHost ? 1 : 0;
  const bool left = gone_ && !theirsDone_;
  done_[0] = m.done[0] || (left && gone == 0);
  done_[1] = m.done[1] || (left && gone == 1);
  nextDigest_ = m.nextDigest;
  applied_ = look_;
  // What those looks made is made again.
  heldDigests_.erase(heldDigests_.upper_bound(look_), heldDigests_.end());
  heldRelay_.erase(heldRelay_.upper_bound(look_), heldRelay_.end());
}

void OnlinePlay::Settle() {
  uint32_t upTo = applied_;
  if (lockstep_) upTo = std::min(upTo, through_);
  if (wrongFrom_ != 0) upTo = std::min(upTo, wrongFrom_ - 1);
  if (upTo <= final_) return;
  final_ = upTo;
  for (auto it = heldDigests_.begin(); it != heldDigests_.end() && it->first <= final_;) {
    mine_[it->first] = it->second;
    if (lockstep_) {
      Message m;
      m.kind = Kind::kDigest;
      m.look = it->first;
      m.digest = it->second.first;
      if (Peer* other = Other()) net_->Send(other->id, Encode(m));
    }
    it = heldDigests_.erase(it);
  }
  for (auto it = heldRelay_.begin(); it != heldRelay_.end() && it->first <= final_;) {
    Relay(std::move(it->second), it->first);
    it = heldRelay_.erase(it);
  }
  for (auto it = due_.begin(); it != due_.end() && it->first <= final_;) {
    dueCount_ -= it->second.size();
    it = due_.erase(it);
  }
}

std::vector<NetInput> OnlinePlay::Apply(Runtime& rt, const GameState& state,
                                        const std::vector<NetInput>& inputs) {
  std::vector<NetInput> played;
  const CpuSight sight = See(rt.screen(), state);
  for (const NetInput& in : inputs) {
    // Kept for the viewers and the recording is what reached the game: no
    // end said twice, no shift state that is already so, no keystroke the
    // full keyboard buffer drops (below).
    if (in.what == NetInput::What::kDone) {
      if (done_[in.seat == Seat::kLeft ? 0 : 1]) continue;
      done_[in.seat == Seat::kLeft ? 0 : 1] = true;
      played.push_back(in);
      continue;
    }
    if (in.what == NetInput::What::kShift) {
      if (rt.ShiftState() == in.value) continue;
      rt.SetShiftStateFromHost(in.value);
      played.push_back(in);
      continue;
    }
    if (in.what == NetInput::What::kPause) {
      // Two asked at once (each before it heard of the other's) make one
      // pause: the second's number is of the pauses before the first.
      if (in.value != pauses_) continue;
      ++pauses_;
      pausedBy_ = SeatName(state, in.seat);
      standNow_ = true;
      played.push_back(in);
      continue;
    }
    if (in.what == NetInput::What::kDelay) {
      // Both sides take it at this look: from the next on, keys go this
      // far ahead.
      if (role_ != NetRole::kWatch) delay_ = in.value;
      delayPending_ = false;
      continue;
    }
    std::string key = in.keystroke;
    // Typed before the game emptied the keyboard, still on its way then.
    if (role_ != NetRole::kWatch && look_ <= discardLook_ + static_cast<uint32_t>(delay_)) continue;
    // The seats' rules hold for the keys typed while both played.
    if (role_ != NetRole::kWatch && (lockstep_ || in.seat != MySeat())) {
      if (sight == CpuSight::kLeftPrompt && in.seat != Seat::kLeft) continue;
      if (sight == CpuSight::kRightPrompt && in.seat != Seat::kRight) continue;
      if (sight == CpuSight::kFight || sight == CpuSight::kKnockout) key = ForFighter(in.seat, key);
    }
    if (rt.keys().Size() >= KeyBuffer::kCapacity) continue;
    rt.TypeKeystroke(key);
    NetInput typed = in;
    typed.keystroke = key;
    played.push_back(std::move(typed));
  }
  return played;
}

void OnlinePlay::Relay(std::vector<NetInput> played, uint32_t look) {
  // The viewers get what the game was given, as it was given.
  for (NetInput& in : played) {
    in.look = look;
    history_.push_back(in);
  }
  Message relay;
  relay.kind = Kind::kInputs;
  relay.through = look;
  relay.inputs = std::move(played);
  if (relay.inputs.size() > kMaxInputs) relay.inputs.resize(kMaxInputs);
  const std::string bytes = Encode(relay);
  std::vector<PeerId> slow;
  for (const Peer& p : peers_) {
    if (p.kind != PeerKind::kViewer) continue;
    if (net_->Backlog(p.id) > kViewerBacklog) {
      slow.push_back(p.id);
      continue;
    }
    net_->Send(p.id, bytes);
  }
  for (PeerId id : slow) {
    if (hooks_.say) hooks_.say("a viewer fell too far behind; its connection is closed");
    Drop(id);
  }
}

void OnlinePlay::AwaitViewers() {
  // A headless game runs as fast as the keys come, hundreds of looks a
  // second: a viewer reading in real time would fall a bound's worth behind
  // in a moment.
  size_t least = SIZE_MAX;
  Clock::time_point since = Clock::now();
  while (!EndSignal()) {
    size_t worst = 0;
    for (const Peer& p : peers_)
      if (p.kind == PeerKind::kViewer) worst = std::max(worst, net_->Backlog(p.id));
    if (worst <= kViewerBacklog / 2) return;
    if (worst < least) {
      least = worst;
      since = Clock::now();
    }
    if (MsSince(since) > kAnswerMs) return;
    Service(5);
  }
}

void OnlinePlay::Measure() {
  if (pinging_ ? MsSince(pingSent_) < kAnswerMs : MsSince(pingSent_) < kPingEveryMs) return;
  Message ping;
  ping.kind = Kind::kPing;
  ping.nonce = ++pingNonce_;
  pinging_ = true;
  pingSent_ = Clock::now();
  if (Peer* other = Other()) net_->Send(other->id, Encode(ping));
}

void OnlinePlay::ProposeDelay(CpuSight sight) {
  if (sight != CpuSight::kMainMenu) {
    proposedInMenu_ = false;
    return;
  }
  if (delayFixed_ || proposedInMenu_ || delayPending_ || roundTrips_.size() < kPings) return;
  proposedInMenu_ = true;
  const double typical = Typical(roundTrips_);
  const int wanted = DelayFor(typical);
  if (wanted == delay_) return;
  rttMs_ = static_cast<int>(std::lround(typical));
  NetInput in;
  in.seat = MySeat();
  in.what = NetInput::What::kDelay;
  in.value = static_cast<uint8_t>(wanted);
  typed_.push_back(std::move(in));
  delayPending_ = true;
  ++delayChanges_;
}

void OnlinePlay::Digest(Runtime& rt, const GameState& state) {
  const int64_t now = rt.queue().Now();
  if (now >= nextDigest_) {
    // Sent once the look is agreed (Settle).
    heldDigests_[look_] = {OnlineDigest(rt, state), now};
    nextDigest_ = now + int64_t{kDigestSeconds} * rt.queue().SampleRate();
  }
  Settle();
  Compare(rt, now);
}

void OnlinePlay::Compare(const Runtime& rt, int64_t now) {
  for (auto it = theirs_.begin(); it != theirs_.end();) {
    auto mine = mine_.find(it->first);
    if (mine == mine_.end()) {
      // One this side has passed without making: the other made it at a
      // look where this side saw another clock, or its game ended there
      // (CompareEnd) and this one went on to another look. (At that very
      // look it may be the other's end, which this side's is to meet.)
      if (it->first < final_) Desync(rt, now);
      ++it;
      continue;
    }
    if (mine->second.first != it->second) Desync(rt, mine->second.second);
    compared_ = std::max(compared_, it->first);
    it = theirs_.erase(it);
  }
  // Only the digests the other side has yet to send are kept.
  while (mine_.size() > 64) mine_.erase(mine_.begin());
}

void OnlinePlay::AwaitLastLooks() {
  // A game that ended by itself ends at the same look over there, and the
  // other side's keys for the last looks, played here on a guess, are on
  // their way: once they are here those looks are agreed, and their digests
  // and the viewers' keys go out before the goodbye. (A side that goes
  // silent for the patience is gone, one that talks but never sends them is
  // given up on as long after, and a signal ends the wait.)
  if (!lockstep_) return;
  const auto giveUp = Clock::now() + std::chrono::milliseconds(std::max(kAnswerMs, patienceMs_));
  while (lockstep_ && through_ < applied_ && !EndSignal() && Clock::now() < giveUp) Service(2);
  Settle();
}

void OnlinePlay::CompareEnd(const Runtime& rt, const GameState& state) {
  if (role_ == NetRole::kWatch) return;
  AwaitLastLooks();
  const int64_t now = rt.queue().Now();
  if (theyDesynced_) Desync(rt, now);
  if (!lockstep_) return;  // alone: nothing to compare with
  // Both sides make this digest as their games stand at the end, after
  // the same last look, or made one at that look already (every few
  // seconds, on the same schedule).
  const uint32_t end = applied_;
  if (mine_.count(end) == 0) {
    const uint64_t digest = OnlineDigest(rt, state);
    mine_[end] = {digest, now};
    Message m;
    m.kind = Kind::kDigest;
    m.look = end;
    m.digest = digest;
    if (Peer* other = Other()) net_->Send(other->id, Encode(m));
    net_->Flush();
  }
  const auto giveUp = Clock::now() + std::chrono::milliseconds(std::max(kAnswerMs, patienceMs_));
  while (compared_ < end && lockstep_ && !theyDesynced_ && !EndSignal() && Clock::now() < giveUp) {
    Service(2);
    Compare(rt, now);
  }
  if (theyDesynced_) Desync(rt, now);
}

void OnlinePlay::Desync(const Runtime& rt, int64_t clock) {
  desynced_ = true;
  char when[32];
  std::snprintf(when, sizeof when, "%.2f", static_cast<double>(clock) / rt.queue().SampleRate());
  throw std::runtime_error("the two games differ (desync at " + std::string(when) + " s)");
}

void OnlinePlay::Leave(bool gameEnded) {
  if (gameEnded) AwaitLastLooks();
  Message bye;
  bye.kind = Kind::kBye;
  bye.farewell = desynced_ ? Farewell::kDesync : gameEnded ? Farewell::kEnded : Farewell::kLeft;
  const std::string bytes = Encode(bye);
  for (const Peer& p : peers_) {
    net_->Send(p.id, bytes);
    net_->Close(p.id);
  }
  peers_.clear();
  // A second for the goodbyes to be heard, whatever was queued before them.
  net_->Linger(1000);
  lockstep_ = false;
  gone_ = true;
}

std::string OnlinePlay::StatsText() const {
  char text[300];
  std::snprintf(text, sizeof text,
                "online %s: input delay %d looks (%.0f ms, changed %d times between matches), "
                "round trip %d ms, waited %llu times (%.0f ms), %llu bytes sent, %llu received",
                role_ == NetRole::kHost   ? "host"
                : role_ == NetRole::kJoin ? "joiner"
                                          : "viewer",
                delay_, delay_ * 1000.0 / kLooksPerSecond, delayChanges_, rttMs_,
                static_cast<unsigned long long>(waits_), waitedMs_,
                static_cast<unsigned long long>(net_->BytesSent()),
                static_cast<unsigned long long>(net_->BytesReceived()));
  std::string line = text;
  if (role_ != NetRole::kWatch && window_ > 0) {
    std::snprintf(text, sizeof text, ", in a fight %d", FightDelay());
    line += text;
  }
  if (role_ != NetRole::kWatch) {
    std::snprintf(text, sizeof text,
                  ", rollback %d looks (full %llu times), %llu corrections (the largest %u "
                  "looks, the costliest %.3f ms of CPU)",
                  window_, static_cast<unsigned long long>(windowFull_),
                  static_cast<unsigned long long>(corrections_), largest_, costliestMs_);
    line += text;
    std::snprintf(text, sizeof text,
                  ", time sync: held back %.2f looks in %d times, ahead %.2f, a correction "
                  "%.2f looks on average",
                  sync_.HeldLooks(), sync_.Decisions(), sync_.Ahead(),
                  corrections_ ? static_cast<double>(correctedLooks_) / corrections_ : 0.0);
    line += text;
  }
  if (role_ == NetRole::kHost) line += ", viewers at most " + std::to_string(mostViewers_);
  return line;
}

}  // namespace vx
