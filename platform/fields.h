// The machine's fields, listed once. Every struct of a run's state (the
// runtime's, the screen's, the queue's, the game's, the snapshot's) has
//
//   template <class S, class V> static void Fields(S& self, V&& v) {
//     v("name", self.name);                   // one line a field
//     v("count_", self.count_, FieldUse::kCache);
//   }
//
// and everything that goes over the fields comes from that list: the digest
// of recordings and online play, the digest of a whole snapshot and the
// field-by-field comparison that names what differs (hosts/common/
// snapshot.h, which --sync-test uses), and the test that a field added to a
// struct is listed (tests/fields_test.cpp: an aggregate's members counted,
// the bytes of a struct that are not padding covered by listed fields).
// `S` is the struct or the const struct, so one list serves reading and
// writing; copying stays the structs' own.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

namespace vx {

// What a field is to the digest.
enum class FieldUse : uint8_t {
  kMeaning,  // what the game is: in the digest
  kCache,    // worked out from the rest, or a count for pacing and figures
  kHeard,    // what the host rendered (the speaker's filters: a muted window renders none)
};

namespace fields_detail {
struct Probe {
  template <class T>
  void operator()(const char*, T&, FieldUse = FieldUse::kMeaning) {}
};
}  // namespace fields_detail

// Whether T lists its fields.
template <class T, class = void>
inline constexpr bool kListsFields = false;
template <class T>
inline constexpr bool
    kListsFields<T, std::void_t<decltype(std::remove_const_t<T>::Fields(
                        std::declval<T&>(), std::declval<fields_detail::Probe&>()))>> = true;

}  // namespace vx
