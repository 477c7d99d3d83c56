#include "platform/fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "hosts/common/snapshot.h"

namespace vx {
namespace {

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
// fields hold (those of a sequence or an optional checked on a default
// item). Every listed field must be one of its own, once. Then all of its
// members are listed where the compiler can tell them: an aggregate's count
// (the initialisers it takes), a trivially copyable struct's bytes (those
// __builtin_clear_padding leaves, so a field hidden in padding, which
// leaves the struct's size as it was, shows too); any other struct's
// listed fields must cover all of its bytes.
template <class T>
void Unlisted(const T& object, const std::string& name, std::string& out) {
  std::vector<bool> listed(sizeof(T));
  size_t fields = 0;
  const auto* base = reinterpret_cast<const unsigned char*>(&object);
  T::Fields(object, [&](const char* field, const auto& value, FieldUse = FieldUse::kMeaning) {
    using F = std::decay_t<decltype(value)>;
    const auto* at = reinterpret_cast<const unsigned char*>(&value);
    ++fields;
    if (at < base || at + sizeof(F) > base + sizeof(T)) {
      out += name + "." + field + " is not a field of it\n";
      return;
    }
    for (size_t i = 0; i < sizeof(F); ++i) {
      if (listed[static_cast<size_t>(at - base) + i])
        out += name + "." + field + " is listed twice\n";
      listed[static_cast<size_t>(at - base) + i] = true;
    }
    if constexpr (kListsFields<F>) Unlisted(value, name + "." + field, out);
    using E = typename ElementOf<F>::type;
    if constexpr (kListsFields<E>) Unlisted(E{}, name + "." + field + "[]", out);
  });
  if constexpr (std::is_aggregate_v<T>) {
    if (Members<T>() != fields)
      out += name + ": " + std::to_string(Members<T>()) + " members, " + std::to_string(fields) +
             " listed\n";
  }
  alignas(T) unsigned char bits[sizeof(T)];
  std::memset(bits, 0xFF, sizeof bits);
  if constexpr (std::is_trivially_copyable_v<T>)
    __builtin_clear_padding(reinterpret_cast<T*>(bits));
  for (size_t i = 0; i < sizeof(T); ++i) {
    if (bits[i] == 0 || listed[i]) continue;
    size_t end = i;
    while (end + 1 < sizeof(T) && bits[end + 1] != 0 && !listed[end + 1]) ++end;
    if (std::is_trivially_copyable_v<T> || !std::is_aggregate_v<T>)
      out += name + ": bytes " + std::to_string(i) + "-" + std::to_string(end) + " unlisted\n";
    i = end;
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
  // game's, the typists' places.
  const Snapshot snapshot;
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

TEST(Fields, AFieldLeftOutOfAListIsFound) {
  EXPECT_EQ(Unlisted(Planted{}), ": 3 members, 2 listed\n: bytes 4-4 unlisted\n");
  EXPECT_EQ(Unlisted(PlantedInside{}),
            ".items[]: 3 members, 2 listed\n.items[]: bytes 4-4 unlisted\n");
  EXPECT_EQ(Unlisted(PlantedWithText{}), ": 3 members, 2 listed\n");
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
