/*
 * Runs command lines through ParseOptions and checks the outcome: the settings of an accepted
 * line, or the one-line error of a refused one. The local Parse gives each test a Parsed<Options>,
 * which is false on a refusal and then holds the text in Error(). Longer lists of good and bad
 * input sit in tables that a loop walks. Tests that need files make a scratch directory, hand its
 * paths to the parser and remove it at the end; one also moves the process into it and has to move
 * back first.
 */
#include "hosts/common/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_files.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// The words start at the first argument, with no program name in front. Tests that dereference the
// result at once count on the line being accepted; those that expect a refusal look at the bool
// first.
Parsed<Options> Parse(std::vector<std::string> args) {
  return ParseOptions(args);
}

TEST(Options, CommandTailJoinsTheOtherWords) {
  // --headless is taken out and the two words left are joined by one space. Case and a leading
  // space inside a word are kept, as the next check shows.
  EXPECT_EQ(Parse({"/skip", "--headless", "x"})->commandTail, "/skip x");
  EXPECT_EQ(Parse({" /SKIP"})->commandTail, " /SKIP");
  EXPECT_EQ(Parse({})->commandTail, "");
  EXPECT_TRUE(Parse({"--headless"})->headless);
  // After "--" every word is the game's, a dash or not.
  EXPECT_EQ(Parse({"a=b", "--", "-v", "--headless", "--"})->commandTail, "a=b -v --headless --");
}

