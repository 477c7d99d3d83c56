/*
 * Turns relay messages into bytes and back, and thirty-bit game codes into typed text and back.
 * EncodeRelay writes the kind byte and then just the fields that kind uses, unchecked; DecodeRelay
 * reads the same fields in the same order, so their two switches must change together. Limits are
 * enforced on the decoding side, where size, direction, slot, code, link and refusal are tested
 * before a message is handed on. The functions share no state, and the two that read outside input
 * report what is wrong with it through Parsed.
 */
#include "hosts/net/relay_protocol.h"

#include "hosts/net/wire.h"

namespace vx {
namespace {

using Kind = RelayMessage::Kind;

void WriteAddress(wire::Writer& w, const RelayAddress& a) {
  for (uint8_t b : a.ip) w.U8(b);
  w.U16(a.port);
}

RelayAddress ReadAddress(wire::Reader& r) {
  RelayAddress a;
  for (uint8_t& b : a.ip) b = r.U8();
  a.port = r.U16();
  return a;
}

}  // namespace

std::string CodeText(uint32_t code) {
  std::string text;
  for (int i = kCodeSymbols - 1; i >= 0; --i) {
    // The highest five bits come first, so i runs from 5 down to 0. The mask is 32 - 1 = 31, which
    // works only while the alphabet's size is a power of two; bits above the thirtieth are
    // dropped.
    text += kCodeAlphabet[(code >> (i * kCodeSymbolBits)) & (kCodeAlphabet.size() - 1)];
    if (i == 2) text += '-';  // four and two: "K7QX-2P"
  }
  return text;
}

Parsed<uint32_t> ParseCode(std::string_view text) {
  const Failure wrong{"a game code is six letters and digits such as K7QX-2P, not \"" +
                      std::string(text) + "\""};
  uint32_t code = 0;
  int symbols = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A dash is skipped at index 4 alone; anywhere else it fails the alphabet lookup, so K7-QX2P
    // is refused.
    if (c == '-' && i == 4) continue;  // "K7QX-2P"
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    const size_t at = kCodeAlphabet.find(upper);
    // The count is tested before the shift, so a seventh symbol is refused instead of pushing the
    // first one out of the code's thirty bits.
    if (at == std::string_view::npos || symbols == kCodeSymbols) return wrong;
    code = code << kCodeSymbolBits | static_cast<uint32_t>(at);
    ++symbols;
  }
  if (symbols != kCodeSymbols) return wrong;
  return code;
}

// Takes the top five bits, the first symbol's index: K is 9, so among 4 instances the room of
// K7QX-2P is on 9 % 4 = 1. `instances` must be above zero.
int CodeInstance(uint32_t code, int instances) {
  const uint32_t first = code >> ((kCodeSymbols - 1) * kCodeSymbolBits);
  return static_cast<int>(first % static_cast<uint32_t>(instances));
}

std::string RelayAddress::Text() const {
  return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
         std::to_string(ip[3]) + ":" + std::to_string(port);
}

std::string RefusalText(RelayRefusal why) {
  switch (why) {
    case RelayRefusal::kVersion:
      return "the relay speaks another version of the protocol";
    case RelayRefusal::kUnknown:
      return "no game of that code";
    case RelayRefusal::kFull:
      return "that game has all the players and viewers it takes";
    case RelayRefusal::kBusy:
      return "the relay is full";
    case RelayRefusal::kTooMany:
      return "the relay holds all the games it takes from this address";
    case RelayRefusal::kElsewhere:
      return "that code belongs to another instance of the relay";
    case RelayRefusal::kLate:
      return "the relay gave up waiting";
    case RelayRefusal::kFlood:
      return "the relay was sent more than any game sends";
    case RelayRefusal::kSlow:
      return "the relay could not send fast enough";
    case RelayRefusal::kBad:
      // Leaves the switch for the last return, which also answers a value outside the enum.
      break;
  }
  return "the relay could not read what was sent";
}

