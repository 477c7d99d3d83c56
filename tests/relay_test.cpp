// The relay: its codes, its messages' decoder, its rooms and their bounds
// (relay/rooms.h) on a clock of the test's own, and its options. The relay
// program itself, with real peers and a page, is tests/scripts/relay_netns.sh.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "hosts/net/relay_protocol.h"
#include "hosts/net/relay_transport.h"
#include "relay/options.h"
#include "relay/rooms.h"

namespace vx {
namespace {

using Kind = RelayMessage::Kind;

TEST(RelayCodeTest, TextAndBackForEveryFirstSymbol) {
  for (uint32_t first = 0; first < 32; ++first) {
    // A code is 30 bits, 5 to a symbol. first fills the top 5 and the constant, already below
    // 2^25, the rest. The first symbol picks the instance: for first = 5 it is 5 of 32, or 5 % 3 =
    // 2 of 3.
    const uint32_t code = first << 25 | 0x1234567u % (1u << 25);
    const std::string text = CodeText(code);
    ASSERT_EQ(text.size(), 7u);
    EXPECT_EQ(text[4], '-');
    EXPECT_EQ(text.find_first_of("01OI"), std::string::npos) << text;
    EXPECT_EQ(*ParseCode(text), code);
    EXPECT_EQ(CodeInstance(code, 32), static_cast<int>(first));
    EXPECT_EQ(CodeInstance(code, 3), static_cast<int>(first % 3));
  }
  EXPECT_EQ(CodeText(0), "AAAA-AA");
  EXPECT_EQ(CodeText(kCodeCount - 1), "9999-99");
}

TEST(RelayCodeTest, AsPlayersTypeThem) {
  EXPECT_EQ(*ParseCode("k7qx-2p"), *ParseCode("K7QX-2P"));
  EXPECT_EQ(*ParseCode("K7QX2P"), *ParseCode("K7QX-2P"));
  // The dash may be left out, but where it stands it must follow the fourth symbol. Look-alikes
  // such as 0 and O are refused, not corrected.
  for (const char* bad : {"", "K7QX-2", "K7QX-2PP", "K0QX-2P", "KOQX-2P", "K1QX-2P", "KIQX-2P",
                          "K7Q-X2P", "K7QX--2P", "K7QX 2P", "-K7QX2P"})
    EXPECT_FALSE(ParseCode(bad)) << bad;
  EXPECT_EQ(ParseCode("K0QX-2P").Error(),
            "a game code is six letters and digits such as K7QX-2P, not \"K0QX-2P\"");
}

// Sets the kind and leaves the rest at its defaults, which tests rely on: slot 0, the host's, and
// the current protocol version.
RelayMessage Of(Kind kind) {
  RelayMessage m;
  m.kind = kind;
  return m;
}

// Some fields sit at their limits: the highest code, the longest payload, the last guest slot. The
// payload's zero bytes would be lost to code that took it for a terminated string.
TEST(RelayProtocolTest, EveryMessageComesBackAsItWent) {
  RelayMessage enter = Of(Kind::kEnter);
  enter.code = kCodeCount - 1;
  RelayMessage data = Of(Kind::kData);
  data.slot = 3;
  data.payload = std::string(kMaxRelayPayload, '\0');
  RelayMessage kick = Of(Kind::kKick);
  kick.slot = kRelayGuests;
  RelayMessage room = Of(Kind::kRoom);
  room.code = 12345;
  room.address = {{198, 51, 100, 2}, 40000};
  RelayMessage met = Of(Kind::kMet);
  met.slot = 1;
  met.link = RelayLink::kWeb;
  met.address = {{203, 0, 113, 9}, 0};
  RelayMessage gone = Of(Kind::kGone);
  RelayMessage refused = Of(Kind::kRefused);
  refused.refusal = RelayRefusal::kFlood;
  for (const RelayMessage& m : {Of(Kind::kOpen), enter, data, kick})
    EXPECT_EQ(*DecodeRelay(EncodeRelay(m), true), m) << static_cast<int>(m.kind);
  for (const RelayMessage& m : {data, room, met, gone, refused})
    EXPECT_EQ(*DecodeRelay(EncodeRelay(m), false), m) << static_cast<int>(m.kind);
}

TEST(RelayProtocolTest, BadBytesGetOneLine) {
  struct Case {
    // Rows with a zero byte pass a length too, since a plain literal would end at that byte and
    // make a shorter message.
    std::string bytes;
    bool toRelay;
    const char* error;
  } cases[] = {
      {"", true, "an empty relay message"},
      {std::string(kMaxRelayMessageBytes + 1, '\3'), true,
       "a relay message of 4099 bytes (at most 4098)"},
      {"\x09", true, "a relay message of unknown kind 9"},
      {"\x05", true, "a relay message of unknown kind 5"},   // a room, sent to the relay
      {"\x01", false, "a relay message of unknown kind 1"},  // an open, from the relay
      {"\x01\x01", true, "a relay message cut short"},
      {std::string("\x01\x01\x00\x00", 4), true, "a relay message with bytes after its end"},
      {std::string("\x02\x01\x00\x00\x00\x00\x40", 7), true, "a game code out of range"},
      {"\x03\x0a"
       "x",
       true, "a relay message for slot 10"},
      {"\x03\x01", true, "a relay data message with nothing in it"},
      {std::string("\x04\x00", 2), true, "the host sent away"},
      {std::string("\x06\x01\x03\x01\x02\x03\x04\x00\x00", 9), false, "a link of unknown kind 3"},
      {"\x08\x0b", false, "a refusal of unknown kind 11"},
      {std::string("\x08\x00", 2), false, "a refusal of unknown kind 0"},
  };
  for (const Case& c : cases) {
    const Parsed<RelayMessage> m = DecodeRelay(c.bytes, c.toRelay);
    ASSERT_FALSE(m) << c.error;
    EXPECT_EQ(m.Error(), c.error);
  }
}

// The server's side as the rooms see it: what each peer was sent, which
// were closed, whose queue is full.
class FakeLinks final : public RelayLinks {
 public:
  // Decodes as a peer would, so tests compare fields and not bytes. The check also fixes an order:
  // a refusal must be sent before the peer is closed.
  void Send(RelayPeer peer, std::string message) override {
    ASSERT_FALSE(closed.count(peer)) << "sent to a closed peer";
    sent[peer].push_back(*DecodeRelay(message, false));
  }
  bool Full(RelayPeer peer) const override { return full.count(peer) > 0; }
  // Notes the close without reporting it back: the rooms must drop a peer they close themselves,
  // and a test calls Closed for one that leaves on its own.
  void Close(RelayPeer peer) override { closed.insert(peer); }
  // The last message a peer was sent.
  RelayMessage Last(RelayPeer peer) {
    // The lookup adds an empty list for a peer not yet seen, so this cannot be const. A peer that
    // was sent nothing gives a default message.
    return sent[peer].empty() ? RelayMessage{} : sent[peer].back();
  }
  std::map<RelayPeer, std::vector<RelayMessage>> sent;
  std::set<RelayPeer> closed, full;
};

class RoomsTest : public ::testing::Test {
 protected:
  RoomsTest() { Remake(); }
  // Starts an empty relay with the limits of the moment, so a test sets limits_ first. links_
  // lives on with its sends and closes, so peers that connect afterwards need new numbers.
  void Remake() {
    rooms_ = std::make_unique<Rooms>(limits_, links_,
                                     [r = std::mt19937_64(7)]() mutable { return r(); });
  }
  // A peer of its own address (by default) connects.
  void Connect(RelayPeer peer, uint8_t at = 0, RelayLink link = RelayLink::kUdp) {
    // With at = 0 the last address byte is the peer number cut to 8 bits: peer 99 gets 99, peer
    // 300 would get 44. Tests of what one address may hold pass at.
    rooms_->Connected(peer, link, {{198, 51, 100, at ? at : static_cast<uint8_t>(peer)}, 4000},
                      now_);
  }
  void Say(RelayPeer peer, const RelayMessage& m) { rooms_->Received(peer, EncodeRelay(m), now_); }
  uint32_t Open(RelayPeer peer, uint8_t at = 0) {
    Connect(peer, at);
    Say(peer, Of(Kind::kOpen));
    return links_.Last(peer).code;
  }
  void Enter(RelayPeer peer, uint32_t code, uint8_t at = 0) {
    Connect(peer, at);
    RelayMessage m = Of(Kind::kEnter);
    m.code = code;
    Say(peer, m);
  }
  void Data(RelayPeer from, uint8_t slot, const std::string& payload) {
    RelayMessage m = Of(Kind::kData);
    m.slot = slot;
    m.payload = payload;
    Say(from, m);
  }
  // Whether the peer was refused, so and closed.
  bool Refused(RelayPeer peer, RelayRefusal why) {
    return links_.closed.count(peer) && links_.Last(peer).kind == Kind::kRefused &&
           links_.Last(peer).refusal == why;
  }
  RelayLimits limits_;
  FakeLinks links_;
  std::unique_ptr<Rooms> rooms_;
  // Milliseconds, and they pass only when a test adds to them.
  int64_t now_ = 1000;
};

TEST_F(RoomsTest, TwoSidesMeetByCodeAndTalk) {
  const uint32_t code = Open(1);
  EXPECT_EQ(links_.Last(1).kind, Kind::kRoom);
  EXPECT_EQ(links_.Last(1).address, (RelayAddress{{198, 51, 100, 1}, 4000}));
  // A code must lead back to the instance that drew it, or its guests would be sent elsewhere.
  EXPECT_EQ(CodeInstance(code, limits_.instances), limits_.instance);
  rooms_->Connected(2, RelayLink::kWeb, {{203, 0, 113, 5}, 0}, now_);
  RelayMessage enter = Of(Kind::kEnter);
  enter.code = code;
  Say(2, enter);
  // Each is told the other's address and link.
  EXPECT_EQ(links_.Last(2).kind, Kind::kMet);
  // The host is slot 0 to its guests, and the first guest is slot 1 to its host.
  EXPECT_EQ(links_.Last(2).slot, 0);
  EXPECT_EQ(links_.Last(2).address, (RelayAddress{{198, 51, 100, 1}, 4000}));
  EXPECT_EQ(links_.Last(1).kind, Kind::kMet);
  EXPECT_EQ(links_.Last(1).slot, 1);
  EXPECT_EQ(links_.Last(1).link, RelayLink::kWeb);
  // The guest names slot 0, the receiver; the host reads slot 1, the sender, so the relay rewrites
  // it on the way.
  Data(2, 0, "keys");
  EXPECT_EQ(links_.Last(1).kind, Kind::kData);
  EXPECT_EQ(links_.Last(1).slot, 1);
  EXPECT_EQ(links_.Last(1).payload, "keys");
  Data(1, 1, "welcome");
  EXPECT_EQ(links_.Last(2).payload, "welcome");
  // The guest leaves: the host hears; the host leaves: its room goes.
  rooms_->Closed(2);
  EXPECT_EQ(links_.Last(1).kind, Kind::kGone);
  EXPECT_EQ(links_.Last(1).slot, 1);
  rooms_->Closed(1);
  EXPECT_EQ(rooms_->RoomCount(), 0u);
  EXPECT_EQ(rooms_->PeerCount(), 0u);
  Enter(3, code);
  EXPECT_TRUE(Refused(3, RelayRefusal::kUnknown));
}

TEST_F(RoomsTest, TheHostLeavingSendsItsGuestsAway) {
  const uint32_t code = Open(1);
  Enter(2, code);
  Enter(3, code);
  rooms_->Closed(1);
  for (RelayPeer guest : {2, 3}) {
    EXPECT_EQ(links_.Last(guest).kind, Kind::kGone);
    EXPECT_TRUE(links_.closed.count(guest));
  }
  // No Closed call came for the guests: the rooms forget them as they close them.
  EXPECT_EQ(rooms_->PeerCount(), 0u);
}

TEST_F(RoomsTest, AKickedGuestIsToldAndClosed) {
  const uint32_t code = Open(1);
  Enter(2, code);
  RelayMessage kick = Of(Kind::kKick);
  kick.slot = 1;
  Say(1, kick);
  EXPECT_EQ(links_.Last(2).kind, Kind::kGone);
  EXPECT_TRUE(links_.closed.count(2));
  EXPECT_EQ(links_.sent[1].size(), 2u);  // the room, the meeting: no gone for what it asked
  Enter(3, code);                        // the slot is free again
  EXPECT_EQ(links_.Last(1).slot, 1);
}

TEST_F(RoomsTest, DeadlinesForTheFirstWordAndTheFirstGuest) {
  // Four peers at three stages: 1 has said nothing, 2 waits in an empty room, and 3 has guest 4
  // and so no deadline left.
  Connect(1);
  const uint32_t waiting = Open(2);
  const uint32_t joined = Open(3);
  Enter(4, joined);
  EXPECT_EQ(rooms_->NextDeadline(), now_ + limits_.helloMs);
  // Exactly at the deadline already counts as late.
  now_ += limits_.helloMs;
  rooms_->Tick(now_);
  EXPECT_TRUE(Refused(1, RelayRefusal::kLate));
  now_ += limits_.roomWaitMs;
  rooms_->Tick(now_);
  EXPECT_TRUE(Refused(2, RelayRefusal::kLate));
  EXPECT_FALSE(links_.closed.count(3));
  EXPECT_EQ(rooms_->RoomCount(), 1u);
  // INT64_MAX means nothing to wait for: the one room left has its guest.
  EXPECT_EQ(rooms_->NextDeadline(), INT64_MAX);
  Enter(5, waiting);
  EXPECT_TRUE(Refused(5, RelayRefusal::kUnknown));
}

TEST_F(RoomsTest, WhatOneAddressMayHold) {
  // Peers 1 to roomsPerAddress share one address. The numbers 100 and 101 below are new only while
  // that limit stays under 100.
  for (RelayPeer p = 1; p <= static_cast<RelayPeer>(limits_.roomsPerAddress); ++p) Open(p, 9);
  Open(100, 9);
  EXPECT_TRUE(Refused(100, RelayRefusal::kTooMany));
  Open(101, 10);  // another address
  EXPECT_EQ(links_.Last(101).kind, Kind::kRoom);
  // These peers say nothing, so the limit on connections is met at connecting, before a room is
  // asked for. Peer 300 is new only while peersPerAddress is at most 100.
  for (RelayPeer p = 200; p < 200 + static_cast<RelayPeer>(limits_.peersPerAddress); ++p)
    Connect(p, 11);
  Connect(300, 11);
  EXPECT_TRUE(Refused(300, RelayRefusal::kTooMany));
  // A closed connection gives its place back.
  rooms_->Closed(200);
  Connect(301, 11);
  EXPECT_FALSE(links_.closed.count(301));
}

TEST_F(RoomsTest, TheRelayAndARoomHoldTheirMost) {
  // Three rooms fill the relay and the fourth open is turned down. Each opener has its own
  // address, which keeps the limit per address out of it.
  limits_.rooms = 3;
  Remake();
  const uint32_t code = Open(1);
  Open(2);
  Open(3);
  Open(4);
  EXPECT_TRUE(Refused(4, RelayRefusal::kBusy));
  for (RelayPeer g = 10; g < 10 + kRelayGuests; ++g) Enter(g, code);
  Enter(99, code);
  EXPECT_TRUE(Refused(99, RelayRefusal::kFull));
}

TEST_F(RoomsTest, AFloodIsRefusedAndTheRoomGoesOn) {
  const uint32_t code = Open(1);
  Enter(2, code);
  Enter(3, code);
  // Its enter was the first of its burst.
  for (int i = 1; i < limits_.burstMessages; ++i) Data(2, 0, "k");
  EXPECT_FALSE(links_.closed.count(2));
  // The clock has not moved, so nothing was refilled: with the enter this is message burstMessages
  // + 1 of one burst.
  Data(2, 0, "k");
  EXPECT_TRUE(Refused(2, RelayRefusal::kFlood));
  // Refilled with time: the other guest sends at a game's pace.
  for (int i = 0; i < 3 * limits_.burstMessages; ++i) {
    // One message every 5 ms is 200 a second. Three bursts' worth at one instant would be refused;
    // spread out like this it passes.
    now_ += 5;
    Data(3, 0, "k");
  }
  EXPECT_FALSE(links_.closed.count(3));
  // Bytes count too: 2 MiB at once is the most.
  const std::string big(kMaxRelayPayload, 'b');
  // The loop sends one message more than fits in burstBytes, so the payloads alone add up to more
  // than the limit while the clock stands still.
  for (size_t sent = 0; sent <= static_cast<size_t>(limits_.burstBytes); sent += big.size())
    Data(1, 3, big);
  EXPECT_TRUE(Refused(1, RelayRefusal::kFlood));
}

TEST_F(RoomsTest, TheSlowReaderGoesNotTheSender) {
  const uint32_t code = Open(1);
  Enter(2, code);
  // The host's queue is full, so the guest's data cannot be delivered. The side that does not read
  // is closed, and the sender is not refused for it.
  links_.full.insert(1);
  Data(2, 0, "k");
  EXPECT_TRUE(Refused(1, RelayRefusal::kSlow));
  EXPECT_EQ(links_.Last(2).kind, Kind::kGone);  // its host gone with the room
}

TEST_F(RoomsTest, MessagesOutOfPlace) {
  const uint32_t code = Open(1);
  Enter(2, code);
  struct Case {
    const char* name;
    RelayMessage m;
    bool byHost;
    RelayRefusal why;
  };
  RelayMessage again = Of(Kind::kOpen);
  RelayMessage guestSlot = Of(Kind::kData);
  guestSlot.slot = 2;
  guestSlot.payload = "x";
  RelayMessage kick = Of(Kind::kKick);
  kick.slot = 1;
  RelayMessage old = Of(Kind::kOpen);
  old.protocol = kRelayProtocolVersion + 1;
  RelayMessage elsewhere = Of(Kind::kEnter);
  // The first symbol is 1, and 1 % 2 = 1 counted from 0, while the relay made with instances = 2
  // further down is instance 0. It answers elsewhere and not unknown, since the room may be open
  // on the other instance.
  elsewhere.code = 1u << 25;  // a first symbol of instance 2 of 2
  for (const Case& c : {Case{"an open after an open", again, true, RelayRefusal::kBad},
                        Case{"a guest naming a slot", guestSlot, false, RelayRefusal::kBad},
                        Case{"a guest's kick", kick, false, RelayRefusal::kBad}}) {
    // sent gains two peers a round, so the numbers stay new: it holds 2 at first, giving 1004 and
    // 1005, then 4, giving 1008 and 1009.
    const RelayPeer host = 1000 + links_.sent.size() * 2, guest = host + 1;
    const uint32_t room = Open(host, 50);
    Enter(guest, room, 51);
    Say(c.byHost ? host : guest, c.m);
    EXPECT_TRUE(Refused(c.byHost ? host : guest, c.why)) << c.name;
  }
  Connect(3);
  Data(3, 0, "before a word");
  EXPECT_TRUE(Refused(3, RelayRefusal::kBad));
  Connect(4);
  Say(4, old);
  EXPECT_TRUE(Refused(4, RelayRefusal::kVersion));
  limits_.instances = 2;
  Remake();
  Connect(5);
  Say(5, elsewhere);
  EXPECT_TRUE(Refused(5, RelayRefusal::kElsewhere));
  // Never passed to Connected, so there is no one to answer or refuse.
  rooms_->Received(6, "\x01", now_);  // a peer it never met: nothing
  EXPECT_TRUE(links_.sent[6].empty());
  (void)code;
}

// A connection to a relay whose events the test gives, and which keeps what
// it was sent.
class ScriptedRelay final : public Transport {
 public:
  // Hands out one queued event a call, or an empty one when there is none. The timeout is ignored,
  // so a test does not wait.
  NetEvent Poll(int) override {
    if (events->empty()) return {};
    NetEvent e = events->front();
    events->pop_front();
    return e;
  }
  void Send(PeerId, std::string_view message) override {
    sent->push_back(*DecodeRelay(message, true));
  }
  void Flush() override {}
  // Only raises the flag; a close event has to be queued by the test.
  void Close(PeerId) override { *closed = true; }
  void Linger(int) override {}
  size_t Backlog(PeerId) const override { return 0; }
  uint64_t BytesSent() const override { return 0; }
  uint64_t BytesReceived() const override { return 0; }
  int Port() const override { return 0; }
  // Shared, because the transport takes over the relay object: the fixture keeps pointers to these
  // three and can feed and read them afterwards.
  std::shared_ptr<std::deque<NetEvent>> events = std::make_shared<std::deque<NetEvent>>();
  std::shared_ptr<std::vector<RelayMessage>> sent = std::make_shared<std::vector<RelayMessage>>();
  std::shared_ptr<bool> closed = std::make_shared<bool>(false);
};

class RelayTransportTest : public ::testing::Test {
 protected:
  // Queues the connection first, so a test's messages come after it. A second call destroys the
  // transport made before, and a reference to that one must not be used again.
  RelayTransport& Make(RelayTransport::Role role, uint32_t code = 0) {
    auto relay = std::make_unique<ScriptedRelay>();
    events_ = relay->events;
    sent_ = relay->sent;
    closed_ = relay->closed;
    events_->push_back({NetEvent::Kind::kConnected, 0, "", false});
    transport_ = std::make_unique<RelayTransport>(std::move(relay), role, code);
    return *transport_;
  }
  void From(const RelayMessage& m) {
    events_->push_back({NetEvent::Kind::kMessage, 0, EncodeRelay(m), false});
  }
  std::shared_ptr<std::deque<NetEvent>> events_;
  std::shared_ptr<std::vector<RelayMessage>> sent_;
  std::shared_ptr<bool> closed_;
  std::unique_ptr<RelayTransport> transport_;
};

TEST_F(RelayTransportTest, AGuestEntersMeetsTalksAndIsRefusedOnce) {
  RelayTransport& t = Make(RelayTransport::Role::kGuest, 777);
  RelayMessage met = Of(Kind::kMet);
  met.address = {{198, 51, 100, 1}, 4000};
  From(met);
  RelayMessage data = Of(Kind::kData);
  data.payload = "welcome";
  From(data);
  // One Poll works through both the connection and the meeting: it sends the enter on the first
  // and reports a peer only on the second, so reaching the relay alone is not shown to the caller.
  NetEvent e = t.Poll(0);
  EXPECT_EQ(e.kind, NetEvent::Kind::kConnected);
  EXPECT_EQ(e.peer, 0u);
  ASSERT_EQ(sent_->size(), 1u);
  EXPECT_EQ((*sent_)[0].kind, Kind::kEnter);
  EXPECT_EQ((*sent_)[0].code, 777u);
  EXPECT_EQ(t.PeerAddress(0), met.address);
  e = t.Poll(0);
  EXPECT_EQ(e.kind, NetEvent::Kind::kMessage);
  EXPECT_EQ(e.data, "welcome");
  t.Send(0, "keys");
  EXPECT_EQ(sent_->back().kind, Kind::kData);
  EXPECT_EQ(sent_->back().slot, 0);
  EXPECT_EQ(sent_->back().payload, "keys");
  RelayMessage refused = Of(Kind::kRefused);
  refused.refusal = RelayRefusal::kSlow;
  From(refused);
  // The refusal and then the end of the connection are two events for one loss, which is to be
  // reported once.
  events_->push_back({NetEvent::Kind::kClosed, 0, "", false});
  e = t.Poll(0);
  EXPECT_EQ(e.kind, NetEvent::Kind::kClosed);
  EXPECT_TRUE(t.Lost());
  EXPECT_TRUE(*closed_);
  EXPECT_EQ(t.Problem(), "the relay could not send fast enough");
  EXPECT_EQ(t.Poll(0).kind, NetEvent::Kind::kNone);  // the connection's own close: said already
}

TEST_F(RelayTransportTest, AHostsGuestsAreItsPeersBySlot) {
  RelayTransport& t = Make(RelayTransport::Role::kHost);
  RelayMessage room = Of(Kind::kRoom);
  room.code = 4242;
  room.address = {{203, 0, 113, 7}, 5000};
  From(room);
  RelayMessage met = Of(Kind::kMet);
  met.slot = 2;
  met.link = RelayLink::kWeb;
  From(met);
  // Connection, room and meeting pass in one Poll, and the guest's slot, 2, becomes its peer
  // number.
  EXPECT_EQ(t.Poll(0).peer, 2u);
  EXPECT_EQ((*sent_)[0].kind, Kind::kOpen);
  EXPECT_EQ(t.Code(), 4242u);
  EXPECT_EQ(t.OwnAddress(), room.address);
  EXPECT_EQ(t.PeerLink(2), RelayLink::kWeb);
  t.Send(2, "welcome");
  EXPECT_EQ(sent_->back().slot, 2);
  t.Send(3, "to no one");  // not met: not sent
  EXPECT_EQ(sent_->back().payload, "welcome");
  t.Close(2);
  EXPECT_EQ(sent_->back().kind, Kind::kKick);
  EXPECT_EQ(sent_->back().slot, 2);
  EXPECT_FALSE(t.PeerAddress(2));
}

TEST_F(RelayTransportTest, ARelayOutOfLineIsLeft) {
  struct Case {
    const char* name;
    RelayMessage m;
    const char* problem;
  };
  RelayMessage fromNoOne = Of(Kind::kData);
  fromNoOne.slot = 4;
  fromNoOne.payload = "x";
  RelayMessage hostSlot = Of(Kind::kGone);
  RelayMessage secondRoom = Of(Kind::kRoom);
  for (const Case& c : {Case{"data from no one", fromNoOne, "the relay sent a message from no one"},
                        Case{"slot 0 to a host", hostSlot, "the relay named slot 0"},
                        Case{"a second room", secondRoom, "the relay sent a second room"}}) {
    RelayTransport& t = Make(RelayTransport::Role::kHost);
    // Each round starts from a good session, a room and guest 1, met in the first Poll. Only then
    // comes the bad message, so what follows is due to it alone.
    From(Of(Kind::kRoom));
    RelayMessage met = Of(Kind::kMet);
    met.slot = 1;
    From(met);
    EXPECT_EQ(t.Poll(0).kind, NetEvent::Kind::kConnected) << c.name;
    From(c.m);
    // The relay's fault reaches the caller as the close of the guest it knows; the reason is in
    // Problem().
    const NetEvent e = t.Poll(0);
    EXPECT_EQ(e.kind, NetEvent::Kind::kClosed) << c.name;  // the guest, with the relay
    EXPECT_EQ(e.peer, 1u) << c.name;
    EXPECT_EQ(t.Problem(), c.problem) << c.name;
    EXPECT_TRUE(*closed_) << c.name;
  }
  RelayTransport& t = Make(RelayTransport::Role::kGuest, 1);
  events_->push_back({NetEvent::Kind::kMessage, 0, "\x05", false});
  EXPECT_EQ(t.Poll(0).kind, NetEvent::Kind::kClosed);
  // The decoder's own line with "the relay sent" in front. No host had been met, yet the guest
  // still hears a close.
  EXPECT_EQ(t.Problem(), "the relay sent a relay message cut short");
}

TEST(RelayOptionsTest, ValuesAndOneLineForEachMistake) {
  const Parsed<RelayOptions> o = ParseRelayOptions(
      {"--listen", "198.51.100.3:5000", "--instance", "2", "--instances", "3", "--room-wait", "5"});
  ASSERT_TRUE(o) << o.Error();
  EXPECT_EQ(o->listen.Text(), "198.51.100.3:5000");
  // The option counts instances from 1, the limits from 0, so 2 becomes 1.
  EXPECT_EQ(o->limits.instance, 1);
  EXPECT_EQ(o->limits.instances, 3);
  // Given in seconds, kept in milliseconds: 5 becomes 5000.
  EXPECT_EQ(o->limits.roomWaitMs, 5000);
  EXPECT_EQ(ParseRelayOptions({"--listen", "7000"})->listen.Text(), ":7000");
  // In the row with both, --instance 3 comes before --instances 2 and each is in range alone, so
  // the pair has to be judged after both are read. --instances stops at 32, the number of first
  // symbols a code can have.
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--bogus"}, "unknown option \"--bogus\" (see --help)"},
      {{"--rooms"}, "--rooms needs a value"},
      {{"--rooms", "0"}, "--rooms takes a number from 1 to 16777216, not \"0\""},
      {{"--listen", "1.2.3.4:0"}, "--listen needs a port from 1 to 65535"},
      {{"--instance", "3", "--instances", "2"}, "--instance 3 of --instances 2"},
      {{"--instances", "33"}, "--instances takes a number from 1 to 32, not \"33\""},
      {{"--peers", "4096"}, "--peers takes a number from 1 to 4095, not \"4096\""},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseRelayOptions(c.args).Error(), c.error);
}

}  // namespace
}  // namespace vx
