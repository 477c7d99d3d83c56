// What each fuzz target does with one input, shared by the libFuzzer binaries
// in this folder and by the regression test that replays fuzz/regressions/.
//
// Each function returns normally for every outcome the program expects (a
// turtle or music string it refuses with RuntimeError, a key script refused
// with its one-line message, a game that ends when its keys run out). Anything else
// escapes: a crash or a sanitizer report in the fuzzer, a failed test in the
// regression run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "game/game.h"
#include "hosts/common/replay.h"
#include "hosts/headless/headless.h"
#include "hosts/net/protocol.h"
#include "hosts/net/relay_protocol.h"
#include "platform/errors.h"
#include "platform/keyscript.h"
#include "platform/runtime.h"
#include "platform/screen.h"
#include "platform/sound.h"
#include "relay/rooms.h"

namespace vx::fuzz {

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A fresh screen for every string, so one input never depends on the pen
// position or colour left by the one before.
inline void TurtleInput(const uint8_t* data, size_t size) {
  auto screen = std::make_unique<Screen>();
  try {
    screen->DrawTurtle(AsText(data, size));
  } catch (const RuntimeError&) {
  }
}

inline void MusicInput(const uint8_t* data, size_t size) {
  MusicInterpreter music;
  std::vector<SoundEntry> entries;
  try {
    music.Parse(AsText(data, size), entries);
  } catch (const RuntimeError&) {
    if (!entries.empty()) throw std::logic_error("a refused music string left entries behind");
  }
}

inline void KeyScriptInput(const uint8_t* data, size_t size) {
  Parsed<KeyScript> script = ParseKeyScript(AsText(data, size));
  if (!script && script.Error().find('\n') != std::string::npos)
    throw std::logic_error("a refusal of more than one line");
}

// The whole game, played from the first screen by a stream of keystrokes.
//
// Every byte is one step of the player: bytes from 32 up type the key whose
// character they are (a layout can give any code-page-437 character); the
// bytes below 32 are the keys that have no character of their own, plus a few
// of the game's keys and two controls (see kKeys). A key is typed only when
// the game looks for a key with the buffer empty, so every keystroke reaches
// the game and is handled (read, or flushed by the game itself). When the
// input is used up, the next look ends the run.
class KeystrokeDriver final : public RuntimeDriver {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr int64_t kRefreshSamples = kSampleRate / 60;
  // However the input plays, the run stops after this much game time.
  static constexpr int64_t kTimeLimitSamples = int64_t{10} * 3600 * kSampleRate;

  // Byte 0: type nothing at this look (time passes in polling loops).
  // Byte 31: a burst: the next byte says how many of the bytes after it are
  // typed at one instant (more than the buffer holds are dropped, as on a PC).
  static constexpr uint8_t kNothing = 0, kBurst = 31;