std::string EncodeRelay(const RelayMessage& m) {
  wire::Writer w;
  w.U8(static_cast<uint8_t>(m.kind));
  switch (m.kind) {
    case Kind::kOpen:
      w.U16(m.protocol);
      break;
    case Kind::kEnter:
      w.U16(m.protocol);
      w.U32(m.code);
      break;
    case Kind::kData:
      w.U8(m.slot);
      w.Append(m.payload);
      break;
    case Kind::kKick:
    case Kind::kGone:
      w.U8(m.slot);
      break;
    case Kind::kRoom:
      w.U32(m.code);
      WriteAddress(w, m.address);
      break;
    case Kind::kMet:
      w.U8(m.slot);
      w.U8(static_cast<uint8_t>(m.link));
      WriteAddress(w, m.address);
      break;
    case Kind::kRefused:
      w.U8(static_cast<uint8_t>(m.refusal));
      break;
  }
  return w.Take();
}

Parsed<RelayMessage> DecodeRelay(std::string_view bytes, bool toRelay) {
  if (bytes.size() > kMaxRelayMessageBytes)
    return Failure{"a relay message of " + std::to_string(bytes.size()) + " bytes (at most " +
                   std::to_string(kMaxRelayMessageBytes) + ")"};
  if (bytes.empty()) return Failure{"an empty relay message"};
  wire::Reader r(bytes);
  RelayMessage m;
  const uint8_t kind = r.U8();
  // The game's kinds come first, the relay's after; data goes both ways.
  const bool known = kind == static_cast<uint8_t>(Kind::kData) ||
                     (toRelay ? kind >= static_cast<uint8_t>(Kind::kOpen) &&
                                    kind <= static_cast<uint8_t>(Kind::kKick)
                              : kind >= static_cast<uint8_t>(Kind::kRoom) &&
                                    kind <= static_cast<uint8_t>(Kind::kRefused));
  if (!known) return Failure{"a relay message of unknown kind " + std::to_string(kind)};
  m.kind = static_cast<Kind>(kind);
  // A bad field is only noted here, because in a message that ends early the fields are not real
  // values; after the switch, being cut short is reported ahead of it.
  std::string problem;
  auto slot = [&] {
    m.slot = r.U8();
    // Slots run from 0 to 9. RelayTransport::Heard indexes its ten sides with this value, so a
    // looser bound would let it reach past the array.
    if (m.slot > kRelayGuests) problem = "a relay message for slot " + std::to_string(m.slot);
  };
  switch (m.kind) {
    case Kind::kOpen:
      m.protocol = r.U16();
      break;
    case Kind::kEnter:
    case Kind::kRoom:
      if (m.kind == Kind::kEnter) m.protocol = r.U16();
      m.code = r.U32();
      if (m.kind == Kind::kRoom) m.address = ReadAddress(r);
      // The field has 32 bits but a code only 30: from 2^30 up, CodeText would drop the high bits
      // and show some other code.
      if (m.code >= kCodeCount) problem = "a game code out of range";
      break;
    case Kind::kData:
      slot();
      // The payload's length is not written in the message: it is whatever follows the slot, at
      // most 4098 - 2 = 4096 bytes by the size check above.
      m.payload = std::string(r.Rest());
      if (!r.Short() && m.payload.empty()) problem = "a relay data message with nothing in it";
      break;
    case Kind::kKick:
    case Kind::kGone:
      slot();
      // The host leaves a guest's room (gone 0), but is never sent away.
      if (m.kind == Kind::kKick && m.slot == 0) problem = "the host sent away";
      break;
    case Kind::kMet: {
      slot();
      const uint8_t link = r.U8();
      if (link != 1 && link != 2) problem = "a link of unknown kind " + std::to_string(link);
      m.link = static_cast<RelayLink>(link);
      m.address = ReadAddress(r);
      break;
    }
    case Kind::kRefused: {
      const uint8_t why = r.U8();
      // Zero is no refusal, and the upper bound follows the enum's last value, so a reason added
      // after kBad must move kLastRelayRefusal too.
      if (why < 1 || why > kLastRelayRefusal)
        problem = "a refusal of unknown kind " + std::to_string(why);
      m.refusal = static_cast<RelayRefusal>(why);
      break;
    }
  }
  if (r.Short()) return Failure{"a relay message cut short"};
  if (!problem.empty()) return Failure{problem};
  if (r.Left()) return Failure{"a relay message with bytes after its end"};
  return m;
}

}  // namespace vx
