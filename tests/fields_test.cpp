#include "platform/fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "hosts/common/snapshot.h"
#include "hosts/headless/headless.h"

namespace vx {
namespace {

template <class T>
inline constexpr bool kOptional = false;
template <class T>
inline constexpr bool kOptional<std::optional<T>> = true;

template <class T>
struct ElementOf {
  using type = void;
};
template <class T, size_t N>
struct ElementOf<std::array<T, N>> {
  using type = T;
};
template <class T>
struct ElementOf<std::vector<T>> {
  using type = T;
};
template <class T>
struct ElementOf<std::deque<T>> {
  using type = T;
};
template <class T>
struct ElementOf<std::optional<T>> {
  using type = T;
};

// How many members an aggregate has: the most initialisers it takes, each
// an Any (which becomes any member whole). Not the first count that fails:
// with fewer, the members left get {}, which a member with an explicit
// default constructor refuses.
struct Any {
  template <class T>
  operator T&() const&&;
};
template <class T, size_t... I>
constexpr auto Takes(std::index_sequence<I...>) -> decltype(T{(void(I), Any{})...}, true) {
  return true;
}
template <class T>
constexpr bool Takes(...) {
  return false;
}
template <class T, size_t N = 64>
constexpr size_t Members() {
  if constexpr (N == 0 || Takes<T>(std::make_index_sequence<N>())) {
    return N;
  } else {
    return Members<T, N - 1>();
  }
}

// What of `object` its list leaves out, as lines, for it and the structs its
// fields hold (a sequence's on its first item, or a default one). Every
// listed field must be one of its own, once. Then all of its members are
// listed where the compiler can tell them: an aggregate's count (the
// initialisers it takes), a trivially copyable struct's bytes (all but
// those __builtin_clear_padding clears, so a field hidden in padding, which
// leaves the struct's size as it was, shows too). Of any other struct (a
// class of private members that holds text or a sequence: the computer's
// seats and fighter) the listed fields, laid out in their order, must make
// up the struct's bytes with no gap but the padding their alignment asks
// for: a field left out shows, unless it fits in such padding.
template <class T>
void Unlisted(const T& object, const std::string& name, std::string& out) {
  std::vector<bool> listed(sizeof(T));
  struct Span {
    size_t at, size, align;
  };
  std::vector<Span> spans;
  size_t fields = 0;
  const auto* base = reinterpret_cast<const unsigned char*>(&object);
  T::Fields(object, [&](const char* field, const auto& value, FieldUse = FieldUse::kMeaning) {
    using F = std::remove_cvref_t<decltype(value)>;
    const auto* at = reinterpret_cast<const unsigned char*>(&value);
    ++fields;
    if (at < base || at + sizeof(F) > base + sizeof(T)) {
      out += name + "." + field + " is not a field of it\n";
      return;
    }
    spans.push_back({static_cast<size_t>(at - base), sizeof(F), alignof(F)});
    for (size_t i = 0; i < sizeof(F); ++i) {
      if (listed[static_cast<size_t>(at - base) + i])
        out += name + "." + field + " is listed twice\n";
      listed[static_cast<size_t>(at - base) + i] = true;
    }
    if constexpr (kListsFields<F>) Unlisted(value, name + "." + field, out);
    // A sequence's items: its first, or a default one.
    using E = typename ElementOf<F>::type;
    if constexpr (kListsFields<E>) {
      if constexpr (kOptional<F>) {
        if (value) Unlisted(*value, name + "." + field, out);
      } else if (!std::empty(value)) {
        Unlisted(*std::begin(value), name + "." + field + "[]", out);
      } else if constexpr (std::is_default_constructible_v<E>) {
        Unlisted(E{}, name + "." + field + "[]", out);
      } else {
        out += name + "." + field + ": no item to check\n";
      }
    }
  });
  if constexpr (std::is_aggregate_v<T>) {
    if (Members<T>() != fields)
      out += name + ": " + std::to_string(Members<T>()) + " members, " + std::to_string(fields) +
             " listed\n";
  }
  auto unlisted = [&](size_t from, size_t to) {
    out += name + ": bytes " + std::to_string(from) + "-" + std::to_string(to - 1) + " unlisted\n";
  };
  if constexpr (std::is_trivially_copyable_v<T>) {
    alignas(T) unsigned char bits[sizeof(T)];
    std::memset(bits, 0xFF, sizeof bits);
    __builtin_clear_padding(reinterpret_cast<T*>(bits));
    for (size_t i = 0; i < sizeof(T); ++i) {
      if (bits[i] == 0 || listed[i]) continue;
      size_t end = i + 1;
      while (end < sizeof(T) && bits[end] != 0 && !listed[end]) ++end;
      unlisted(i, end);
      i = end;
    }
  } else {
    std::sort(spans.begin(), spans.end(), [](Span a, Span b) { return a.at < b.at; });
    auto alignUp = [](size_t n, size_t a) { return (n + a - 1) / a * a; };
    size_t end = 0;
    for (const Span& f : spans) {
      if (alignUp(end, f.align) != f.at) unlisted(end, f.at);
      end = f.at + f.size;
    }
    if (alignUp(end, alignof(T)) != sizeof(T)) unlisted(end, sizeof(T));
  }
}

template <class T>
std::string Unlisted(const T& object) {
  std::string out;
  Unlisted(object, "", out);
  return out;
}

TEST(Fields, EveryByteOfTheSnapshotIsPaddingOrAListedField) {
  // The snapshot holds every struct of the run's state: the machine's, the
  // game's, the typists' places, the computer's seats; taken in a fight of
  // the demo, where the seats' sequences hold items to check.
  Options demo = HeadlessOptions("", "/skip");
  demo.cpu.left = demo.cpu.right = true;
  demo.cpu.seed = 3;
  demo.cpu.matches = 1;
  HeadlessRun run(demo);
  run.session().cpu().KeepLog(true);
  Snapshot snapshot;
  int fightLooks = 0;
  run.session().onPlace = [&](Session& s, bool) {
    if (s.game().state.place.site == Site::kFight && ++fightLooks == 400) s.Capture(snapshot);
  };
  ASSERT_EQ(run.Run(), 0);
  ASSERT_TRUE(snapshot.cpu && !snapshot.cpu->log().empty());
  EXPECT_EQ(Unlisted(snapshot), "");
}

// A field left out of a list shows, also where it sits in padding and the
// struct's size says nothing.
struct Planted {
  int32_t listed = 0;
  bool left = false;  // in the padding before `wide`
  int64_t wide = 0;
  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("listed", self.listed);
    v("wide", self.wide);
  }
};
struct PlantedInside {
  std::vector<Planted> items;
  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("items", self.items);
  }
};
static_assert(sizeof(Planted) == 16, "the planted field fills padding");

