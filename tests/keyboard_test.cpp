#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

std::string Ext(char scan) {
  return std::string{'\0', scan};
}

constexpr uint8_t kNum = shift::kNumLock, kCaps = shift::kCapsLock, kLShift = shift::kLeftShift,
                  kRShift = shift::kRightShift;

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
        // Non-letters come as the layout gave them, Caps Lock or not.
        KeystrokeCase{"CapsDigit", PcKey::kChar, '1', kCaps, "1"},
        KeystrokeCase{"ShiftedPunctuation", PcKey::kChar, '!', kLShift, "!"},
        KeystrokeCase{"Dot", PcKey::kChar, '.', 0, "."},
        KeystrokeCase{"CodePage437", PcKey::kChar, '\x82', kCaps, "\x82"},
        KeystrokeCase{"NoChar", PcKey::kChar, 0, 0, ""},
        // Control keys.
        KeystrokeCase{"Esc", PcKey::kEsc, 0, 0, "\x1b"},
        KeystrokeCase{"Enter", PcKey::kEnter, 0, 0, "\r"},
        KeystrokeCase{"KeypadEnter", PcKey::kKpEnter, 0, 0, "\r"},
        KeystrokeCase{"Backspace", PcKey::kBackspace, 0, 0, "\b"},
        KeystrokeCase{"Tab", PcKey::kTab, 0, 0, "\t"},
        // Extended keys: NUL and the scan-code character, whatever the locks.
        KeystrokeCase{"Up", PcKey::kUp, 0, kNum, Ext('H')},
        KeystrokeCase{"Down", PcKey::kDown, 0, 0, Ext('P')},
        KeystrokeCase{"Left", PcKey::kLeft, 0, 0, Ext('K')},
        KeystrokeCase{"Right", PcKey::kRight, 0, 0, Ext('M')},
        KeystrokeCase{"Home", PcKey::kHome, 0, 0, Ext('G')},
        KeystrokeCase{"End", PcKey::kEnd, 0, 0, Ext('O')},
        KeystrokeCase{"PgUp", PcKey::kPgUp, 0, 0, Ext('I')},
        KeystrokeCase{"PgDn", PcKey::kPgDn, 0, 0, Ext('Q')},
        KeystrokeCase{"Ins", PcKey::kIns, 0, 0, Ext('R')},
        KeystrokeCase{"Del", PcKey::kDel, 0, 0, Ext('S')},
        KeystrokeCase{"F1", PcKey::kF1, 0, 0, Ext(';')},
        KeystrokeCase{"F5", PcKey::kF5, 0, 0, Ext('?')},
        KeystrokeCase{"F10", PcKey::kF10, 0, 0, Ext('D')},
        // Keypad with Num Lock on: the digits and the dot the right player uses.
        KeystrokeCase{"Kp0On", PcKey::kKp0, 0, kNum, "0"},
        KeystrokeCase{"Kp4On", PcKey::kKp4, 0, kNum, "4"},
        KeystrokeCase{"Kp5On", PcKey::kKp5, 0, kNum, "5"},
        KeystrokeCase{"Kp6On", PcKey::kKp6, 0, kNum, "6"},
        KeystrokeCase{"Kp9On", PcKey::kKp9, 0, kNum | kCaps, "9"},
        KeystrokeCase{"KpDotOn", PcKey::kKpDot, 0, kNum, "."},
        // Keypad with Num Lock off: the cursor and editing keys it doubles as.
        KeystrokeCase{"Kp7Off", PcKey::kKp7, 0, 0, Ext('G')},
        KeystrokeCase{"Kp8Off", PcKey::kKp8, 0, 0, Ext('H')},
        KeystrokeCase{"Kp9Off", PcKey::kKp9, 0, 0, Ext('I')},
        KeystrokeCase{"Kp4Off", PcKey::kKp4, 0, 0, Ext('K')},
        KeystrokeCase{"Kp5Off", PcKey::kKp5, 0, 0, ""},
        KeystrokeCase{"Kp6Off", PcKey::kKp6, 0, 0, Ext('M')},
        KeystrokeCase{"Kp1Off", PcKey::kKp1, 0, 0, Ext('O')},
        KeystrokeCase{"Kp2Off", PcKey::kKp2, 0, 0, Ext('P')},
        KeystrokeCase{"Kp3Off", PcKey::kKp3, 0, 0, Ext('Q')},
        KeystrokeCase{"Kp0Off", PcKey::kKp0, 0, 0, Ext('R')},
        KeystrokeCase{"KpDotOff", PcKey::kKpDot, 0, 0, Ext('S')},
        // Shift turns the keypad around, as on a PC.
        KeystrokeCase{"ShiftKp4On", PcKey::kKp4, 0, kNum | kLShift, Ext('K')},
        KeystrokeCase{"ShiftKp4Off", PcKey::kKp4, 0, kRShift, "4"},
        // The operator keys give their characters either way.
        KeystrokeCase{"KpPlus", PcKey::kKpPlus, 0, 0, "+"},
        KeystrokeCase{"KpMinus", PcKey::kKpMinus, 0, kNum, "-"},
        KeystrokeCase{"KpStar", PcKey::kKpStar, 0, 0, "*"},
        KeystrokeCase{"KpSlash", PcKey::kKpSlash, 0, kNum, "/"},
        // Keys that type nothing.
        KeystrokeCase{"NumLockKey", PcKey::kNumLock, 0, kNum, ""},
        KeystrokeCase{"CapsLockKey", PcKey::kCapsLock, 0, 0, ""},
        KeystrokeCase{"NoKey", PcKey::kNone, 'a', 0, ""}),
    [](const ::testing::TestParamInfo<KeystrokeCase>& info) { return info.param.name; });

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
