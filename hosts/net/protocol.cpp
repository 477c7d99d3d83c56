/*
 * Turns a Message into the bytes of one transport message, and such bytes back into a Message or a
 * line saying what is wrong. Both directions switch on the kind byte and take the fields in the
 * same order. Nothing on the wire marks a field, so a change to one switch needs its match in the
 * other. Encoding checks nothing; decoding checks as it reads, and gives out a Message only once
 * the bytes have passed to the end.
 */
#include "hosts/net/protocol.h"

#include <cmath>
#include <cstring>
#include <set>

#include "hosts/net/wire.h"
#include "platform/errors.h"
#include "platform/keyboard.h"

namespace vx {
namespace {

using Kind = Message::Kind;
using wire::Reader;
using wire::Writer;

// Text a person reads (a program's version, a command tail): no control
// characters.
bool Printable(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

static_assert(kMaxLookKeys == KeyBuffer::kCapacity, "a look takes what the keyboard holds");

}  // namespace

// The two-byte codes come from the keyboard code itself: the first call tries the keys up to
// kCapsLock under all 256 shift states and keeps the set for later calls. A key numbered above
// kCapsLock is not tried, so a code that only it makes would be refused.
bool IsPcKeystroke(std::string_view keystroke) {
  // One byte: any character but NUL. Two: NUL and the scan code of a key
  // that makes one, under some shift state.
  static const std::set<char> scans = [] {
    std::set<char> codes;
    for (int key = 0; key <= static_cast<int>(PcKey::kCapsLock); ++key)
      for (int state = 0; state < 256; ++state) {
        const std::string k = Keystroke(static_cast<PcKey>(key), 'a', static_cast<uint8_t>(state));
        // One-byte results are left out, since the size test below takes any single byte but NUL.
        if (k.size() == 2) codes.insert(k[1]);
      }
    return codes;
  }();
  if (keystroke.size() == 1) return keystroke[0] != 0;
  return keystroke.size() == 2 && keystroke[0] == 0 && scans.count(keystroke[1]);
}

// The caller keeps to the limits: the count of inputs goes out as one byte, and Decode refuses
// more than kMaxInputs.
std::string Encode(const Message& m) {
  Writer w;
  w.U8(static_cast<uint8_t>(m.kind));
  switch (m.kind) {
    case Kind::kHello:
      w.U16(m.protocol);
      w.Str(m.program);
      w.U8(m.viewer ? 2 : 1);
      break;
    case Kind::kWelcome:
      w.U16(m.protocol);
      w.Str(m.program);
      w.Str(m.tail);
      w.F64(m.repeatDelayMs);
      w.F64(m.repeatPerSecond);
      w.U32(m.rate);
      w.U8(m.inputDelay);
      w.U8(m.viewers);
      w.U64(static_cast<uint64_t>(m.liveClock));
      w.U32(m.historyLooks);
      break;
    case Kind::kRefuse:
      w.U8(static_cast<uint8_t>(m.refusal));
      w.U16(m.protocol);
      w.Str(m.program);
      break;
    case Kind::kInputs:
      w.U32(m.through);
      w.U8(static_cast<uint8_t>(m.inputs.size()));
      for (const NetInput& in : m.inputs) {
        w.U32(in.look);
        w.U8(static_cast<uint8_t>(in.seat));
        w.U8(static_cast<uint8_t>(in.what));
        // Only these kinds carry a value byte. Inputs have no length of their own, so a byte too
        // many or too few here would shift the reading of all that follow.
        if (in.what == NetInput::What::kShift || in.what == NetInput::What::kDelay ||
            in.what == NetInput::What::kPause)
          w.U8(in.value);
        if (in.what == NetInput::What::kKey) w.Str(in.keystroke);
      }
      break;
    case Kind::kDigest:
      w.U32(m.look);
      w.U64(m.digest);
      break;
    case Kind::kBye:
      w.U8(static_cast<uint8_t>(m.farewell));
      break;
    case Kind::kPing:
    case Kind::kPong:
      w.U32(m.nonce);
      break;
    case Kind::kSync:
      w.U32(m.look);
      // A negative measure survives the trip through the unsigned field: -150 goes out as 65386
      // and Decode's cast makes it -150 again.
      w.U16(static_cast<uint16_t>(m.measure));
      break;
    case Kind::kResume:
      w.U32(m.look);
      w.U32(m.samples);
      break;
  }
  return w.Take();
}

Parsed<Message> Decode(std::string_view bytes) {
  if (bytes.size() > kMaxMessageBytes)
    return Failure{"a message of " + std::to_string(bytes.size()) + " bytes (at most " +
                   std::to_string(kMaxMessageBytes) + ")"};
  if (bytes.empty()) return Failure{"an empty message"};
  Reader r(bytes);
  Message m;
  const uint8_t kind = r.U8();
  // The kinds run without a gap from 1 to 10, so 0 and 11 are refused. A kind added after kResume
  // has to move this bound.
  if (kind < static_cast<uint8_t>(Kind::kHello) || kind > static_cast<uint8_t>(Kind::kResume))
    return Failure{"a message of unknown kind " + std::to_string(kind)};
  m.kind = static_cast<Kind>(kind);
  // Shared by the three kinds that carry a version. A differing protocol number is no problem
  // here; it is handed on in the message for the receiver to judge.
  auto versions = [&]() -> std::string {
    m.protocol = r.U16();
    m.program = r.Str(kMaxProgram);
    if (!Printable(m.program)) return "a program version that is not text";
    return "";
  };
  // Set by a failed check while the reading goes on; where several checks fail, a later one may
  // replace the text. Any text at all refuses the message.
  std::string problem;
  switch (m.kind) {
    case Kind::kHello: {
      problem = versions();
      const uint8_t seat = r.U8();
      if (seat != 1 && seat != 2) problem = "a hello for seat " + std::to_string(seat);
      m.viewer = seat == 2;
      break;
    }
    case Kind::kWelcome:
      problem = versions();
      m.tail = r.Str(kMaxTail);
      m.repeatDelayMs = r.F64();
      m.repeatPerSecond = r.F64();
      m.rate = r.U32();
      m.inputDelay = r.U8();
      m.viewers = r.U8();
      m.liveClock = static_cast<int64_t>(r.U64());
      m.historyLooks = r.U32();
      // The ranges --repeat takes, a sound card's rates.
      if (!Printable(m.tail)) problem = "a command tail that is not text";
      // Written as "not within" so that a NaN is refused too: each comparison with it is false,
      // and a plain test for too small or too large would let it pass.
      if (!(m.repeatDelayMs >= 0 && m.repeatDelayMs <= 10000) ||
          !(m.repeatPerSecond >= 0.1 && m.repeatPerSecond <= 1000))
        problem = "a key repeat out of range";
      if (m.rate < 8000 || m.rate > 192000) problem = "a sample rate of " + std::to_string(m.rate);
      if (m.inputDelay < 1 || m.inputDelay > kMaxInputDelay)
        problem = "an input delay of " + std::to_string(m.inputDelay) + " looks";
      if (m.liveClock < 0) problem = "a clock before the start";
      break;
    case Kind::kRefuse: {
      const uint8_t why = r.U8();
      if (why < 1 || why > 4) problem = "a refusal of unknown kind " + std::to_string(why);
      m.refusal = static_cast<Refusal>(why);
      // Read only when the reason was good, as assigning the result would wipe out the problem
      // already found.
      if (problem.empty()) problem = versions();
      break;
    }
    case Kind::kInputs: {
      m.through = r.U32();
      const size_t count = r.U8();
      if (count > kMaxInputs) {
        problem = std::to_string(count) + " inputs in one message (at most " +
                  std::to_string(kMaxInputs) + ")";
        break;
      }
      uint32_t last = 0;
      size_t keys[2] = {0, 0}, all[2] = {0, 0};  // of the look `last`, by seat
      // Stops at the first bad input: after an unknown kind, say, there is no telling where the
      // next input starts.
      for (size_t i = 0; i < count && problem.empty() && !r.Short(); ++i) {
        NetInput in;
        in.look = r.U32();
        const uint8_t seat = r.U8();
        const uint8_t what = r.U8();
        if (seat != 1 && seat != 2) problem = "an input for seat " + std::to_string(seat);
        in.seat = static_cast<Seat>(seat);
        // Looks may repeat but not go back: with `through` 12, the looks 10, 10, 12 pass, while 9
        // after 10, or 13, is refused.
        if (in.look < last || in.look > m.through)
          problem = "an input for look " + std::to_string(in.look) + " out of order";
        // The counts can start afresh at a new look because the order check keeps an earlier look
        // from coming back for more.
        if (in.look != last) keys[0] = keys[1] = all[0] = all[1] = 0;
        last = in.look;
        in.what = static_cast<NetInput::What>(what);
        const int s = seat == 1 ? 0 : 1;
        // A keystroke counts in both tallies, other kinds in `all` only. For one seat and look the
        // 16th keystroke fails, and so does the 33rd input of whatever kind.
        if (problem.empty() && ((in.what == NetInput::What::kKey && ++keys[s] > kMaxLookKeys) ||
                                ++all[s] > kMaxLookInputs))
          problem = "more keys for look " + std::to_string(in.look) + " than one look takes (" +
                    std::to_string(kMaxLookKeys) + " keystrokes, " +
                    std::to_string(kMaxLookInputs) + " inputs in all)";
        if (in.what == NetInput::What::kShift || in.what == NetInput::What::kPause) {
          in.value = r.U8();
        } else if (in.what == NetInput::What::kDelay) {
          in.value = r.U8();
          if (!r.Short() && (in.value < 1 || in.value > kMaxInputDelay))
            problem = "an input delay of " + std::to_string(in.value) + " looks";
        } else if (in.what == NetInput::What::kDone) {
        } else if (in.what == NetInput::What::kKey) {
          in.keystroke = r.Str(2);
          if (!r.Short() && !IsPcKeystroke(in.keystroke) && problem.empty())
            problem = "a keystroke no keyboard makes (" + EscapeBytes(in.keystroke) + ")";
        } else if (problem.empty()) {
          problem = "an input of unknown kind " + std::to_string(what);
        }
        m.inputs.push_back(std::move(in));
      }
      break;
    }
    case Kind::kDigest:
      m.look = r.U32();
      m.digest = r.U64();
      break;
    case Kind::kBye: {
      const uint8_t why = r.U8();
      if (why < 1 || why > 3) problem = "a goodbye of unknown kind " + std::to_string(why);
      m.farewell = static_cast<Farewell>(why);
      break;
    }
    case Kind::kPing:
    case Kind::kPong:
      m.nonce = r.U32();
      break;
    case Kind::kSync:
      m.look = r.U32();
      m.measure = static_cast<int16_t>(r.U16());
      break;
    case Kind::kResume:
      m.look = r.U32();
      m.samples = r.U32();
      break;
  }
  // Asked first, because a field that was cut off can fail its range check as well, and the cut is
  // the true cause.
  if (r.Short()) return Failure{"a message cut short"};
  if (!problem.empty()) return Failure{problem};
  // Asked last: a case left early on a problem has bytes still unread, and those are not the fault
  // to report.
  if (r.Left()) return Failure{"a message with bytes after its end"};
  return m;
}

}  // namespace vx