TEST(Options, ValuesAreParsed) {
  auto o = Parse({"--scale", "3", "--volume", "40", "--repeat", "250,30", "--mute"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->scale, 3);
  EXPECT_EQ(o->volume, 40);
  // The comma splits one value in two: 250 is the delay in milliseconds, 30 the repeats per
  // second.
  EXPECT_DOUBLE_EQ(o->repeatDelayMs, 250);
  EXPECT_DOUBLE_EQ(o->repeatPerSecond, 30);
  EXPECT_TRUE(o->mute);
}

TEST(Options, AValueMayFollowAnEqualsSign) {
  auto o = Parse({"--scale=3", "--volume=40", "--repeat=250,30", "--wav=a=b.wav", "--keys=x<enter>",
                  "--screenshot", "s.png"});
  ASSERT_TRUE(o) << o.Error();
  EXPECT_EQ(o->scale, 3);
  EXPECT_EQ(o->volume, 40);
  EXPECT_DOUBLE_EQ(o->repeatDelayMs, 250);
  EXPECT_EQ(o->wav, "a=b.wav");  // only the first "=" separates
  EXPECT_EQ(o->screenshot, "s.png");
  // x is one entry and <enter> another, so the script has 2, not the 8 characters typed.
  EXPECT_EQ(o->script.size(), 2u);
  // An empty value is a valid script without keys, whereas --scale= and --wav= are refused in the
  // table below.
  EXPECT_TRUE(Parse({"--keys="})->script.empty());
}

TEST(Options, UsageErrorsAreOneClearLine) {
  const std::string dir = testing::TempDir();
  struct Case {
    std::vector<std::string> args;
    // A fragment that Error() must contain, not the whole text, so a row can leave out the
    // system's own reason, as the one for /nonexistent/script does after its colon.
    std::string message;
  } cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--bogus=1"}, "unknown option --bogus"},
      // A mistyped option is not the game's command tail.
      {{"-v"}, "unknown option -v (see --help)"},
      {{"/skip", "-s", "3"}, "unknown option -s (see --help)"},
      {{"-"}, "unknown option - (see --help)"},
      {{"-headless"}, "unknown option -headless (see --help)"},
      {{"--scale"}, "--scale needs a value"},
      {{"--scale", "0"}, "--scale needs a whole number"},
      {{"--scale="}, "--scale needs a whole number"},
      {{"--volume", "101"}, "--volume needs a whole number"},
      {{"--repeat", "500"}, "--repeat needs DELAY_MS,PER_SECOND"},
      {{"--headless=yes"}, "--headless takes no value"},
      {{"--help=1"}, "--help takes no value"},
      {{"--keys", "<nope>"}, "unknown key name <nope> at position 1"},
      {{"--keys-file", "/nonexistent/script"}, "cannot read key script /nonexistent/script: "},
      {{"--keys-file", dir}, "cannot read key script " + dir + ": Is a directory"},
      {{"--keys-file", ""}, "cannot read a key script without a file name"},
      {{"--keys-file", "/dev/zero"}, "key script /dev/zero is larger than 16 MiB"},
      {{"--keys", "a", "--keys", "b"}, "only one of --keys"},
      {{"--keys", "a", "--keys-file=b"}, "only one of --keys"},
      {{"--wav", ""}, "--wav needs a file name"},
      {{"--wav="}, "--wav needs a file name"},
      {{"--screenshot", ""}, "--screenshot needs a file name"},
      {{"--wav"}, "--wav needs a file name"},
      {{"--wav", "a.out", "--screenshot", "a.out"}, "--screenshot and --wav name the same file"},
      {{"--wav", "a.out", "--screenshot", "./x/../a.out"}, "name the same file"},
      {{"--headless", "--max-game-time", "0"}, "--max-game-time needs a whole number of seconds"},
      {{"--headless", "--max-game-time", "1.5"}, "--max-game-time needs a whole number"},
      {{"--max-game-time", "60"}, "--max-game-time bounds a headless run: add --headless"},
      {{"--headless", "--keys", "x", "--sync-test", "0"}, "--sync-test needs a whole number"},
      {{"--headless", "--keys", "x", "--sync-test", "601"}, "--sync-test needs a whole number"},
      {{"--headless", "--sync-test", "8"}, "--sync-test runs a headless run again"},
      {{"--keys", "x", "--sync-test", "8"}, "--sync-test runs a headless run again"},
      {{"--headless", "--keys", "x", "--sync-test", "8", "--wav", "a.wav"},
       "--sync-test plays stretches twice"},
      {{"--headless", "--keys", "x", "--sync-test", "8", "--host", "7000"},
       "--sync-test plays stretches twice"},
      {{"--headless", "--replay", "r.vxr", "--from", "3", "--take", "up"},
       "--take needs left, right or both"},
      {{"--headless", "--replay", "r.vxr", "--take", "both"},
       "add --headless, --replay and --from"},
      {{"--replay", "r.vxr", "--from", "3", "--take", "both"},
       "add --headless, --replay and --from"},
      {{"--headless", "--replay", "r.vxr", "--from", "3", "--take", "left", "--cpu", "left"},
       "--take names the computer's seat"},
      {{"--headless", "--replay", "r.vxr", "--keys", "a"}, "a key script only with --take"},
      {{"--headless", "--from", "3"}, "--from and --to pick a stretch of a replay"},
      {{"--replay", "r.vxr", "--to", "3"}, "--to ends a headless replay: add --headless"},
  };
  for (const Case& c : cases) {
    Parsed<Options> o = Parse(c.args);
    ASSERT_FALSE(o) << c.args[0];
    EXPECT_NE(o.Error().find(c.message), std::string::npos) << o.Error();
    EXPECT_EQ(o.Error().find('\n'), std::string::npos);
  }
}