  KeystrokeDriver(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  void LookForKey(Runtime& rt) override {
    if (rt.queue().Now() > kTimeLimitSamples) throw ProgramExit{};
    if (rt.keys().Size() > 0) return;
    if (pos_ >= size_) throw ProgramExit{};
    const uint8_t b = data_[pos_++];
    if (b == kBurst) {
      const size_t n = pos_ < size_ ? data_[pos_++] % 20 : 0;
      for (size_t i = 0; i < n && pos_ < size_; ++i) Type(rt, data_[pos_++]);
      return;
    }
    Type(rt, b);
  }

  void WaitForSound(Runtime& rt, int atMost) override {
    Advance(rt, rt.queue().SamplesUntilAtMost(atMost));
  }

  void Idle(Runtime& rt) override { Advance(rt, kRefreshSamples); }

 private:
  struct Key {
    PcKey key;
    char ch;
  };
  static constexpr Key kKeys[31] = {
      {PcKey::kNone, 0},    {PcKey::kEsc, 0},      {PcKey::kEnter, 0},  {PcKey::kBackspace, 0},
      {PcKey::kTab, 0},     {PcKey::kUp, 0},       {PcKey::kDown, 0},   {PcKey::kLeft, 0},
      {PcKey::kRight, 0},   {PcKey::kHome, 0},     {PcKey::kEnd, 0},    {PcKey::kPgUp, 0},
      {PcKey::kPgDn, 0},    {PcKey::kIns, 0},      {PcKey::kDel, 0},    {PcKey::kF1, 0},
      {PcKey::kF10, 0},     {PcKey::kKp0, 0},      {PcKey::kKp2, 0},    {PcKey::kKp4, 0},
      {PcKey::kKp6, 0},     {PcKey::kKp8, 0},      {PcKey::kKpDot, 0},  {PcKey::kKpEnter, 0},
      {PcKey::kNumLock, 0}, {PcKey::kCapsLock, 0}, {PcKey::kKp5, 0},    {PcKey::kChar, 'a'},
      {PcKey::kChar, 'd'},  {PcKey::kChar, 'x'},   {PcKey::kChar, 'z'},
  };

  static void Type(Runtime& rt, uint8_t b) {
    if (b >= 32) {
      rt.TypeKey(PcKey::kChar, static_cast<char>(b));
    } else if (b != kNothing && b < 31) {
      rt.TypeKey(kKeys[b].key, kKeys[b].ch);
    }
  }

  static void Advance(Runtime& rt, int64_t samples) {
    while (samples > 0) {
      const int n = static_cast<int>(std::min<int64_t>(samples, 1 << 30));
      rt.queue().Advance(n, nullptr);
      samples -= n;
    }
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Returns the number of key looks the game made, for tests of the harness.
inline uint64_t GameInput(const uint8_t* data, size_t size) {
  KeystrokeDriver host(data, size);
  auto rt = std::make_unique<Runtime>(host, "", KeystrokeDriver::kSampleRate);
  auto game = std::make_unique<Game>(rt->screen(), *rt);
  try {
    game->Main();
  } catch (const ProgramExit&) {
  }
  // The game's own bounds hold whatever was typed.
  if (game->state.comboKeys.size() > 8 || rt->keys().Size() > KeyBuffer::kCapacity ||
      rt->queue().Size() > SoundQueue::kCapacity)
    throw std::logic_error("a buffer outgrew its bound");
  return rt->keyLooks();
}

// A message from a network peer: refused with its one line, or read; what
// is read encodes to a message that reads back the same.
inline void ProtocolInput(const uint8_t* data, size_t size) {
  Parsed<Message> m = Decode(AsText(data, size));
  if (!m) return;
  const std::string again = Encode(*m);
  Parsed<Message> back = Decode(again);
  if (!back || Encode(*back) != again) throw std::logic_error("a message changed on its way back");
}

// What a relay is sent and what it sends, then a relay's rooms driven by
// the same bytes as records of four peers, each record a peer (its low two
// bits), what happens (the next two: it connects, it sends the record's
// bytes, it closes, or the clock moves on by their length in tenths of a
// second), a length byte and the bytes. The rooms never send to a peer they
// closed, and hold no more peers than are connected.
class FuzzLinks final : public RelayLinks {
 public:
  void Send(RelayPeer peer, std::string message) override {
    if (closed.count(peer)) throw std::logic_error("a message to a closed peer");
    if (!DecodeRelay(message, false)) throw std::logic_error("a message the relay cannot send");
  }
  bool Full(RelayPeer peer) const override { return peer == 3; }
  void Close(RelayPeer peer) override { closed.insert(peer); }
  std::set<RelayPeer> closed;
};

inline void RelayInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = AsText(data, size);
  for (bool toRelay : {true, false}) {
    Parsed<RelayMessage> m = DecodeRelay(bytes, toRelay);
    if (!m) continue;
    const std::string again = EncodeRelay(*m);
    Parsed<RelayMessage> back = DecodeRelay(again, toRelay);
    if (!back || *back != *m) throw std::logic_error("a relay message changed on its way back");
  }
  RelayLimits limits;
  limits.roomsPerAddress = 2;
  limits.peersPerAddress = 3;
  limits.burstMessages = 16;
  FuzzLinks links;
  std::mt19937_64 draws(1);
  Rooms rooms(limits, links, [&] { return draws(); });
  std::set<RelayPeer> connected;
  int64_t now = 0;
  for (size_t at = 0; at + 2 <= size;) {
    // Peers are new each time they connect: the server never reuses a key.
    const RelayPeer peer = (data[at] & 3) + 4 * (data[at] >> 4) + 1;
    const int what = (data[at] >> 2) & 3;
    const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    const std::string_view record = bytes.substr(at + 2, length);
    at += 2 + length;
    if (what == 0 && !connected.count(peer) && !links.closed.count(peer)) {
      connected.insert(peer);
      rooms.Connected(peer, peer & 1 ? RelayLink::kWeb : RelayLink::kUdp,
                      {{198, 51, 100, static_cast<uint8_t>(peer & 1)}, 4000}, now);
    } else if (what == 1 && connected.count(peer)) {
      rooms.Received(peer, record, now);
    } else if (what == 2 && connected.count(peer)) {
      connected.erase(peer);
      rooms.Closed(peer);
    } else if (what == 3) {
      now += 100 * static_cast<int64_t>(length);
      rooms.Tick(now);
    }
    if (rooms.PeerCount() > connected.size()) throw std::logic_error("a peer held after it went");
  }
}

// A recording, read whole as the reader checks it; one that plays within
// kReplaySteps steps is played back headless, from its text as the page
// gives it. Every end is one the program expects: a refusal of one line
// (code 2), a divergence (code 1), a clean end (code 0).
inline constexpr uint64_t kReplaySteps = 1 << 16;

inline void ReplayInput(const uint8_t* data, size_t size) {
  const std::string text(AsText(data, size));
  Parsed<Replay> replay = ParseReplay(text, "fuzz");
  if (!replay) {
    if (replay.Error().find('\n') != std::string::npos)
      throw std::logic_error("a refusal of more than one line");
    return;
  }
  if (replay->events.empty() || replay->events.back().step > kReplaySteps) return;
  Options options;
  options.headless = true;
  options.replayText = text;
  HeadlessRun run(options);
  const int code = run.Run();
  if (code < 0 || code > 2) throw std::logic_error("a replay ended with another code");
}

}  // namespace vx::fuzz
