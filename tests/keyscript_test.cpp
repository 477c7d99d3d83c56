#include "platform/keyscript.h"

#include <gtest/gtest.h>

#include "hosts/headless.h"
#include "platform/errors.h"

namespace vx {
namespace {

using Kind = ScriptItem::Kind;

TEST(KeyScriptParse, KeysNamesAndControls) {
  auto items =
      ParseKeyScript("aA.<enter><kp.><lt><space>\n<burst>xy</burst><wait 250><shot a.png>");
  ASSERT_EQ(items.size(), 13u);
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
}

TEST(KeyScriptParse, ErrorsNameTheirPosition) {
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"ab<foo>", "unknown key name <foo> at position 3"},
      {"<wait x>", "malformed <wait MS>"},
      {"<wait -5>", "malformed <wait MS>"},
      {"<wait >", "malformed <wait MS>"},
      {"x<enter", "without its \">\""},
      {"<burst>a", "<burst> without </burst>"},
      {"a</burst>", "</burst> without <burst> at position 2"},
      {"<burst><wait 5></burst>", "<wait> inside a burst"},
      {"a\tb", "not printable ASCII at position 2"},
  };
  for (const Case& c : cases) {
    try {
      ParseKeyScript(c.script);
      ADD_FAILURE() << "accepted " << c.script;
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.script << ": " << e.what();
    }
  }
}

// A runtime on the headless host with a script, for the pacing rules.
struct ScriptedMachine {
  explicit ScriptedMachine(const std::string& keys)
      : run(HeadlessOptions(keys)), rt(run.runtime()) {}
  std::string NextKey() {
    std::string k;
    while ((k = rt.ReadKey()).empty()) {
    }
    return k;
  }
  HeadlessRun run;
  Runtime& rt;
};

TEST(KeyScriptPacing, OneKeyPerLookAndBurstsTogether) {
  ScriptedMachine m("ab<burst>cde</burst>f");
  EXPECT_EQ(m.rt.ReadKey(), "a");
  EXPECT_EQ(m.rt.keys().Size(), 0);  // "b" is not typed before the game looks again
  EXPECT_EQ(m.rt.ReadKey(), "b");
  EXPECT_EQ(m.rt.ReadKey(), "c");
  EXPECT_EQ(m.rt.keys().Size(), 2);  // the burst waits in the buffer together
  m.rt.FlushKeyBuffer();             // and a flush loses it
  EXPECT_EQ(m.rt.ReadKey(), "f");
  EXPECT_THROW(m.rt.ReadKey(), ProgramExit);  // used up: the run ends at the next look
}

TEST(KeyScriptPacing, WaitDelaysTheNextKeyByGameTime) {
  ScriptedMachine m("<wait 100>x");
  EXPECT_EQ(m.NextKey(), "x");
  EXPECT_EQ(m.rt.queue().Now(), HeadlessHost::kSampleRate / 10);
}

}  // namespace
}  // namespace vx
