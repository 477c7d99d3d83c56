// What two machines playing one game say to each other, and what a viewer
// is told: the messages, their encoding, and the decoder that checks every
// byte a peer sends. No game state crosses: the game is the same on both
// machines given the keys each look receives (hosts/net/online.h), so the
// messages carry keys, tagged with the look they are meant for.
//
// Every message is one transport message: a kind byte, then its fields,
// little-endian, strings as a length byte and the bytes.
//
//   hello    protocol u16, program str, seat u8 (1 player, 2 viewer)
//   welcome  protocol u16, program str, tail str, repeat delay and rate
//            f64 f64, sample rate u32, input delay u8, viewers u8,
//            live clock i64 (a viewer's pace), history looks u32
//   refuse   why u8 (1 another version, 2 a player already, 3 all the
//            viewers, 4 a game going on without its other player), protocol
//            u16, program str
//   inputs   through u32, count u8, then count times: look u32, seat u8,
//            what u8 (1 a keystroke, 2 the shift state, 3 the end of a key
//            script, 4 the input delay from the next look on, 5 a pause
//            asked for at that look), then the keystroke (a length byte, 1
//            or 2, and its bytes), the shift byte, nothing, the delay in
//            looks (u8) or the pause's number (u8: the pauses stood
//            before, so that two asked at once make one); of one seat for one
//            look at most kMaxLookKeys keystrokes and kMaxLookInputs in all
//   digest   look u32, digest u64
//   bye      why u8
//   ping     nonce u32
//   pong     nonce u32
//   sync     look u32, measure i16: a player's look as it sent this, and
//            how far it measured itself ahead of the other plus the trip,
//            in hundredths of a look (hosts/net/time_sync.h)
//   resume   look u32, samples u32: the pause at that look is over (the
//            host's says how long it stood, in samples of the game's rate;
//            the joiner's asks the host to end it)
//
// An inputs message says: these are all the sender's inputs for the looks
// up to `through` (a player's own; the host's message to a viewer carries
// both seats').
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/parsed.h"

namespace vx {

// Bumped with any change to the messages below.
constexpr uint16_t kProtocolVersion = 3;
// The largest message: a welcome with the longest tail is some 300 bytes,
// an inputs message of kMaxInputs some 700.
constexpr size_t kMaxMessageBytes = 1024;
// Inputs in one message: both seats' of a look, whatever they typed.
constexpr size_t kMaxInputs = 64;
// What one look takes of a seat's keys: the keystrokes the keyboard's
// buffer holds (KeyBuffer::kCapacity; more are dropped there whatever
// comes), and in all as many shift changes more, the end of its script and
// a new input delay. An honest side sends no more; more is malformed.
constexpr size_t kMaxLookKeys = 15;
constexpr size_t kMaxLookInputs = 2 * kMaxLookKeys + 2;
static_assert(2 * kMaxLookInputs <= kMaxInputs, "a look's inputs of both seats in one message");
// The PC's command tail holds 127 characters.
constexpr size_t kMaxTail = 127;
// The program's version ("4.4"): room for any MAJOR.MINOR.PATCH-suffix.
constexpr size_t kMaxProgram = 32;
// The longest input delay, in looks: half a second, beyond which nobody plays.
constexpr int kMaxInputDelay = 30;

enum class Seat : uint8_t { kLeft = 1, kRight = 2 };

struct NetInput {
  // A keystroke; the shift-state byte set to `value`; the seat's key
  // script used up (a headless run ends once both seats' are); or the input
  // delay, `value` looks from the next look on (the host's, between matches);
  // or a pause asked for by the seat's player, which both sides (and the
  // viewers) stand at at that look until one of them ends it.
  enum class What : uint8_t { kKey = 1, kShift = 2, kDone = 3, kDelay = 4, kPause = 5 };
  uint32_t look = 0;
  Seat seat = Seat::kLeft;
  What what = What::kKey;
  uint8_t value = 0;
  std::string keystroke;  // one or two bytes, as the PC's keyboard makes them
  bool operator==(const NetInput&) const = default;
};

// Why a host turns a peer away: another version; a player is here already;
// all the viewers it takes are; the player left and the game goes on
// without one (no one takes that seat again).
enum class Refusal : uint8_t { kVersion = 1, kBusy = 2, kFull = 3, kAlone = 4 };
// Why a side says goodbye: its player left, the games differed, or its game
// ended by itself (the goodbye screen, a script used up), as the other's
// does at the same look.
enum class Farewell : uint8_t { kLeft = 1, kDesync = 2, kEnded = 3 };

struct Message {
  enum class Kind : uint8_t {
    kHello = 1,
    kWelcome,
    kRefuse,
    kInputs,
    kDigest,
    kBye,
    kPing,
    kPong,
    kSync,
    kResume,
  } kind = Kind::kHello;
  // hello, welcome, refuse
  uint16_t protocol = kProtocolVersion;
  std::string program;
  bool viewer = false;  // hello
  // welcome
  std::string tail;
  double repeatDelayMs = 500, repeatPerSecond = 10.9;
  uint32_t rate = 48000;
  uint8_t inputDelay = 1;
  uint8_t viewers = 0;
  int64_t liveClock = 0;
  uint32_t historyLooks = 0;
  // refuse, bye
  Refusal refusal = Refusal::kVersion;
  Farewell farewell = Farewell::kLeft;
  // inputs
  uint32_t through = 0;
  std::vector<NetInput> inputs;
  // digest, ping, pong, sync, resume
  uint32_t look = 0;
  int16_t measure = 0;   // sync
  uint32_t samples = 0;  // resume
  uint64_t digest = 0;
  uint32_t nonce = 0;
};

std::string Encode(const Message& message);
// The message, or one line saying what is wrong with it: too long or cut
// short, an unknown kind, a field out of its range, a keystroke no PC
// keyboard makes, inputs not in the order of their looks or beyond
// `through`. Looks are checked against the game by the receiver.
Parsed<Message> Decode(std::string_view bytes);

// Whether a PC keyboard can make this keystroke (with any shift state).
bool IsPcKeystroke(std::string_view keystroke);

}  // namespace vx
