/*
 * Checks key scripts in two stages: parsing text into items, and feeding those items to a running
 * machine. The parse tests look at the items, the error messages and the memory used, without any
 * machine. The pacing tests give a script to a HeadlessMachine and read keys as a game would,
 * since it is the reads that draw the script forward. Order matters there: each read changes what
 * the next one finds.
 */
#include "platform/keyscript.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "tests/support/headless_machine.h"

namespace vx {
namespace {

using Kind = ScriptItem::Kind;

// The newline yields no item, while both burst marks count as items, which makes 14. A capital is
// stored as its small letter with shift set.
TEST(KeyScriptParse, KeysNamesAndControls) {
  KeyScript items =
      ParseKeyScript("aA.<enter><kp.><lt><space>\n<burst>xy</burst><wait 250><shot a.png>z").Take();
  ASSERT_EQ(items.size(), 14u);
  EXPECT_EQ(items[0].ch, 'a');
  EXPECT_FALSE(items[0].shift);
  EXPECT_EQ(items[1].ch, 'a');
  EXPECT_TRUE(items[1].shift);
  EXPECT_EQ(items[2].ch, '.');
  EXPECT_EQ(items[3].key, PcKey::kEnter);
  EXPECT_EQ(items[4].key, PcKey::kKpDot);
  EXPECT_EQ(items[5].ch, '<');
  EXPECT_EQ(items[6].ch, ' ');
  EXPECT_EQ(items[7].kind, Kind::kBurstBegin);
  EXPECT_EQ(items[10].kind, Kind::kBurstEnd);
  EXPECT_EQ(items[11].kind, Kind::kWait);
  EXPECT_EQ(items[11].waitMs, 250);
  EXPECT_EQ(items[12].kind, Kind::kShot);
  EXPECT_EQ(items[12].path, "a.png");
  EXPECT_EQ(items[13].key, PcKey::kChar);
  EXPECT_EQ(items[13].ch, 'z');
}

// 86400000 is the longest wait accepted; one millisecond more is an error in the next test. A path
// may hold a blank.
TEST(KeyScriptParse, ExtremesSurviveTheCompactForm) {
  KeyScript items = ParseKeyScript("<wait 86400000><shot a b.png><shot c>~<f10>").Take();
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].waitMs, 86400000);
  EXPECT_EQ(items[1].path, "a b.png");
  EXPECT_EQ(items[2].path, "c");
  EXPECT_EQ(items[3].ch, '~');
  EXPECT_EQ(items[4].key, PcKey::kF10);
}

// Positions count from 1: in "ab<foo>" the bracket has index 2 and is reported at 3. The script
// with a NUL needs its explicit length of 10, or the string would end at the NUL.
TEST(KeyScriptParse, ErrorsAreOneLineNamingTheirPosition) {
  struct Case {
    std::string script;
    const char* message;
  } cases[] = {
      {"ab<foo>", "unknown key name <foo> at position 3"},
      {"<wait x>", "malformed <wait MS>"},
      {"<wait -5>", "malformed <wait MS>"},
      {"<wait >", "malformed <wait MS>"},
      {"<wait 86400001>", "malformed <wait MS>"},
      {"x<enter", "without its \">\""},
      {"<burst>a", "<burst> without </burst>"},
      {"a</burst>", "</burst> without <burst> at position 2"},
      {"<burst><wait 5></burst>", "<wait> inside a burst"},
      {"a\tb", "not printable ASCII at position 2"},
      {"<sh\not x>", "not printable ASCII at position 4"},
      {std::string("<shot a\0b>", 10), "not printable ASCII at position 8"},
      {std::string(kMaxKeyScriptBytes + 1, 'a'), "longer than 16 MiB"},
  };
  for (const Case& c : cases) {
    Parsed<KeyScript> parsed = ParseKeyScript(c.script);
    ASSERT_FALSE(parsed) << c.script;
    EXPECT_NE(parsed.Error().find(c.message), std::string::npos) << parsed.Error();
    EXPECT_EQ(parsed.Error().find('\n'), std::string::npos) << parsed.Error();
  }
}

// A script costs a small multiple of its text, whatever it holds.
TEST(KeyScriptParse, MemoryIsBoundedByTheText) {
  const size_t n = 1 << 20;
  for (const char* unit : {"a", "<enter>", "<shot x.png>", "<wait 1>"}) {
    std::string text;
    while (text.size() < n) text += unit;
    KeyScript script = ParseKeyScript(text).Take();
    // With "a" every byte of text is an item, so this allows at most five bytes for each.
    EXPECT_LE(script.Bytes(), 5 * text.size()) << unit;
  }
  // A script of exactly the limit is accepted; the error test covers one byte more.
  EXPECT_EQ(ParseKeyScript(std::string(kMaxKeyScriptBytes, 'a')).Take().size(), kMaxKeyScriptBytes);
}

// Reading "c" brings the whole burst into the buffer, leaving "d" and "e" there for the flush to
// discard. The script does not type them again but goes on with "f".
TEST(KeyScriptPacing, OneKeyPerLookAndBurstsTogether) {
  HeadlessMachine m("ab<burst>cde</burst>f");
  EXPECT_EQ(m.rt.ReadKey(), "a");
  EXPECT_EQ(m.rt.keys().Size(), 0);  // "b" is not typed before the game looks again
  EXPECT_EQ(m.rt.ReadKey(), "b");
  EXPECT_EQ(m.rt.ReadKey(), "c");
  EXPECT_EQ(m.rt.keys().Size(), 2);  // the burst waits in the buffer together
  m.rt.ClearKeyBuffer();             // and a flush loses it
  EXPECT_EQ(m.rt.ReadKey(), "f");
  EXPECT_THROW(m.rt.ReadKey(), ProgramExit);  // used up: the run ends at the next look
}

// 100 ms is a tenth of a second, hence a tenth of the sample rate on the queue's clock. Equality
// also rules out any extra delay.
TEST(KeyScriptPacing, WaitDelaysTheNextKeyByGameTime) {
  HeadlessMachine m("<wait 100>x");
  EXPECT_EQ(m.NextKey(), "x");
  EXPECT_EQ(m.rt.queue().Now(), HeadlessHost::kSampleRate / 10);
}

}  // namespace
}  // namespace vx
