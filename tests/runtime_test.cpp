#include "platform/runtime.h"

#include <gtest/gtest.h>

#include "platform/colours.h"
#include "platform/errors.h"
#include "tests/support/headless_machine.h"
#include "tests/support/samples.h"

namespace vx {
namespace {

TEST(RuntimeRandom, FirstValuesOfTheGenerator) {
  HeadlessMachine m;
  double first = m.rt.Random();
  EXPECT_NEAR(first, 0.96862, 1e-5);
  EXPECT_EQ(1 + static_cast<int>(7 * first), 7);
  // state = state * 134775813 + 1 (mod 2^32) from 4294967295
  uint32_t s = 4294967295u;
  s = s * 134775813u + 1u;
  s = s * 134775813u + 1u;
  EXPECT_DOUBLE_EQ(m.rt.Random(), (s >> 1) / 2147483648.0);
}

TEST(RuntimeCommandTail, LeadingBlanksRemovedTrailingKept) {
  EXPECT_EQ(HeadlessMachine("", "  /SKIP").rt.CommandTail(), "/SKIP");
  EXPECT_EQ(HeadlessMachine("", "/skip ").rt.CommandTail(), "/skip ");
  EXPECT_EQ(HeadlessMachine("", "   ").rt.CommandTail(), "");
}

TEST(RuntimeReadLine, EchoesEditsAndEndsTheLine) {
  HeadlessMachine m("ab<bs>c<left><tab>d<enter>");
  EXPECT_EQ(m.rt.ReadLine("Name: "), "acd");
  EXPECT_EQ(m.rt.screen().RowText(1), "Name: acd");
  EXPECT_EQ(m.rt.screen().CursorRow(), 2);
  EXPECT_EQ(m.rt.screen().CursorColumn(), 1);
}

TEST(RuntimeReadLine, EscTakesBackTheWholeLineAlsoAcrossAWrap) {
  HeadlessMachine m(std::string(85, 'q') + "<esc>ok<enter>");
  EXPECT_EQ(m.rt.ReadLine("Name: "), "ok");
  EXPECT_EQ(m.rt.screen().RowText(1), "Name: ok");
  EXPECT_EQ(m.rt.screen().RowText(2), "");
}

TEST(RuntimeReadLine, TheCursorShowsAtTheInsertionPointOnlyWhileTheLineIsRead) {
  HeadlessMachine m("ab");  // the run ends at the look after "b", inside the line
  const Screen& s = m.rt.screen();
  EXPECT_THROW(m.rt.ReadLine("Name: "), ProgramExit);
  ASSERT_TRUE(s.LineCursor());
  // Column 9 (after "Name: ab"): two scan lines at the foot of the cell, in
  // the text's colour, on the display only.
  const uint8_t* shown = s.DisplayPixels(true);
  const int x = 8 * 8;
  for (int y = 0; y < 16; ++y) {
    const bool cursorLine = y == 13 || y == 14;
    EXPECT_EQ(shown[y * Screen::kWidth + x + 3], cursorLine ? 15 : 0) << "scan line " << y;
    EXPECT_EQ(s.At(x + 3, y), kBlack);
  }
  EXPECT_EQ(s.DisplayPixels(false), s.Pixels());  // the blink's dark phase

  HeadlessMachine done("ab<enter>");
  EXPECT_EQ(done.rt.ReadLine("Name: "), "ab");
  EXPECT_FALSE(done.rt.screen().LineCursor());
}

TEST(RuntimeReadLine, BackspaceAcrossAWrapAndTheLengthLimit) {
  std::string keys(300, 'x');
  HeadlessMachine m(keys + "<bs><enter>");
  std::string line = m.rt.ReadLine("");
  EXPECT_EQ(line.size(), 254u);  // 255 accepted, the rest ignored, one erased
  EXPECT_EQ(m.rt.screen().RowText(4), std::string(14, 'x'));

  HeadlessMachine w(std::string(81, 'y') + "<bs><bs><enter>");
  EXPECT_EQ(w.rt.ReadLine(""), std::string(79, 'y'));
  EXPECT_EQ(w.rt.screen().RowText(1), std::string(79, 'y'));
  EXPECT_EQ(w.rt.screen().RowText(2), "");
}

TEST(RuntimeTone, RangeIsChecked) {
  HeadlessMachine m;
  EXPECT_THROW(m.rt.Tone(36, 1), RuntimeError);
  EXPECT_THROW(m.rt.Tone(32768, 1), RuntimeError);
  EXPECT_NO_THROW(m.rt.Tone(37, 1));
  EXPECT_NO_THROW(m.rt.Tone(32767, 0.1));
}

TEST(RuntimeQueue, ThirtyThreeSilentTonesWaitForTheFirst) {
  HeadlessMachine m;
  for (int i = 0; i < 32; ++i) m.rt.Tone(32767, 0.1);
  EXPECT_EQ(m.rt.queue().Now(), 0);
  m.rt.Tone(32767, 0.1);
  // The first entry (3/32 tick) has played, and no more.
  EXPECT_EQ(m.rt.queue().Now(), Samples(3));
  EXPECT_EQ(m.rt.queue().Size(), 32);
}

TEST(RuntimeQueue, ForegroundWaitsBackgroundDoesNot) {
  HeadlessMachine m;
  m.rt.PlayMusic("MBD-1");
  EXPECT_EQ(m.rt.queue().Now(), 0);
  EXPECT_GT(m.rt.queue().Size(), 0);
  m.rt.PlayMusic("MF");  // no notes: only waits for the queue to drain
  EXPECT_EQ(m.rt.queue().Size(), 0);
  EXPECT_GT(m.rt.queue().Now(), 48000);  // a whole note at tempo 120 is 2 s
}

TEST(RuntimePolling, SecondEmptyReadLetsARefreshPass) {
  HeadlessMachine m("<wait 1000>x");
  EXPECT_EQ(m.rt.ReadKey(), "");
  EXPECT_EQ(m.rt.queue().Now(), 0);
  EXPECT_EQ(m.rt.ReadKey(), "");
  EXPECT_EQ(m.rt.queue().Now(), HeadlessHost::kRefreshSamples);
  // A sound call between two empty reads keeps the loop at the sound's pace.
  m.rt.Tone(32767, 0.1);
  EXPECT_EQ(m.rt.ReadKey(), "");
  EXPECT_EQ(m.rt.queue().Now(), HeadlessHost::kRefreshSamples);
}

TEST(RuntimeKeys, NumLockTogglesOnlyItsBit) {
  HeadlessMachine m;
  m.rt.SetShiftState(shift::kCapsLock | shift::kAlt);
  m.rt.TypeKey(PcKey::kNumLock);
  EXPECT_EQ(m.rt.ShiftState(), shift::kCapsLock | shift::kAlt | shift::kNumLock);
  m.rt.TypeKey(PcKey::kKp4);
  EXPECT_EQ(m.rt.keys().Pop(), "4");
  m.rt.TypeKey(PcKey::kNumLock);
  m.rt.TypeKey(PcKey::kKp4);
  EXPECT_EQ(m.rt.keys().Pop(), std::string("\0K", 2));
}

}  // namespace
}  // namespace vx