TEST(Options, KeysFileIsReadOnceUpToTheLimit) {
  const fs::path dir = TempDir("options-keys");
  fs::create_directories(dir);
  // Binary mode writes the text byte for byte, which the size checks below depend on. The
  // temporary stream closes at the end of its statement, so the file is complete before its path
  // is returned.
  auto put = [&](const char* name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  Parsed<Options> o = Parse({"--keys-file", put("ok.keys", "ab\n<enter>\n")});
  ASSERT_TRUE(o) << o.Error();
  // a, b and <enter> make 3: the line ends in the file add no keys.
  EXPECT_EQ(o->script.size(), 3u);
  EXPECT_TRUE(Parse({"--keys-file", put("max.keys", std::string(kMaxKeyScriptBytes, 'a'))}));
  o = Parse({"--keys-file", put("big.keys", std::string(kMaxKeyScriptBytes + 1, 'a'))});
  ASSERT_FALSE(o);
  EXPECT_NE(o.Error().find("is larger than 16 MiB"), std::string::npos) << o.Error();
  // A pipe is read as a stream.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "xy", 2), 2);
  // The reader meets the end of the stream only once the write end is closed; with it open, a
  // parser reading to the end would wait forever.
  close(fds[1]);
  // /dev/fd names the open read end, so that end must stay open until the parse returns.
  o = Parse({"--keys-file=/dev/fd/" + std::to_string(fds[0])});
  close(fds[0]);
  ASSERT_TRUE(o) << o.Error();
  EXPECT_EQ(o->script.size(), 2u);
  fs::remove_all(dir);
}

TEST(Options, TheSameFileUnderTwoNamesIsOneOutput) {
  const fs::path dir = TempDir("options-outputs");
  fs::create_directories(dir);
  const std::string a = (dir / "a.png").string(), link = (dir / "link.png").string();
  std::ofstream(a) << "x";
  fs::create_symlink(a, link);
  // Neither second name equals the first as text, so comparing strings would miss both the link
  // and the doubled slash below.
  EXPECT_FALSE(Parse({"--screenshot", a, "--wav", link}));
  EXPECT_FALSE(Parse({"--screenshot", a, "--wav", dir.string() + "//a.png"}));
  EXPECT_TRUE(Parse({"--screenshot", a, "--wav", (dir / "b.wav").string()}));
  fs::remove_all(dir);
}

// Every value an option takes is in its line of --help: the ends of each
// range are taken, the numbers beyond them refused.
// --take plays on from a moment of a replay: the script is the seats it
// names, the computer the other.
TEST(Options, TakeGivesTheOtherSeatToTheComputer) {
  // The seats the computer must play are those that take leaves over: "left" leaves it the right
  // one, {false, true}, and "both" leaves it none.
  struct Case {
    const char* take;
    bool left, right;
  } cases[] = {{"left", false, true}, {"right", true, false}, {"both", false, false}};
  for (const Case& c : cases) {
    Parsed<Options> o = Parse({"--headless", "--replay", "r.vxr", "--from", "2.5", "--take", c.take,
                               "--keys", "a", "--record", "n.vxr"});
    ASSERT_TRUE(o) << o.Error();
    EXPECT_EQ(o->cpu.left, c.left) << c.take;
    EXPECT_EQ(o->cpu.right, c.right) << c.take;
  }
}

TEST(Options, HelpListsTheValuesEachOptionTakes) {
  const std::string help = Parse({"--help"})->exitText;
  struct Case {
    const char* option;
    const char* listed;  // in the option's lines of --help
    // The ends of the range and values just past them. Where an option takes a pair, one half goes
    // out of range at a time: 10001,10 fails on the delay, 500,0.09 on the rate.
    std::vector<const char*> taken, refused;
  } cases[] = {
      {"--scale", "1 to 16", {"1", "16"}, {"0", "17"}},
      {"--volume", "0..100", {"0", "100"}, {"-1", "101"}},
      {"--repeat",
       "0 to 10000 ms and rate 0.1 to 1000",
       {"0,0.1", "10000,1000"},
       {"10001,10", "500,0.09", "500,1001"}},
      {"--cpu", "left|right|both|none", {"left", "right", "both", "none"}, {"all", ""}},
      {"--cpu-level",
       "N|L,R     the computer's level, 1 (slow) to 5",
       {"1", "5", "5,1"},
       {"0", "6", "1,6"}},
      {"--cpu-seed",
       "0 to 18446744073709551615",
       {"0", "18446744073709551615"},
       {"-1", "18446744073709551616"}},
      {"--matches", "N (1 to 1000000)", {"1", "1000000"}, {"0", "1000001"}},
      {"--max-game-time",
       "S (1 to\n                        1000000) seconds",
       {"1", "1000000"},
       {"0", "1000001"}},
  };
  for (const Case& c : cases) {
    // The space after the name keeps --cpu from matching --cpu-level or --cpu-seed.
    const size_t at = help.find(std::string("  ") + c.option + " ");
    ASSERT_NE(at, std::string::npos) << c.option;
    // The option's lines: up to the next option's.
    const std::string lines = help.substr(at, help.find("\n  -", at + 1) - at);
    EXPECT_NE(lines.find(c.listed), std::string::npos) << lines;
    // --headless is there for --max-game-time, which is refused without it; the other rows take it
    // too.
    for (const char* v : c.taken)
      EXPECT_TRUE(Parse({"--headless", c.option, v})) << c.option << " " << v;
    for (const char* v : c.refused)
      EXPECT_FALSE(Parse({"--headless", c.option, v})) << c.option << " " << v;
  }
}

// An output that would replace one of the run's inputs is refused however it
// names the file, and so is a name too long to rename into place at the end.
TEST(Options, NoOutputMayNameAnInputOrATooLongName) {
  const fs::path dir = TempDir("options-inputs");
  const std::string recording = (dir / "x.vxr").string(), keys = (dir / "k.keys").string(),
                    config = (dir / "v.conf").string();
  WriteFile(recording, "vexaroon replay 1\n");
  WriteFile(keys, "x");
  WriteFile(config, "");
  // A hard link is a second name with no path leading back to the first, so resolving paths cannot
  // show that the two are one file; their identity in the file system can.
  fs::create_hard_link(recording, dir / "hard.vxr");
  fs::create_symlink(recording, dir / "link.vxr");
  const std::string cwd = fs::current_path();
  // Relative names in the rows, such as ./x.vxr and the shot's v.conf, mean these files only from
  // inside the directory.
  fs::current_path(dir);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--replay", recording, "--screenshot", recording},
       "--screenshot " + recording + " would replace the file of --replay"},
      {{"--replay", recording, "--screenshot", (dir / "hard.vxr").string()},
       "the file of --replay"},
      {{"--replay", recording, "--wav", (dir / "link.vxr").string()}, "the file of --replay"},
      {{"--replay", "x.vxr", "--screenshot", "./x.vxr"}, "the file of --replay"},
      {{"--keys-file", keys, "--record", keys},
       "--record " + keys + " would replace the file of --keys-file"},
      {{"--config", config, "--wav", "./v.conf"}, "the file of --config"},
      {{"--screenshot", std::string(256, 'a')}, ": File name too long"},
      {{"--keys", "x<shot " + std::string(256, 'a') + ".png>"}, ": File name too long"},
      {{"--config", config, "--keys", "<shot v.conf>"},
       "<shot> v.conf would replace the file of --config"},
      {{"--wav", "/tmp/" + std::string(256, 'a') + "/b.wav"}, ": File name too long"},
  };
  for (const auto& c : cases) {
    Parsed<Options> o = Parse(c.args);
    // An ASSERT here would leave the test at once, with the process still in the scratch
    // directory.
    EXPECT_FALSE(o) << c.args[1];
    EXPECT_NE(o.Error().find(c.message), std::string::npos) << o.Error();
  }
  // 255 characters pass where 256 were refused. The bound is on one part of a path, so the last
  // row fails on its long directory though b.wav is short.
  EXPECT_TRUE(Parse({"--replay", recording, "--screenshot", std::string(255, 'a')}));
  // Back before the removal, which would otherwise delete the directory the process stands in.
  fs::current_path(cwd);
  EXPECT_EQ(ReadFile(recording), "vexaroon replay 1\n");
  fs::remove_all(dir);
}

TEST(Options, HelpAndVersionEndTheRunWithTheirText) {
  for (const char* word : {"--help", "-h"}) {
    // Help wins over the unknown option after it, which is not reported, and over the game's word
    // before it.
    Parsed<Options> o = Parse({"/skip", word, "--bogus"});
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->endNow);
    for (const char* name :
         {"--headless", "--keys", "--keys-file", "--screenshot", "--wav", "--fullscreen", "--scale",
          "--mute", "--volume", "--repeat", "-h, --help", "-V, --version", "<burst>", "<wait MS>",
          "<shot FILE.png>", "<kp0>", "16 MiB", "--scale=3"})
      EXPECT_NE(o->exitText.find(name), std::string::npos) << name;
  }
  for (const char* word : {"--version", "-V"}) {
    Parsed<Options> o = Parse({word});
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->endNow);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(o->exitText.rfind("vexaroon ", 0), 0u);
  }
  EXPECT_FALSE(Parse({"/skip"})->endNow);
}

}  // namespace
}  // namespace vx
