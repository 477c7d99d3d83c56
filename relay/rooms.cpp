/*
 * Pairs a host with guests by a drawn code, passes their messages on, and refuses peers that break
 * a limit. Received charges each message to its sender, decodes it and hands it on according to
 * its kind and the peer's role. Peers, rooms, per-address counts and deadlines refer to one
 * another by key and must change together. Leave is the one place that removes a peer; Refuse,
 * Kick and Closed end there, and Tick through Refuse. It erases the Peer, so a caller holding a
 * reference returns straight after.
 */
#include "relay/rooms.h"

#include <algorithm>
#include <climits>

namespace vx {
namespace {

using Kind = RelayMessage::Kind;
// A room's entry among the deadlines, apart from the peers' (counted from 1).
constexpr uint64_t kRoomDeadline = uint64_t{1} << 63;
// Tries at a free code: with at most half of an instance's codes in use
// (the --rooms bound), 64 misses in a row happen once in 2^64.
constexpr int kCodeTries = 64;

RelayMessage Of(Kind kind, uint8_t slot = 0) {
  RelayMessage m;
  m.kind = kind;
  m.slot = slot;
  return m;
}

}  // namespace

Rooms::Rooms(const RelayLimits& limits, RelayLinks& links, std::function<uint64_t()> random)
    : limits_(limits), links_(links), random_(std::move(random)) {}

uint32_t Rooms::AddressKey(const RelayAddress& a) {
  return uint32_t{a.ip[0]} << 24 | uint32_t{a.ip[1]} << 16 | uint32_t{a.ip[2]} << 8 | a.ip[3];
}

void Rooms::SendTo(RelayPeer peer, const RelayMessage& m) {
  links_.Send(peer, EncodeRelay(m));
}

void Rooms::Connected(RelayPeer key, RelayLink link, const RelayAddress& from, int64_t nowMs) {
  PerAddress& here = addresses_[AddressKey(from)];
  // A connection over the limit is neither counted nor put in peers_. Received then ignores what
  // it still sends, and Leave returns early when it closes, so the address's count is not lowered
  // for it.
  if (here.peers >= limits_.peersPerAddress) {
    RelayMessage m = Of(Kind::kRefused);
    m.refusal = RelayRefusal::kTooMany;
    SendTo(key, m);
    links_.Close(key);
    return;
  }
  ++here.peers;
  Peer& peer = peers_[key];
  peer.link = link;
  peer.address = from;
  peer.messages = limits_.burstMessages;
  peer.bytes = limits_.burstBytes;
  peer.filledAt = nowMs;
  peer.deadline = nowMs + limits_.helloMs;
  deadlines_.insert({peer.deadline, key});
}

void Rooms::Refuse(RelayPeer key, RelayRefusal why) {
  if (!peers_.count(key)) return;
  RelayMessage m = Of(Kind::kRefused);
  m.refusal = why;
  // The refusal goes out first, because the server drops what is sent to a connection already
  // closing.
  SendTo(key, m);
  Leave(key);
  links_.Close(key);
}

void Rooms::Closed(RelayPeer key) {
  Leave(key);
}

// Keeps one token bucket for messages and one for bytes, topped up by the time since the last
// message and capped at the burst. With 100 messages left and 250 ms gone at 1,000 a second, 350
// are there and 349 remain. Spending down to exactly 0 is allowed, and a clock that steps back
// adds nothing.
bool Rooms::Spend(Peer& peer, size_t bytes, int64_t nowMs) {
  const double seconds = static_cast<double>(std::max<int64_t>(0, nowMs - peer.filledAt)) / 1000;
  peer.filledAt = nowMs;
  peer.messages =
      std::min(limits_.burstMessages, peer.messages + seconds * limits_.messagesPerSecond);
  peer.bytes = std::min(limits_.burstBytes, peer.bytes + seconds * limits_.bytesPerSecond);
  peer.messages -= 1;
  peer.bytes -= static_cast<double>(bytes);
  return peer.messages >= 0 && peer.bytes >= 0;
}

void Rooms::Received(RelayPeer key, std::string_view bytes, int64_t nowMs) {
  auto it = peers_.find(key);
  if (it == peers_.end()) return;  // refused or closed already
  Peer& peer = it->second;
  if (!Spend(peer, bytes.size(), nowMs)) return Refuse(key, RelayRefusal::kFlood);
  const Parsed<RelayMessage> m = DecodeRelay(bytes, true);
  if (!m) return Refuse(key, RelayRefusal::kBad);
  const bool fresh = peer.role == Peer::Role::kNew;
  switch (m->kind) {
    case Kind::kOpen:
    case Kind::kEnter:
      if (!fresh) return Refuse(key, RelayRefusal::kBad);
      if (m->protocol != kRelayProtocolVersion) return Refuse(key, RelayRefusal::kVersion);
      // The peer has spoken, so its deadline goes before its role changes: Leave clears it only
      // for a peer still kNew, and a stale entry would make Tick refuse a live host or guest.
      deadlines_.erase({peer.deadline, key});
      return m->kind == Kind::kOpen ? Open(key, peer, nowMs) : Enter(key, peer, *m);
    case Kind::kData:
      if (fresh) return Refuse(key, RelayRefusal::kBad);
      return Forward(key, peer, *m);
    case Kind::kKick:
      if (peer.role != Peer::Role::kHost) return Refuse(key, RelayRefusal::kBad);
      return Kick(peer, m->slot);
    default:
      return Refuse(key, RelayRefusal::kBad);  // the decoder lets none other through
  }
}

void Rooms::Open(RelayPeer key, Peer& peer, int64_t nowMs) {
  PerAddress& here = addresses_[AddressKey(peer.address)];
  if (static_cast<int>(rooms_.size()) >= limits_.rooms) return Refuse(key, RelayRefusal::kBusy);
  if (here.rooms >= limits_.roomsPerAddress) return Refuse(key, RelayRefusal::kTooMany);
  // The first symbol names this instance: one of those whose index is it,
  // modulo the instances; the other five are any.
  const uint32_t firsts = static_cast<uint32_t>(
      (kCodeAlphabet.size() - 1 - static_cast<size_t>(limits_.instance)) / limits_.instances + 1);
  // How many codes share one first symbol. With 32 symbols and 3 instances, instance 2 has (32 - 1
  // - 2) / 3 + 1 = 10 firsts: 2, 5 and so on up to 29.
  const uint32_t rest = kCodeCount / static_cast<uint32_t>(kCodeAlphabet.size());
  uint32_t code = 0;
  int tries = 0;
  do {
    if (++tries > kCodeTries) return Refuse(key, RelayRefusal::kBusy);
    const uint32_t first = static_cast<uint32_t>(limits_.instance) +
                           static_cast<uint32_t>(random_() % firsts) * limits_.instances;
    code = first * rest + static_cast<uint32_t>(random_() % rest);
  } while (rooms_.count(code));
  Room& room = rooms_[code];
  room.host = key;
  room.deadline = nowMs + limits_.roomWaitMs;
  deadlines_.insert({room.deadline, kRoomDeadline | code});
  ++here.rooms;
  peer.role = Peer::Role::kHost;
  peer.code = code;
  RelayMessage m = Of(Kind::kRoom);
  m.code = code;
  m.address = peer.address;
  SendTo(key, m);
}

void Rooms::Enter(RelayPeer key, Peer& peer, const RelayMessage& m) {
  if (CodeInstance(m.code, limits_.instances) != limits_.instance)
    return Refuse(key, RelayRefusal::kElsewhere);
  auto it = rooms_.find(m.code);
  if (it == rooms_.end()) return Refuse(key, RelayRefusal::kUnknown);
  Room& room = it->second;
  // Starts at slot 1, since slot 0 stands for the host in messages.
  auto free = std::find(room.guests.begin() + 1, room.guests.end(), RelayPeer{0});
  if (free == room.guests.end()) return Refuse(key, RelayRefusal::kFull);
  *free = key;
  if (!room.joined) deadlines_.erase({room.deadline, kRoomDeadline | m.code});
  // Not reset when guests leave: from here on the room lasts until its host goes, even while
  // empty.
  room.joined = true;
  peer.role = Peer::Role::kGuest;
  peer.code = m.code;
  peer.slot = static_cast<uint8_t>(free - room.guests.begin());
  const Peer& host = peers_.at(room.host);
  RelayMessage toGuest = Of(Kind::kMet, 0);
  toGuest.link = host.link;
  toGuest.address = host.address;
  SendTo(key, toGuest);
  RelayMessage toHost = Of(Kind::kMet, peer.slot);
  toHost.link = peer.link;
  toHost.address = peer.address;
  SendTo(room.host, toHost);
}

void Rooms::Forward(RelayPeer key, Peer& peer, const RelayMessage& m) {
  Room& room = rooms_.at(peer.code);
  RelayPeer to = 0;
  RelayMessage out = Of(Kind::kData);
  if (peer.role == Peer::Role::kHost) {
    // A guest that left a moment ago: the host has not heard yet.
    if (m.slot == 0 || !room.guests[m.slot]) return;
    to = room.guests[m.slot];
  } else {
    // A guest can address only the host, as slot 0; the host learns the sender from out.slot.
    if (m.slot != 0) return Refuse(key, RelayRefusal::kBad);
    to = room.host;
    out.slot = peer.slot;
  }
  // The side that reads too slowly goes, not the one that sent.
  if (links_.Full(to)) return Refuse(to, RelayRefusal::kSlow);
  out.payload = m.payload;
  SendTo(to, out);
}

void Rooms::Kick(Peer& peer, uint8_t slot) {
  Room& room = rooms_.at(peer.code);
  // Slot 0 is never filled, so kicking it does nothing, as with a free slot.
  const RelayPeer guest = room.guests[slot];
  if (!guest) return;
  SendTo(guest, Of(Kind::kGone, 0));
  room.guests[slot] = 0;
  peers_.at(guest).role = Peer::Role::kNew;  // in no room now: Leave tells no one
  Leave(guest);
  links_.Close(guest);
}

void Rooms::Leave(RelayPeer key) {
  auto it = peers_.find(key);
  if (it == peers_.end()) return;
  // A copy, because the erase below destroys the entry while its role, code, slot and address are
  // still needed.
  const Peer peer = it->second;
  peers_.erase(it);
  if (peer.role == Peer::Role::kNew) deadlines_.erase({peer.deadline, key});
  if (peer.role == Peer::Role::kHost) {
    Room& room = rooms_.at(peer.code);
    for (size_t slot = 1; slot < room.guests.size(); ++slot) {
      const RelayPeer guest = room.guests[slot];
      if (!guest) continue;
      SendTo(guest, Of(Kind::kGone, 0));
      // As kNew, the guest skips the room branches in its own Leave, so it sends no kGone to the
      // departing host and leaves the room being torn down alone.
      peers_.at(guest).role = Peer::Role::kNew;
      room.guests[slot] = 0;
      Leave(guest);
      links_.Close(guest);
    }
    if (!room.joined) deadlines_.erase({room.deadline, kRoomDeadline | peer.code});
    rooms_.erase(peer.code);
  } else if (peer.role == Peer::Role::kGuest) {
    Room& room = rooms_.at(peer.code);
    room.guests[peer.slot] = 0;
    SendTo(room.host, Of(Kind::kGone, peer.slot));
  }
  // Counted after the guests' own Leave, which may be of the same address.
  const auto here = addresses_.find(AddressKey(peer.address));
  --here->second.peers;
  if (peer.role == Peer::Role::kHost) --here->second.rooms;
  if (here->second.peers == 0 && here->second.rooms == 0) addresses_.erase(here);
}

void Rooms::Tick(int64_t nowMs) {
  while (!deadlines_.empty() && deadlines_.begin()->first <= nowMs) {
    const uint64_t what = deadlines_.begin()->second;
    // Taken out before Refuse, so the loop moves on even if the peer or room is already gone.
    deadlines_.erase(deadlines_.begin());
    // The top bit tells a room's code from a peer's key. An overdue room ends through its host:
    // refusing the host makes Leave remove the room.
    if (what & kRoomDeadline) {
      const auto room = rooms_.find(static_cast<uint32_t>(what & ~kRoomDeadline));
      if (room != rooms_.end()) Refuse(room->second.host, RelayRefusal::kLate);
    } else {
      Refuse(what, RelayRefusal::kLate);
    }
  }
}

int64_t Rooms::NextDeadline() const {
  return deadlines_.empty() ? INT64_MAX : deadlines_.begin()->first;
}

}  // namespace vx