// ... and where the struct holds text.
struct PlantedWithText {
  std::string text;
  bool left = false;
  int64_t wide = 0;
  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("text", self.text);
    v("wide", self.wide);
  }
};

// ... and in a class of private members that holds text, after the others.
class PlantedClass {
 public:
  template <class S, class V>
  static void Fields(S& self, V&& v) {
    v("text_", self.text_);
    v("wide_", self.wide_);
  }

 private:
  std::string text_;
  int64_t wide_ = 0;
  bool left_ = false;
};

TEST(Fields, AFieldLeftOutOfAListIsFound) {
  EXPECT_EQ(Unlisted(Planted{}), ": 3 members, 2 listed\n: bytes 4-4 unlisted\n");
  EXPECT_EQ(Unlisted(PlantedInside{}),
            ".items[]: 3 members, 2 listed\n.items[]: bytes 4-4 unlisted\n");
  EXPECT_EQ(Unlisted(PlantedWithText{}), ": 3 members, 2 listed\n: bytes 32-39 unlisted\n");
  EXPECT_EQ(Unlisted(PlantedClass{}), ": bytes 40-47 unlisted\n");
}

TEST(Fields, TheFirstDifferenceIsNamedByItsPath) {
  const Snapshot a;
  Snapshot b = a;
  EXPECT_EQ(FirstDifference(a, b), "");
  EXPECT_EQ(SnapshotDigest(a), SnapshotDigest(b));
  b.machine.runtime.keys_.Push("x");
  b.game.leftX = 3;
  EXPECT_EQ(FirstDifference(a, b), "machine.runtime.keys_.ring_");
  EXPECT_NE(SnapshotDigest(a), SnapshotDigest(b));
  b = a;
  b.machine.screen.revision_ = 7;  // a count: not in the game's digest
  EXPECT_EQ(FirstDifference(a, b), "machine.screen.revision_");
  EXPECT_NE(SnapshotDigest(a), SnapshotDigest(b));
  EXPECT_EQ(MachineDigest(a.machine, a.game), MachineDigest(b.machine, b.game));
  b = a;
  b.replay.ahead.emplace_back();
  EXPECT_EQ(FirstDifference(a, b), "replay.ahead");
}

}  // namespace
}  // namespace vx
