#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vx {
namespace {

std::string Ext(char scan) {
  return std::string{'\0', scan};
}

constexpr uint8_t kNum = shift::kNumLock, kCaps = shift::kCapsLock, kLShift = shift::kLeftShift,
                  kRShift = shift::kRightShift;
constexpr uint8_t kEveryLock[] = {0, kNum, kCaps, kNum | kCaps};

struct KeystrokeCase {
  const char* name;
  PcKey key;
  char ch;
  uint8_t state;
  std::string expected;
};

std::ostream& operator<<(std::ostream& os, const KeystrokeCase& c) {
  return os << c.name;
}

class KeystrokeTable : public ::testing::TestWithParam<KeystrokeCase> {};

TEST_P(KeystrokeTable, GivesTheBiosKeystroke) {
  const KeystrokeCase& c = GetParam();
  EXPECT_EQ(Keystroke(c.key, c.ch, c.state), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keystroke, KeystrokeTable,
    ::testing::Values(
        // Letters: Shift (either) XOR Caps Lock; other bits change nothing.
        KeystrokeCase{"a", PcKey::kChar, 'a', 0, "a"},
        KeystrokeCase{"ShiftA", PcKey::kChar, 'a', kLShift, "A"},
        KeystrokeCase{"RightShiftA", PcKey::kChar, 'a', kRShift, "A"},
        KeystrokeCase{"CapsA", PcKey::kChar, 'a', kCaps, "A"},
        KeystrokeCase{"CapsShiftA", PcKey::kChar, 'a', kCaps | kLShift, "a"},
        KeystrokeCase{"UpperInputFollowsState", PcKey::kChar, 'Z', kNum, "z"},
        KeystrokeCase{"NumLockLeavesLetters", PcKey::kChar, 'x', kNum | shift::kInsert, "x"},
        // Non-letters come as the layout gave them, shifted already.
        KeystrokeCase{"ShiftedPunctuation", PcKey::kChar, '!', kLShift, "!"}),
    [](const ::testing::TestParamInfo<KeystrokeCase>& info) { return info.param.name; });

// Characters that are not letters, the control keys, the keypad's operators
// and the keys that type nothing: Num Lock and Caps Lock change none of them.
TEST(Keystroke, LocksLeaveOtherKeysAlone) {
  const struct {
    PcKey key;
    char ch;
    std::string expected;
  } keys[] = {
      {PcKey::kChar, '1', "1"},   {PcKey::kChar, '.', "."},     {PcKey::kChar, '\x82', "\x82"},
      {PcKey::kChar, 0, ""},      {PcKey::kEsc, 0, "\x1b"},     {PcKey::kEnter, 0, "\r"},
      {PcKey::kKpEnter, 0, "\r"}, {PcKey::kBackspace, 0, "\b"}, {PcKey::kTab, 0, "\t"},
      {PcKey::kKpPlus, 0, "+"},   {PcKey::kKpMinus, 0, "-"},    {PcKey::kKpStar, 0, "*"},
      {PcKey::kKpSlash, 0, "/"},  {PcKey::kNumLock, 0, ""},     {PcKey::kCapsLock, 0, ""},
      {PcKey::kNone, 'a', ""},
  };
  for (const auto& k : keys)
    for (uint8_t locks : kEveryLock)
      EXPECT_EQ(Keystroke(k.key, k.ch, locks), k.expected)
          << "key " << int(k.key) << ", shift state " << int{locks};
}

// Extended keys: NUL and the scan-code character, whatever the locks.
TEST(Keystroke, ExtendedKeysGiveTheirScanCodeUnderEveryLock) {
  const std::pair<PcKey, char> keys[] = {
      {PcKey::kUp, 'H'},   {PcKey::kDown, 'P'}, {PcKey::kLeft, 'K'}, {PcKey::kRight, 'M'},
      {PcKey::kHome, 'G'}, {PcKey::kEnd, 'O'},  {PcKey::kPgUp, 'I'}, {PcKey::kPgDn, 'Q'},
      {PcKey::kIns, 'R'},  {PcKey::kDel, 'S'},  {PcKey::kF1, ';'},   {PcKey::kF2, '<'},
      {PcKey::kF3, '='},   {PcKey::kF4, '>'},   {PcKey::kF5, '?'},   {PcKey::kF6, '@'},
      {PcKey::kF7, 'A'},   {PcKey::kF8, 'B'},   {PcKey::kF9, 'C'},   {PcKey::kF10, 'D'},
  };
  for (auto [key, scan] : keys)
    for (uint8_t locks : kEveryLock)
      EXPECT_EQ(Keystroke(key, 0, locks), Ext(scan))
          << "scan " << scan << ", shift state " << int{locks};
}

// The keypad: its digit (and dot) with Num Lock on, the cursor or editing key
// it doubles as with Num Lock off, and Shift turns that around as on a PC.
TEST(Keystroke, KeypadFollowsNumLockAndShift) {
  struct KeypadKey {
    PcKey key;
    char digit;
    std::string cursor;  // keypad 5 doubles as nothing
  } keys[] = {
      {PcKey::kKp7, '7', Ext('G')}, {PcKey::kKp8, '8', Ext('H')},   {PcKey::kKp9, '9', Ext('I')},
      {PcKey::kKp4, '4', Ext('K')}, {PcKey::kKp5, '5', ""},         {PcKey::kKp6, '6', Ext('M')},
      {PcKey::kKp1, '1', Ext('O')}, {PcKey::kKp2, '2', Ext('P')},   {PcKey::kKp3, '3', Ext('Q')},
      {PcKey::kKp0, '0', Ext('R')}, {PcKey::kKpDot, '.', Ext('S')},
  };
  const struct {
    uint8_t state;
    bool digits;
  } states[] = {
      {kNum, true}, {kNum | kCaps, true}, {kNum | kLShift, false}, {kNum | kRShift, false},
      {0, false},   {kCaps, false},       {kLShift, true},         {kRShift | kCaps, true},
  };
  for (const KeypadKey& k : keys)
    for (auto [state, digits] : states)
      EXPECT_EQ(Keystroke(k.key, 0, state), digits ? std::string(1, k.digit) : k.cursor)
          << "keypad " << k.digit << ", shift state " << int{state};
}

TEST(KeyBuffer, HoldsFifteenAndDropsTheSixteenth) {
  KeyBuffer buffer;
  for (int i = 0; i < KeyBuffer::kCapacity; ++i)
    EXPECT_TRUE(buffer.Push(std::string(1, static_cast<char>('a' + i))));
  EXPECT_EQ(buffer.Size(), 15);
  EXPECT_FALSE(buffer.Push("z"));
  EXPECT_EQ(buffer.Size(), 15);
  for (int i = 0; i < KeyBuffer::kCapacity; ++i)
    EXPECT_EQ(buffer.Pop(), std::string(1, static_cast<char>('a' + i)));
  EXPECT_EQ(buffer.Pop(), "");
}

TEST(KeyBuffer, KeepsOrderAcrossTheRingsWrap) {
  KeyBuffer buffer;
  // Walk head and tail round the ring several times with extended keys in it.
  for (int round = 0; round < 40; ++round) {
    ASSERT_TRUE(buffer.Push(Ext('H')));
    ASSERT_TRUE(buffer.Push(std::to_string(round)));
    EXPECT_EQ(buffer.Pop(), Ext('H'));
    EXPECT_EQ(buffer.Pop(), std::to_string(round));
    EXPECT_EQ(buffer.Size(), 0);
  }
  // Full again after the wrap: still 15 and not one more.
  int pushed = 0;
  while (buffer.Push("k")) ++pushed;
  EXPECT_EQ(pushed, 15);
}

TEST(KeyBuffer, ClearDiscardsOnlyWhatWaitsNow) {
  KeyBuffer buffer;
  buffer.Push("x");
  buffer.Push("4");
  buffer.Clear();
  EXPECT_EQ(buffer.Size(), 0);
  EXPECT_EQ(buffer.Pop(), "");
  buffer.Push("6");
  EXPECT_EQ(buffer.Pop(), "6");
  // A full buffer cleared takes 15 new keystrokes again.
  for (int i = 0; i < 15; ++i) buffer.Push("a");
  buffer.Clear();
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(buffer.Push("b"));
}

// Collects what a Typematic emits up to each moment.
struct Repeats {
  Typematic typematic;
  std::vector<std::string> out;
  explicit Repeats(double delay = 500, double rate = 10) : typematic(delay, rate) {}
  void To(double nowMs) {
    typematic.Poll(nowMs, [&](const std::string& k) { out.push_back(k); });
  }
};

TEST(Typematic, FirstRepeatAfterTheDelayThenAtTheRate) {
  Repeats r(500, 10);  // 100 ms apart
  r.typematic.Press(1, "d", 1000);
  r.To(1499.9);
  EXPECT_TRUE(r.out.empty());
  r.To(1500);
  EXPECT_EQ(r.out.size(), 1u);
  r.To(1599);
  EXPECT_EQ(r.out.size(), 1u);
  r.To(1600);
  EXPECT_EQ(r.out.size(), 2u);
  // A late poll catches up with every repeat that fell due.
  r.To(2000);
  EXPECT_EQ(r.out, std::vector<std::string>(6, "d"));
  EXPECT_DOUBLE_EQ(*r.typematic.NextDue(), 2100);
}

TEST(Typematic, DefaultsAreAPcKeyboards) {
  Repeats r;
  r.typematic = Typematic();
  r.typematic.Press(7, "a", 0);
  r.To(499);
  EXPECT_TRUE(r.out.empty());
  r.To(500 + 1000.0 / 10.9 * 10 + 1);  // the first repeat and ten more
  EXPECT_EQ(r.out.size(), 11u);
}

TEST(Typematic, OnlyTheKeyPressedLastRepeats) {
  Repeats r(500, 10);
  r.typematic.Press(1, "a", 0);
  r.To(700);  // "a" repeats at 500, 600, 700
  r.typematic.Press(2, "x", 700);
  r.To(1100);  // "a" is still down but stopped; "x" waits its own delay
  EXPECT_EQ(r.out, (std::vector<std::string>{"a", "a", "a"}));
  r.To(1200);
  EXPECT_EQ(r.out.back(), "x");
  // Letting go of the earlier key leaves the later one repeating.
  r.typematic.Release(1);
  r.To(1300);
  EXPECT_EQ(r.out, (std::vector<std::string>{"a", "a", "a", "x", "x"}));
  // Letting go of the repeating key ends it, and the earlier one does not resume.
  r.typematic.Release(2);
  r.To(5000);
  EXPECT_EQ(r.out.size(), 5u);
  EXPECT_FALSE(r.typematic.NextDue());
}

TEST(Typematic, PressingTheSameKeyAgainRestartsTheDelay) {
  Repeats r(500, 10);
  r.typematic.Press(1, "a", 0);
  r.To(450);
  r.typematic.Press(1, "a", 450);
  r.To(900);
  EXPECT_TRUE(r.out.empty());
  r.To(950);
  EXPECT_EQ(r.out.size(), 1u);
}

TEST(Typematic, ReleaseAllStopsTheRepeat) {
  Repeats r(250, 30);
  r.typematic.Press(3, Ext('H'), 0);
  r.To(300);
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out[0], Ext('H'));
  size_t before = r.out.size();
  r.typematic.ReleaseAll();
  r.To(10000);
  EXPECT_EQ(r.out.size(), before);
}

TEST(Cp437Text, KeepsWhatThePcFontCanShow) {
  struct Case {
    const char* utf8;
    std::string expected;
  } cases[] = {
      {"Fighter 1", "Fighter 1"},
      {"Jos\xC3\xA9", "Jos\x82"},                    // é
      {"\xC3\x87\xC3\xBF\xC3\x9F", "\x80\x98\xE1"},  // Ç ÿ ß
      {"\xE2\x96\x88\xC2\xA0", "\xDB\xFF"},          // full block, no-break space
      {"\xE2\x82\xAC"
       "5",
       "5"},                       // the euro sign has no glyph
      {"\xF0\x9F\x98\x80!", "!"},  // nor has an emoji
      {"a\tb\x7F", "ab"},          // control characters are not text
      {"\xC3", ""},                // a cut-off sequence
      {"\xA9x\xC3(", "x("},        // stray and broken bytes
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCp437(c.utf8), c.expected) << c.utf8;
}

}  // namespace
}  // namespace vx
