#include "hosts/options.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

std::optional<Options> Parse(std::vector<std::string> args, std::string* error = nullptr) {
  std::string e, exitText;
  auto o = ParseOptions(args, e, exitText);
  if (error) *error = e;
  return o;
}

TEST(Options, CommandTailJoinsTheOtherWords) {
  EXPECT_EQ(Parse({"/skip", "--headless", "x"})->commandTail, "/skip x");
  EXPECT_EQ(Parse({" /SKIP"})->commandTail, " /SKIP");
  EXPECT_EQ(Parse({})->commandTail, "");
  EXPECT_TRUE(Parse({"--headless"})->headless);
}

TEST(Options, ValuesAreParsed) {
  auto o = Parse({"--scale", "3", "--volume", "40", "--repeat", "250,30", "--mute"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->scale, 3);
  EXPECT_EQ(o->volume, 40);
  EXPECT_DOUBLE_EQ(o->repeatDelayMs, 250);
  EXPECT_DOUBLE_EQ(o->repeatPerSecond, 30);
  EXPECT_TRUE(o->mute);
}

TEST(Options, UsageErrorsAreOneClearLine) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--scale"}, "--scale needs a value"},
      {{"--scale", "0"}, "--scale needs a whole number"},
      {{"--volume", "101"}, "--volume needs a whole number"},
      {{"--repeat", "500"}, "--repeat needs DELAY_MS,PER_SECOND"},
      {{"--keys", "<nope>"}, "unknown key name <nope> at position 1"},
      {{"--keys-file", "/nonexistent/script"}, "cannot read key script"},
      {{"--keys", "a", "--keys", "b"}, "only one of --keys"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(Parse(c.args, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(Options, HelpListsEveryOptionAndTheScriptSyntax) {
  std::string error, text;
  EXPECT_FALSE(ParseOptions({"--help"}, error, text));
  EXPECT_TRUE(error.empty());
  for (const char* word : {"--headless", "--keys", "--keys-file", "--screenshot", "--wav",
                           "--fullscreen", "--scale", "--mute", "--volume", "--repeat", "--version",
                           "<burst>", "<wait MS>", "<shot FILE.png>", "<kp0>"})
    EXPECT_NE(text.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace vx
