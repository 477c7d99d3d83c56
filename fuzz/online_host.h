// The online host's side of a game facing peers the fuzzer plays: a real
// headless host session (hosts/common/session.h, hosts/net/online.h) whose
// transport is this file's, every event of it read from the input. Shared by
// online_host_fuzz.cpp and the regression test (through fuzz_inputs.h).
//
// Each poll of the transport takes one step of the input: a connection of
// one of four peers, its close, a message of any kind in any order (a
// hello, a pong to the host's last ping, keys for the looks the host asked
// for, a digest, a goodbye, a ping, or raw bytes), or nothing. The peers
// hear what the host sends (its pings, its looks, its digests) so that the
// handshake and the game can be followed as far as the input goes. When the
// input is used up the peers leave; a host still waiting for a player then
// ends as on a signal.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "hosts/common/options.h"
#include "hosts/headless/headless.h"
#include "hosts/net/protocol.h"
#include "hosts/net/transport.h"
#include "platform/errors.h"

namespace vx::fuzz {

class FuzzedPeers final : public Transport {
 public:
  static constexpr PeerId kPeers = 4;
  // Polls after the input is used up before the run is ended (a host that
  // waits for a player waits for ever otherwise).
  static constexpr int kPollsAtTheEnd = 64;

  FuzzedPeers(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  NetEvent Poll(int) override {
    NetEvent e = Step();
    // VX_FUZZ_TRACE=1: every event on stderr, to follow what an input does.
    static const bool trace = std::getenv("VX_FUZZ_TRACE") != nullptr;
    if (trace)
      std::fprintf(stderr, "poll at %zu: kind %d peer %u %zu bytes\n", pos_,
                   static_cast<int>(e.kind), e.peer, e.data.size());
    return e;
  }

 private:
  NetEvent Step() {
    NetEvent e;
    if (pos_ >= size_) return End();
    const uint8_t op = Byte();
    const PeerId k = Byte() % kPeers;
    Heard& h = heard_[k];
    switch (op % 11) {
      case 0:
        return e;
      case 1:
        if (open_[k]) return e;
        open_[k] = true;
        h = {};
        e.kind = NetEvent::Kind::kConnected;
        e.peer = k;
        return e;
      case 2:
        if (!open_[k]) return e;
        open_[k] = false;
        e.kind = NetEvent::Kind::kClosed;
        e.peer = k;
        e.timedOut = (op & 16) != 0;
        e.overrun = (op & 32) != 0;
        return e;
      default:
        break;
    }
    if (!open_[k]) return e;
    Message m;
    const uint8_t b = Byte();
    switch (op % 11) {
      case 3:
        m.kind = Message::Kind::kHello;
        m.viewer = (b & 1) != 0;
        m.program = (b & 2) ? "4.4\xc2\x9b" : VX_VERSION;
        if (b & 4) m.protocol = static_cast<uint16_t>(b);
        break;
      case 4:
        m.kind = Message::Kind::kPong;
        m.nonce = (b & 1) ? h.ping : b;
        break;
      case 5: {
        // Keys of the right seat for the looks after the last given, up to
        // what the host asked for and a little beyond (or before).
        m.kind = Message::Kind::kInputs;
        const uint32_t want = h.through + (b & 7);
        m.through = want >= 3 ? want - 3 : 0;
        if (m.through < h.given) m.through = (b & 8) ? h.given : m.through;
        const int count = (b >> 4) & 3;
        static constexpr const char* kKeys[] = {"4", "6", "0", ".", "\r", "a", "\x1b", "b"};
        for (int i = 0; i < count && m.through > h.given; ++i) {
          NetInput in;
          in.look = m.through;
          in.seat = Seat::kRight;
          const uint8_t which = Byte();
          if (which == 255) {
            in.what = NetInput::What::kDone;
          } else if (which == 254) {
            in.what = NetInput::What::kShift;
            in.value = Byte();
          } else if (which == 253) {
            in.what = NetInput::What::kPause;  // numbered as the first, or not
            in.value = Byte() & 1;
          } else {
            in.keystroke = kKeys[which % 8];
          }
          m.inputs.push_back(in);
        }
        h.given = std::max(h.given, m.through);
        break;
      }
      case 6: {
        // Raw bytes, the decoder's to refuse (or to read).
        const size_t n = std::min<size_t>(b, size_ - pos_);
        e.kind = NetEvent::Kind::kMessage;
        e.peer = k;
        e.data.assign(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return e;
      }
      case 7:
        m.kind = Message::Kind::kBye;
        m.farewell = static_cast<Farewell>(1 + b % 3);
        break;
      case 8:
        m.kind = Message::Kind::kDigest;
        m.look = (b & 1) ? h.digestLook : h.digestLook + b;
        m.digest = (b & 2) ? h.digest : b;
        break;
      case 9:
        m.kind = Message::Kind::kPing;
        m.nonce = b;
        if (b & 0x80) {
          // The end of a pause: the one asked for last, or another.
          m.kind = Message::Kind::kResume;
          m.look = h.given - (b & 1);
          m.samples = Byte();
        }
        break;
      default: {
        // A message of another kind than a peer sends: a welcome, a refusal.
        m.kind = (b & 1) ? Message::Kind::kWelcome : Message::Kind::kRefuse;
        m.program =
            "\x9b"
            "1m";
        m.refusal = static_cast<Refusal>(1 + b % 4);
        break;
      }
    }
    e.kind = NetEvent::Kind::kMessage;
    e.peer = k;
    e.data = Encode(m);
    return e;
  }

 public:
  void Send(PeerId peer, std::string_view message) override {
    if (peer >= kPeers || !open_[peer]) return;
    sent_ += message.size();
    Parsed<Message> m = Decode(message);
    // The host sends only what the protocol reads back (a failure thrown
    // here would end the run as the session's own: abort instead).
    if (!m) {
      std::fprintf(stderr, "the host sent %s\n", m.Error().c_str());
      std::abort();
    }
    Heard& h = heard_[peer];
    if (m->kind == Message::Kind::kPing) h.ping = m->nonce;
    if (m->kind == Message::Kind::kInputs) h.through = std::max(h.through, m->through);
    if (m->kind == Message::Kind::kDigest) {
      h.digestLook = m->look;
      h.digest = m->digest;
    }
  }
  void Flush() override {}
  void Close(PeerId peer) override {
    if (peer < kPeers) open_[peer] = false;
  }
  void Cut(PeerId peer) override { Close(peer); }
  void Linger(int) override {}
  size_t Backlog(PeerId) const override { return 0; }
  uint64_t BytesSent() const override { return sent_; }
  uint64_t BytesReceived() const override { return pos_; }
  int Port() const override { return kDefaultPort; }

 private:
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  // The input is used up: the peers leave, then the run ends.
  NetEvent End() {
    NetEvent e;
    for (PeerId k = 0; k < kPeers; ++k)
      if (open_[k]) {
        open_[k] = false;
        e.kind = NetEvent::Kind::kClosed;
        e.peer = k;
        return e;
      }
    if (++endPolls_ == kPollsAtTheEnd) throw ProgramExit{EndReason::kSignal, ""};
    return e;
  }

  struct Heard {
    uint32_t ping = 0;
    uint32_t through = 0;  // the host's looks it sent keys for
    uint32_t given = 0;    // this peer's keys are given up to here
    uint32_t digestLook = 0;
    uint64_t digest = 0;
  };
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  std::array<bool, kPeers> open_{};
  std::array<Heard, kPeers> heard_{};
  uint64_t sent_ = 0;
  int endPolls_ = 0;
};

// A folder of this process's own for what a run writes (its recording).
inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    char name[] = "/tmp/vexaroon-fuzz-XXXXXX";
    const char* made = mkdtemp(name);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

// A headless host with a short script of its own (the menus, a name, a few
// steps) facing the input's peers. Every end is one the program expects: a
// clean end (0), a desync or another failure of one line (1).
inline void OnlineHostInput(const uint8_t* data, size_t size) {
  Parsed<Options> parsed =
      ParseOptions({"--headless", "--host", "127.0.0.1:0", "/skip", "--keys", "<enter>Ann<enter>dd",
                    "--max-game-time", "60", "--record", ScratchFolder() + "/host.vxr"});
  if (!parsed) throw std::logic_error(parsed.Error());
  Options options = *parsed;
  options.network.listen = [&](const Endpoint&, int, std::string&) -> std::unique_ptr<Transport> {
    return std::make_unique<FuzzedPeers>(data, size);
  };
  HeadlessRun run(options);
  const int code = run.Run();
  if (code != 0 && code != 1)
    throw std::logic_error("the host ended with code " + std::to_string(code));
}

}  // namespace vx::fuzz
