// What a game says to a relay (vexaroon-relay, relay/) and what the relay
// says back: the messages, their encoding, the decoder that checks every
// byte, and the game codes players type. The relay keeps no game state: it
// gives a hosted game a room and its code, tells each side the other's
// public address (for a direct path through their NATs), and carries the
// game's own messages (hosts/net/protocol.h) between them, unread.
//
// Every message is one transport message (an ENet packet, a WebSocket
// binary frame): a kind byte, then its fields, little-endian, as the game's.
//
//   to the relay:
//     open     protocol u16                 host a game: a room and its code
//     enter    protocol u16, code u32       join the room of this code
//     data     slot u8, payload             to the room's other side (the
//                                           host names a guest's slot, a
//                                           guest writes 0, the host's)
//     kick     slot u8                      the host sends a guest away
//   from the relay:
//     room     code u32, address            the room is open: its code, and
//                                           this side's address as seen
//     met      slot u8, link u8, address    the other side is here: to the
//                                           host a guest and its slot, to a
//                                           guest the host (slot 0); link 1
//                                           UDP (ENet), 2 a WebSocket
//     data     slot u8, payload             from the slot's side
//     gone     slot u8                      that side left (or was sent away)
//     refused  why u8                       the relay then closes
//
// An address is IPv4's four bytes in network order and a port u16 (0 for a
// WebSocket: the page has no UDP port to punch).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/parsed.h"

namespace vx {

// The port a relay listens on when none is given (UDP and TCP both): the
// one after the game's own (transport.h's kDefaultPort, 48978).
constexpr int kDefaultRelayPort = 48978 + 1;
// Bumped with any change to the messages below.
constexpr uint16_t kRelayProtocolVersion = 1;
// A game message travels whole in a data message: the game's largest
// (protocol.h's kMaxMessageBytes, 1024) four times over, room for a page's
// WebRTC session description (some 2-3 KB) signalled through the relay.
constexpr size_t kMaxRelayPayload = 4096;
// The kind byte and the slot before it.
constexpr size_t kMaxRelayMessageBytes = kMaxRelayPayload + 2;
// The guests of a room: a player and as many viewers as a host takes by
// default (transport.h's kDefaultViewers, 8). Slot 0 is the host.
constexpr int kRelayGuests = 1 + 8;

// Game codes: six symbols of an alphabet of 32 (letters and digits without
// 0, O, 1 and I, which read alike), shown "K7QX-2P". 32^6 = 2^30 codes. The
// first symbol also names the relay instance that holds the room (its
// index modulo the number of instances), so a joiner knows where to go.
constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr int kCodeSymbols = 6;
constexpr int kCodeSymbolBits = 5;  // 2^5 = 32 symbols
constexpr uint32_t kCodeCount = uint32_t{1} << (kCodeSymbols * kCodeSymbolBits);
// The most instances one name can stand for: one a first symbol.
constexpr int kMaxRelayInstances = 32;
// Text of a code, "K7QX-2P" (a code below kCodeCount).
std::string CodeText(uint32_t code);
// A code as a player types it: the six symbols in either case, the dash
// optional. One line saying what is wrong otherwise.
Parsed<uint32_t> ParseCode(std::string_view text);
// The instance (0 to instances - 1) that holds a code's room.
int CodeInstance(uint32_t code, int instances);

struct RelayAddress {
  std::array<uint8_t, 4> ip{};
  uint16_t port = 0;
  std::string Text() const;  // "198.51.100.1:48978"
  bool operator==(const RelayAddress&) const = default;
};

// How a side reaches the relay.
enum class RelayLink : uint8_t { kUdp = 1, kWeb = 2 };

// Why the relay turns a side away (and closes).
enum class RelayRefusal : uint8_t {
  kVersion = 1,  // another protocol
  kUnknown,      // no room of that code here
  kFull,         // the room has all its guests
  kBusy,         // the relay holds all the rooms it may
  kTooMany,      // this address holds all the rooms or connections it may
  kElsewhere,    // the code names another instance
  kLate,         // nothing said in time, or a room nobody joined in time
  kFlood,        // more messages or bytes than any game sends
  kSlow,         // reads too slowly: its queue is full
  kBad,          // a message the relay cannot read, or not in its place
};
constexpr uint8_t kLastRelayRefusal = static_cast<uint8_t>(RelayRefusal::kBad);
// What a refusal says to a player, one line ("no game of that code").
std::string RefusalText(RelayRefusal why);

struct RelayMessage {
  enum class Kind : uint8_t {
    kOpen = 1,
    kEnter,
    kData,
    kKick,
    kRoom,
    kMet,
    kGone,
    kRefused,
  } kind = Kind::kOpen;
  uint16_t protocol = kRelayProtocolVersion;  // open, enter
  uint32_t code = 0;                          // enter, room
  uint8_t slot = 0;                           // data, kick, met, gone
  std::string payload;                        // data
  RelayLink link = RelayLink::kUdp;           // met
  RelayAddress address;                       // room, met
  RelayRefusal refusal = RelayRefusal::kBad;  // refused
  bool operator==(const RelayMessage&) const = default;
};

std::string EncodeRelay(const RelayMessage& message);
// The message, or one line saying what is wrong with it. `toRelay` says
// which way it goes: the relay reads only what a game may send it (open,
// enter, data, kick), a game only what the relay sends.
Parsed<RelayMessage> DecodeRelay(std::string_view bytes, bool toRelay);

}  // namespace vx
