/*
 * Checks how settings files are read, merged with a command line and written back, using real
 * files in scratch folders. Reading goes through WithSettings, which parses the arguments, applies
 * the settings and hands back both the final options and the captured stderr, so values and
 * warnings can be compared together. Saving is checked by the bytes on disk, the file's mode or a
 * fresh read. Stderr capture and environment variables belong to the whole process, so a test that
 * changes them has to put them back before the next one runs.
 */
#include "hosts/common/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hosts/headless/headless.h"
#include "support/key_lists.h"
#include "support/temp_files.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// A scratch folder, removed at the end.
struct Dir {
  Dir() : path(TempDir("settings")) {}
  // Runs on an early return from a failed ASSERT too, so a failed test leaves no folder behind.
  ~Dir() { fs::remove_all(path); }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
  fs::path path;
};

// The options of a command line, with the settings applied as main applies
// them; `warnings` gets what went to stderr.
Options WithSettings(std::vector<std::string> args, std::string& warnings) {
  // Parsing stays outside the capture, so `warnings` holds only what ApplySettings printed. It is
  // overwritten on each call, not added to.
  Options o = ParseOptions(args).Take();
  testing::internal::CaptureStderr();
  ApplySettings(o);
  warnings = testing::internal::GetCapturedStderr();
  return o;
}

// One settings file and what must come of it. A refused or absent setting shows as its default:
// scale 0 (also what "auto" gives), no full screen, volume 100.
struct ConfigCase {
  const char* name;
  const char* text;
  const char* warnings;  // each line's start, in order ("" for none)
  int scale;
  bool fullscreen;
  int volume;
  const char* moved;  // "HOSTKEY=GAMEKEY" expected in the key map, or ""
};

class ConfigFile : public testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigFile, IsReadThroughConfigInAHeadlessRun) {
  const ConfigCase& c = GetParam();
  Dir dir;
  const std::string path = dir / "my.conf";
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // the settings are read.
  std::ofstream(path) << c.text;
  std::string warnings;
  const Options o = WithSettings({"--headless", "--config", path}, warnings);
  std::string expected;
  for (std::string_view w : {c.warnings}) {
    std::istringstream lines{std::string(w)};
    for (std::string line; std::getline(lines, line);)
      expected += "vexaroon: " + path + ", line " + line + "\n";
  }
  // Each warning names the file and the line; compare their starts.
  std::istringstream got(warnings), want(expected);
  for (std::string g, e; std::getline(want, e);) {
    ASSERT_TRUE(std::getline(got, g)) << warnings;
    EXPECT_EQ(g.substr(0, e.size()), e);
  }
  // One more line here would be a warning the case did not list, so a case with "" also proves
  // silence.
  std::string rest;
  EXPECT_FALSE(std::getline(got, rest)) << warnings;
  EXPECT_EQ(o.scale, c.scale);
  EXPECT_EQ(o.fullscreen, c.fullscreen);
  EXPECT_EQ(o.volume, c.volume);
  EXPECT_EQ(o.settingsFile, path);
  const std::string moved = c.moved;
  if (moved.empty()) {
    EXPECT_TRUE(o.keyMap.empty());
  } else {
    // "P=right.punch" splits into the host key P, which is looked up, and the game key it must
    // lead to.
    const size_t eq = moved.find('=');
    const GameKey* g = o.keyMap.Find(moved.substr(0, eq));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->name, moved.substr(eq + 1));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ConfigFile,
    testing::Values(
        ConfigCase{"Good",
                   "# mine\n[window]\nscale = 3\nfullscreen = yes\n\n[sound]\nvolume = 40\n"
                   "mute = no\n[keyboard]\nrepeat = 250,20\n[keys]\nright.punch = p\n",
                   "", 3, true, 40, "P=right.punch"},
        ConfigCase{"MalformedLinesLeaveTheRest",
                   "[window]\nscale = huge\nfullscreen\n[sound\nvolume = 101\n[sound]\n"
                   "volume = 7\n[keys]\nleft.kick = Hyper Key\n",
                   "2: scale needs\n3: expected\n4: expected\n5: unknown setting\n9: \"Hyper Key\"",
                   0, false, 7, ""},
        ConfigCase{"UnknownKeysAndSections",
                   "volume = 3\n[window]\nzoom = 2\nscale = auto\n[colours]\nsky = blue\n"
                   "[keys]\nleft.jump = J\nleft.left = Left\nesc = pause\n",
                   "1: volume is outside\n3: unknown setting\n5: unknown section\n"
                   "8: unknown game key\n10: Pause is the key",
                   0, false, 100, "Left=left.left"},
        ConfigCase{"AKeyMappedTwiceIsRefused",
                   "[keys]\nleft.punch = F\nright.punch = f\nleft.kick = keypad 0\n",
                   "3: F is already the key of left.punch; right.punch keeps Keypad .\n"
                   "4: Keypad 0 is already the key of right.kick; left.kick keeps Z",
                   0, false, 100, "F=left.punch"},
        ConfigCase{"TwoKeysSwapped", "[keys]\nleft.punch = Z\nleft.kick = X\n", "", 0, false, 100,
                   "Z=left.punch"}),
    [](const auto& info) { return std::string(info.param.name); });

