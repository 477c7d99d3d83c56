#include "hosts/common/snapshot.h"

#include <array>
#include <cstring>
#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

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

template <class T>
inline constexpr bool kByteArray = false;
template <size_t N>
inline constexpr bool kByteArray<std::array<uint8_t, N>> = true;

template <class T>
inline constexpr bool kSequence = false;
template <class T, size_t N>
inline constexpr bool kSequence<std::array<T, N>> = true;
template <class T>
inline constexpr bool kSequence<std::vector<T>> = true;
template <class T>
inline constexpr bool kSequence<std::deque<T>> = true;

template <class T>
inline constexpr bool kOptional = false;
template <class T>
inline constexpr bool kOptional<std::optional<T>> = true;

// Goes over the listed fields of a struct, depth first in the lists' order,
// handing their values to `sink` as words and runs of bytes: a number by its
// value (a site by its number), a double by its bits, text and byte arrays
// by their length and bytes, a sequence by its length and its items, an
// optional by whether it holds one and what. The sink says which fields it
// goes into (Enter).
template <class Sink>
class Walk {
 public:
  Walk(Sink& sink, FieldUse use) : sink_(sink), use_(use) {}

  template <class T>
  void operator()(const char* name, const T& field, FieldUse use = FieldUse::kMeaning) {
    // A field of a cache is a cache.
    const FieldUse inner = use_ == FieldUse::kMeaning ? use : use_;
    if (!sink_.Enter(name, inner)) return;
    Value(field, inner);
    sink_.Leave();
  }

 private:
  template <class T>
  void Value(const T& value, FieldUse use) {
    if constexpr (kListsFields<T>) {
      T::Fields(value, Walk(sink_, use));
    } else if constexpr (std::is_same_v<T, PixelBlocks>) {
      // Digested as the bytes of the pixels row-major, without unpacking
      // them all at once.
      sink_.Pixels(value);
    } else if constexpr (kByteArray<T>) {
      sink_.Bytes(value.data(), value.size());
    } else if constexpr (std::is_same_v<T, std::string>) {
      sink_.Bytes(value.data(), value.size());
    } else if constexpr (std::is_same_v<T, double>) {
      uint64_t bits;
      std::memcpy(&bits, &value, 8);
      sink_.Word(bits);
    } else if constexpr (std::is_enum_v<T>) {
      sink_.Word(static_cast<uint64_t>(static_cast<std::underlying_type_t<T>>(value)));
    } else if constexpr (std::is_integral_v<T>) {
      sink_.Word(static_cast<uint64_t>(value));
    } else if constexpr (kOptional<T>) {
      sink_.Word(value.has_value());
      if (value) Value(*value, use);
    } else {
      static_assert(kSequence<T> || std::is_array_v<T>, "a field of a type the walk does not know");
      sink_.Word(std::size(value));
      for (const auto& item : value) Value(item, use);
    }
  }

  Sink& sink_;
  FieldUse use_;
};

template <class T, class Sink>
void WalkFields(const T& value, Sink& sink) {
  T::Fields(value, Walk<Sink>(sink, FieldUse::kMeaning));
}

// The digest of the fields of the game's meaning, or of all of them.
class DigestSink {
 public:
  explicit DigestSink(bool all) : all_(all) {}
  bool Enter(const char*, FieldUse use) { return all_ || use == FieldUse::kMeaning; }
  void Leave() {}
  void Word(uint64_t w) { d_.Word(w); }
  void Bytes(const void* data, size_t n) { d_.Bytes(data, n); }
  void Pixels(const PixelBlocks& pixels) { d_.Pixels(pixels); }
  uint64_t value() const { return d_.value(); }

 private:
  bool all_;
  Digest d_;
};

// Every field's value, one digest a word or run of bytes, under its path.
class TraceSink {
 public:
  bool Enter(const char* name, FieldUse) {
    path_.push_back(name);
    return true;
  }
  void Leave() { path_.pop_back(); }
  void Word(uint64_t w) {
    Digest d;
    d.Word(w);
    Add(d.value());
  }
  void Bytes(const void* data, size_t n) {
    Digest d;
    d.Bytes(data, n);
    Add(d.value());
  }
  void Pixels(const PixelBlocks& pixels) {
    Digest d;
    d.Pixels(pixels);
    Add(d.value());
  }
  struct Item {
    std::string path;
    uint64_t digest;
  };
  const std::vector<Item>& items() const { return items_; }

 private:
  void Add(uint64_t digest) {
    std::string path;
    for (const char* part : path_) path += (path.empty() ? "" : ".") + std::string(part);
    items_.push_back({std::move(path), digest});
  }
  std::vector<const char*> path_;
  std::vector<Item> items_;
};

}  // namespace

uint64_t MachineDigest(const MachineData& machine, const GameState& game) {
  DigestSink sink(false);
  WalkFields(machine, sink);
  WalkFields(game, sink);
  return sink.value();
}

uint64_t SnapshotDigest(const Snapshot& snapshot) {
  DigestSink sink(true);
  WalkFields(snapshot, sink);
  return sink.value();
}

std::string FirstDifference(const Snapshot& a, const Snapshot& b) {
  TraceSink ta, tb;
  WalkFields(a, ta);
  WalkFields(b, tb);
  const auto& ia = ta.items();
  const auto& ib = tb.items();
  for (size_t i = 0; i < ia.size() && i < ib.size(); ++i) {
    // A sequence of another length shows in its length's item, first.
    if (ia[i].digest != ib[i].digest) return ia[i].path;
  }
  return "";
}

uint64_t MachineDigestV2(const MachineData& machine, const GameState& game) {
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
