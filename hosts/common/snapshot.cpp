#include "hosts/common/snapshot.h"

#include <array>
#include <cstring>
#include <string>

namespace vx {
namespace {

// A 64-bit digest that takes eight bytes a step, so that the screen's
// 300 kB cost little; the same on every machine the game runs on (all of
// them little-endian, as the fixed widths below are).
class Digest {
 public:
  void Word(uint64_t w) {
    h_ = (h_ ^ w) * 0x9E3779B97F4A7C15ull;
    h_ ^= h_ >> 29;
  }
  void Bytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    Word(n);
    const size_t whole = n - n % 8;
    Words(p, whole);
    uint64_t rest = 0;
    std::memcpy(&rest, p + whole, n - whole);
    Word(rest);
  }
  // As Bytes over the screen's pixels row-major, a block at a time.
  void Pixels(const PixelBlocks& pixels) {
    static_assert(PixelBlocks::kBlockBytes % 8 == 0);
    Word(PixelBlocks::kBlocks * PixelBlocks::kBlockBytes);
    std::array<uint8_t, PixelBlocks::kBlockBytes> block;
    for (int b = 0; b < PixelBlocks::kBlocks; ++b) {
      pixels.Unpack(b, block.data());
      Words(block.data(), block.size());
    }
    Word(0);
  }
  void Text(const std::string& text) { Bytes(text.data(), text.size()); }
  template <class... T>
  void Values(T... values) {
    (Word(static_cast<uint64_t>(values)), ...);
  }
  void Entry(const SoundEntry& e) {
    uint64_t bits;
    std::memcpy(&bits, &e.frequency, 8);
    Values(bits, e.subticks);
  }
  uint64_t value() const { return h_; }

 private:
  void Words(const uint8_t* p, size_t n) {  // n a multiple of 8
    for (; n >= 8; n -= 8, p += 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      Word(w);
    }
  }

  uint64_t h_ = 0x6A09E667F3BCC908ull;
};

}  // namespace

uint64_t MachineDigest(const MachineData& machine, const GameState& game) {
  Digest d;
  const RuntimeData& r = machine.runtime;
  d.Values(r.music_.Octave(), r.music_.Length(), r.music_.Tempo(), r.music_.Articulation(),
           r.music_.Foreground());
  d.Values(r.keys_.Size());
  for (int i = 0; i < r.keys_.Size(); ++i) d.Text(r.keys_.Waiting(i));
  d.Values(r.shiftState_, r.rngState_, r.lastReadEmpty_, r.lookRevision_, r.keyLooks_, r.keysRead_,
           r.pending_.size() - r.nextPending_, r.keysLeft_);
  for (size_t i = r.nextPending_; i < r.pending_.size(); ++i) d.Entry(r.pending_[i]);
  d.Text(r.line_);

  const ScreenData& s = machine.screen;
  d.Pixels(s.pixels_);
  d.Bytes(s.chars_.data(), s.chars_.size());
  d.Bytes(s.rowColour_.data(), s.rowColour_.size());
  d.Values(s.mode_, s.revision_, s.row_, s.column_, s.foreground_, s.background_, s.lineCursor_,
           s.pen_.x, s.pen_.y, s.pen_.colour);

  const SoundQueue::Data& q = machine.queue;
  d.Values(q.count, q.now, q.origin, q.subticksDone);
  for (int i = 0; i < q.count; ++i) d.Entry(q.At(i));

  const GameState& g = game;
  d.Values(g.leftX, g.rightX, g.leftHealth, g.rightHealth, g.comboFlag, g.arena, g.laneColor,
           g.mainChoice, g.arenaChoice, static_cast<int>(g.place.site), g.place.count,
           g.place.colour);
  d.Text(g.leftName);
  d.Text(g.rightName);
  d.Text(g.comboKeys);
  return d.value();
}

}  // namespace vx