// The file is applied after the arguments are parsed, so the options must remember which values
// were given: otherwise the file's scale 3 would replace the 2 asked for here.
TEST(Settings, TheCommandLineWinsForItsRun) {
  Dir dir;
  const std::string path = dir / "my.conf";
  std::ofstream(path) << "[window]\nscale = 3\nfullscreen = yes\n[sound]\nvolume = 40\nmute = "
                         "yes\n[keyboard]\nrepeat = 250,20\n";
  std::string warnings;
  const Options o = WithSettings(
      {"--config", path, "--scale", "2", "--volume=90", "--repeat", "400,5"}, warnings);
  EXPECT_EQ(warnings, "");
  EXPECT_EQ(o.scale, 2);
  EXPECT_EQ(o.volume, 90);
  EXPECT_EQ(o.repeatDelayMs, 400);
  EXPECT_TRUE(o.fullscreen);  // not given: the file's
  EXPECT_TRUE(o.mute);
}

TEST(Settings, HeadlessReadsNoSettingsUnlessConfigIsGivenAndNoConfigNone) {
  Dir dir;
  fs::create_directories(dir.path / "vexaroon");
  std::ofstream(dir / "vexaroon/vexaroon.conf") << "[window]\nfullscreen = yes\n";
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // Copied because setenv may invalidate the pointer from getenv. Afterwards `saved` only tells a
  // variable that was unset from one that was empty.
  const std::string before = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
  EXPECT_EQ(DefaultSettingsPath(), dir / "vexaroon/vexaroon.conf");
  std::string warnings;
  // The file found by default asks for full screen, so false here means it was not read.
  EXPECT_FALSE(WithSettings({"--headless"}, warnings).fullscreen);
  EXPECT_TRUE(WithSettings({}, warnings).fullscreen);  // the window reads it
  const Options none = WithSettings({"--no-config"}, warnings);
  EXPECT_FALSE(none.fullscreen);
  EXPECT_EQ(none.settingsFile, "");
  if (saved) {
    setenv("XDG_CONFIG_HOME", before.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  EXPECT_FALSE(ParseOptions({"--config", "a", "--no-config"}));
}

TEST(Settings, ARemappedPunchLandsInAHeadlessRun) {
  Dir dir;
  const std::string path = dir / "my.conf";
  std::ofstream(path) << "[keys]\nright.punch = P\n";
  // The left fighter walks within a punch's reach; the right one punches
  // twice with P, which the script types as the host's P key.
  const std::string keys = "<enter>Ann<enter>Bob<enter>q" + RepeatScript("d", 281) + "pp";
  // The first pass is the control: unmapped, P does nothing and the left fighter stays at 100.
  // Mapped, the two punches bring him to 98.
  for (bool mapped : {false, true}) {
    std::string warnings;
    std::vector<std::string> args = {"--headless", "/skip", "--keys", keys};
    if (mapped) args.insert(args.end(), {"--config", path});
    HeadlessRun run(WithSettings(args, warnings));
    ASSERT_EQ(run.Run(), 0);
    EXPECT_EQ(run.game().state.leftHealth, mapped ? 98 : 100) << mapped;
    EXPECT_EQ(run.game().state.rightHealth, 100);
  }
}

TEST(Settings, WithSettingChangesOnlyItsOwnLine) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"", "[window]\nfullscreen = yes\n"},
      {"# mine\n", "# mine\n\n[window]\nfullscreen = yes\n"},
      {"[window]\nscale = 2\n\n[sound]\nmute = yes\n",
       "[window]\nscale = 2\nfullscreen = yes\n\n[sound]\nmute = yes\n"},
      {"[Window]\n FullScreen=no \nbad line\n", "[Window]\nfullscreen = yes\nbad line\n"},
      {"[window]\nfullscreen = maybe\n[keys]\nleft.punch = F\n",
       "[window]\nfullscreen = yes\n[keys]\nleft.punch = F\n"},
  };
  // The cases cover empty text, a missing section (added after a blank line), a new setting
  // (placed before the section's trailing blank line), and an existing line, matched whatever its
  // case and spacing and rewritten even if its value was bad.
  for (const Case& c : cases)
    EXPECT_EQ(WithSetting(c.before, "window", "fullscreen", "yes"), c.after);
}

TEST(Settings, SavingKeepsMalformedLinesAndWritesNothingItCouldNotRead) {
  Dir dir;
  // Made with its folder, atomically: nothing is left beside it.
  const std::string fresh = dir / "new/vexaroon/vexaroon.conf";
  SaveSetting(fresh, "window", "scale", "3");
  std::string warnings;
  Options o = WithSettings({"--headless", "--config", fresh}, warnings);
  EXPECT_EQ(o.scale, 3);
  EXPECT_EQ(warnings, "");
  // A temporary file left by the save would make this 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "new/vexaroon"), {}), 1);

  const std::string mine = dir / "mine.conf";
  std::ofstream(mine) << "[window]\nscale = two\n[sound]\nvolume = 30\n";
  SaveSetting(mine, "window", "fullscreen", "yes");
  EXPECT_EQ(ReadFile(mine), "[window]\nscale = two\nfullscreen = yes\n[sound]\nvolume = 30\n");

  // A settings "file" that is a folder: one line, nothing replaced.
  fs::create_directories(dir.path / "folder.conf");
  testing::internal::CaptureStderr();
  SaveSetting(dir / "folder.conf", "window", "fullscreen", "yes");
  const std::string line = testing::internal::GetCapturedStderr();
  EXPECT_NE(line.find("not saved"), std::string::npos) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  EXPECT_TRUE(fs::is_directory(dir.path / "folder.conf"));
  o = WithSettings({"--config", dir / "folder.conf"}, warnings);
  // A file with bad lines keeps its path in settingsFile; one that can't be read at all loses it.
  EXPECT_EQ(o.settingsFile, "");  // never written over
}

// A file of garbage: its bytes are shown escaped, and its warnings stop after
// ten lines with a count of the rest.
TEST(Settings, AGarbageFileCostsElevenEscapedLines) {
  Dir dir;
  const std::string path = dir / "garbage.conf";
  // The literal is split after \x9b because a hex escape takes every hex digit that follows, and
  // would swallow the 5.
  std::string garbage =
      "\x1b[2J\x1b[H\n[window]\nscale = \x07\x9b"
      "5\n";
  for (int i = 0; i < 30000; ++i) garbage += "\x1b]0;owned\x07 no equals sign\n";
  WriteFile(path, garbage);
  std::string warnings;
  WithSettings({"--headless", "--config", path}, warnings);
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 11) << warnings.substr(0, 2000);
  EXPECT_EQ(warnings.find('\x1b'), std::string::npos);
  EXPECT_EQ(warnings.find('\x07'), std::string::npos);
  EXPECT_NE(warnings.find("line 3: scale needs a whole number from 1 to 16 or \"auto\", not "
                          "\"\\x07\\x9b5\""),
            std::string::npos)
      << warnings;
  EXPECT_NE(warnings.find(path + ": and 29992 more warnings\n"), std::string::npos) << warnings;
}

// A save replaces the file with one of the same mode (and, through a link,
// the link's target, the link staying a link).
TEST(Settings, SavingKeepsTheFilesMode) {
  Dir dir;
  // 0444 has no write permission, so that pass also shows that a read-only file can be saved.
  for (const mode_t mode : {mode_t{0600}, mode_t{0444}}) {
    for (const bool linked : {false, true}) {
      SCOPED_TRACE(std::to_string(mode) + (linked ? " behind a link" : ""));
      const std::string file = dir / "settings.conf", link = dir / "link.conf";
      // Both go before each pass: a 0444 file left from the last one could refuse to be opened for
      // writing, and create_symlink fails if the link exists.
      fs::remove(file);
      fs::remove(link);
      std::ofstream(file) << "[sound]\nvolume = 30\n";
      ASSERT_EQ(chmod(file.c_str(), mode), 0);
      if (linked) fs::create_symlink(file, link);
      SaveSetting(linked ? link : file, "window", "scale", "2");
      EXPECT_EQ(ReadFile(file), "[sound]\nvolume = 30\n\n[window]\nscale = 2\n");
      struct stat info {};
      ASSERT_EQ(stat(file.c_str(), &info), 0);
      // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
      EXPECT_EQ(info.st_mode & 07777, mode);
      EXPECT_EQ(fs::is_symlink(link), linked);
    }
  }
}

}  // namespace
}  // namespace vx
