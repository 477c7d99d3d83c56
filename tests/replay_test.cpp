#include "hosts/common/replay.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/options.h"
#include "hosts/headless/headless.h"
#include "tests/support/program.h"
#include "tests/support/temp_files.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// A match to a knockout, a match left with Esc, the instructions and the
// goodbye: every kind of wait, flush and read.
std::string Evening() {
  return "<enter>Ann<enter>Bob<enter>q" + std::string(281, 'd') + std::string(20, 'z') +
         "k<enter>C<enter>D<enter>qadzxx46<esc><down><down><enter>x<down><down><enter>x";
}

TEST(Replay, PlaysBackToTheSameScreenAndSoundByteForByte) {
  const fs::path dir = TempDir("replay");
  Options live = HeadlessOptions(Evening(), "/skip");
  live.record = (dir / "run.vxr").string();
  live.screenshot = (dir / "live.png").string();
  live.wav = (dir / "live.wav").string();
  ASSERT_EQ(HeadlessRun(live).Run(), 0);

  const std::string recording = ReadFile(live.record);
  EXPECT_EQ(recording.rfind("vexaroon replay 3\nprogram ", 0), 0u);
  EXPECT_NE(recording.find("\ntail /skip\n"), std::string::npos);
  EXPECT_NE(recording.find(" d "), std::string::npos);  // digests along the way
  EXPECT_LT(recording.size(), 20000u);

  Options back = HeadlessOptions();
  back.replay = live.record;
  back.screenshot = (dir / "back.png").string();
  back.wav = (dir / "back.wav").string();
  HeadlessRun replay(back);
  ASSERT_EQ(replay.Run(), 0);
  EXPECT_EQ(replay.runtime().screen().Mode(), 0);  // it reached the goodbye
  EXPECT_EQ(ReadFile(back.screenshot), ReadFile(live.screenshot));
  EXPECT_EQ(ReadFile(back.wav), ReadFile(live.wav));
}

// 64-bit FNV-1a of a file's bytes: the kept recordings' WAVs are pinned by
// it (tests/recordings/README.md), some megabytes each.
uint64_t Fnv1a(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

// Recordings made by earlier builds, kept in tests/recordings/ with the
// screen each ended on and its WAV's length and FNV-1a: a key script across
// the menus, names, a fight with special moves and a knockout, and a match
// left with Esc (in each version of the format); the same played in the
// window under Xvfb, keys at the moments a player typed them; the computer
// playing itself to a knockout. Whatever the program's insides become, they
// replay to the same end, checked by their own version's digests.
TEST(Replay, RecordingsOfEarlierBuildsStillReplay) {
  const fs::path dir = TempDir("replay-kept");
  const fs::path kept = fs::path(VX_SOURCE_DIR) / "tests/recordings";
  const struct {
    const char* name;
    int version;
    size_t wavBytes;
    uint64_t wav;
  } cases[] = {
      {"script_game", 1, 2849068, 0x0bfffd368a212a13},
      {"window_game", 1, 2198596, 0x19bad6f7ff58c1b1},
      {"cpu_demo", 1, 3902024, 0x64e8648f8b5a8d62},
      {"script_game_v2", 2, 2849068, 0x0bfffd368a212a13},
      {"script_game_v3", 3, 2849068, 0x0bfffd368a212a13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Options back = HeadlessOptions();
    back.replay = (kept / (std::string(c.name) + ".vxr")).string();
    back.screenshot = (dir / (std::string(c.name) + ".png")).string();
    back.wav = (dir / (std::string(c.name) + ".wav")).string();
    EXPECT_EQ(ReadFile(back.replay).rfind("vexaroon replay " + std::to_string(c.version) + "\n", 0),
              0u);
    ASSERT_EQ(HeadlessRun(back).Run(), 0);
    EXPECT_EQ(ReadFile(back.screenshot), ReadFile(kept / (std::string(c.name) + ".png")));
    const std::string wav = ReadFile(back.wav);
    EXPECT_EQ(wav.size(), c.wavBytes);
    EXPECT_EQ(Fnv1a(wav), c.wav);
  }
}

TEST(Replay, AReplaysVideoIsTheLiveRunsFrameForFrame) {
  // Every picture at the refresh it was shown: the held blows, the flashing
  // " FIGHT!" and the polling menus show at the same moments.
  const fs::path dir = TempDir("replay-video");
  Options live = HeadlessOptions("<enter>Ann<enter>Bob<enter><wait 300>q" + std::string(40, 'd') +
                                     "xz<wait 200><esc><wait 100>x",
                                 "/skip");
  live.record = (dir / "run.vxr").string();
  live.video = (dir / "live.gif").string();
  ASSERT_EQ(HeadlessRun(live).Run(), 0);
  Options back = HeadlessOptions();
  back.replay = live.record;
  back.video = (dir / "back.gif").string();
  ASSERT_EQ(HeadlessRun(back).Run(), 0);
  EXPECT_EQ(ReadFile(back.video), ReadFile(live.video));
}

TEST(Replay, ARecordingInMemoryIsTheFileAndPlaysFromItsText) {
  const fs::path dir = TempDir("replay");
  Options file = HeadlessOptions(Evening(), "/skip");
  file.record = (dir / "run.vxr").string();
  ASSERT_EQ(HeadlessRun(file).Run(), 0);
  Options memory = HeadlessOptions(Evening(), "/skip");
  memory.recordInMemory = true;
  HeadlessRun kept(memory);
  ASSERT_EQ(kept.Run(), 0);
  EXPECT_EQ(kept.session().RecordingText(), ReadFile(file.record));

  // Saved during the match (the page's link), it replays up to that moment.
  std::string saved;
  int16_t savedX = 0;
  HeadlessRun during(memory);
  during.host().onFrame = [&](const Screen&, int64_t) {
    if (saved.empty() && during.game().state.leftX >= 125) {
      saved = during.session().RecordingText();
      savedX = during.game().state.leftX;
    }
  };
  ASSERT_EQ(during.Run(), 0);
  ASSERT_FALSE(saved.empty());
  Options back = HeadlessOptions();
  back.replayText = saved;
  HeadlessRun replay(back);
  EXPECT_EQ(replay.Run(), 0);
  EXPECT_EQ(replay.game().state.leftX, savedX);
}

// --stats of a replay counts the matches the recorded run counted, whoever
// played them: two people, or the computer (whose keys are in the recording).
TEST(Replay, CountsTheWinsOfTheRecordedRun) {
  const fs::path dir = TempDir("replay-wins");
  struct Case {
    std::string keys;
    std::optional<std::string> cpu;
    std::string wins;
  };
  const Case cases[] = {
      {"<enter>a<enter>b<enter>q" + std::string(281, 'd') + std::string(20, 'z') +
           "k<enter>c<enter>d<enter>q" + std::string(281, '4') + std::string(20, '0') + "k",
       std::nullopt, "wins: left 1, right 1"},
      {"<enter>a<enter>", "right", "wins: left 0, right 1"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--headless", "/skip",    "--keys",
                                     c.keys,       "--record", (dir / "run.vxr").string()};
    if (c.cpu) args.insert(args.end(), {"--cpu", *c.cpu, "--cpu-seed", "7"});
    HeadlessRun live(ParseOptions(args).Take());
    ASSERT_EQ(live.Run(), 0);
    const std::string text = live.session().cpu().StatsText();
    EXPECT_EQ(text.substr(text.find("wins:")), c.wins);

    Options back = HeadlessOptions();
    back.replay = (dir / "run.vxr").string();
    HeadlessRun replay(back);
    ASSERT_EQ(replay.Run(), 0);
    EXPECT_EQ(replay.session().cpu().StatsText(), c.wins) << c.keys;
  }
}

TEST(Replay, AChangedKeyIsCaughtAtTheNextDigest) {
  const fs::path dir = TempDir("replay");
  Options live = HeadlessOptions(Evening(), "/skip");
  live.record = (dir / "run.vxr").string();
  ASSERT_EQ(HeadlessRun(live).Run(), 0);
  std::string text = ReadFile(live.record);
  // The first kick becomes a punch: the fight goes another way.
  const size_t kick = text.find(" k z\n");
  ASSERT_NE(kick, std::string::npos);
  text[kick + 3] = 'x';
  WriteFile((dir / "changed.vxr").string(), text);

  Options back = HeadlessOptions();
  back.replay = (dir / "changed.vxr").string();
  HeadlessRun replay(back);
  testing::internal::CaptureStderr();
  EXPECT_EQ(replay.Run(), 1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind("vexaroon: replay diverged at ", 0), 0u) << said;
  EXPECT_NE(said.find(" s of game time (recorded by vexaroon "), std::string::npos) << said;
  // No later than the first digest after the changed key.
  const double at = std::stod(said.substr(said.find(" at ") + 4));
  EXPECT_GT(at, 0);
  EXPECT_LE(at, replay.runtime().queue().Now() / 48000.0 + 0.01);
}

TEST(Replay, AKeptRecordingPlaysCheckedWithItsVersionsDigest) {
  // Version 1, recorded before the digest covered the whole machine (an
  // evening of two matches, the instructions and the goodbye); version 2,
  // whose digest held the caches, counts and enum positions; version 3's of
  // the game's meaning.
  for (const char* kept : {"tests/replays/evening_v1.vxr", "tests/recordings/script_game_v2.vxr",
                           "tests/recordings/script_game_v3.vxr"}) {
    SCOPED_TRACE(kept);
    std::string text = ReadFile(fs::path(VX_SOURCE_DIR) / kept);
    Options back = HeadlessOptions();
    back.replay = (fs::path(VX_SOURCE_DIR) / kept).string();
    HeadlessRun replay(back);
    ASSERT_EQ(replay.Run(), 0);
    EXPECT_EQ(replay.runtime().screen().Mode(), 0);  // the goodbye

    // Its digests are checked: one digit of one changed, the playback stops.
    const size_t digest = text.find(" d ", text.find(" d ") + 1);
    ASSERT_NE(digest, std::string::npos);
    text[digest + 3] = text[digest + 3] == '0' ? '1' : '0';
    const fs::path dir = TempDir("replay-old");
    WriteFile(dir / "changed.vxr", text);
    back.replay = (dir / "changed.vxr").string();
    HeadlessRun changed(back);
    testing::internal::CaptureStderr();
    EXPECT_EQ(changed.Run(), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("replay diverged at "),
              std::string::npos);
  }
}

const char kHeader[] = "vexaroon replay 2\nprogram 4.4\ntail /skip\nrepeat 500,10.9\nrate 48000\n";

TEST(Replay, FilesThatCannotBeReadNameTheirLine) {
  const std::string header = kHeader;
  const fs::path dir = TempDir("replay");
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "line 1: the recording ends before its header does"},
      {"not a replay\n", "line 1: expected \"vexaroon replay ...\""},
      {"vexaroon replay 4\n", "line 1: format version 4 is newer than this program reads (3)"},
      {header + "3 q x\n0 end 0\n", "line 6: unknown event \"q\""},
      {header + "3 k \\x4\n0 end 0\n", "line 6: malformed keystroke"},
      {header + "3 t -5\n0 end 0\n", "line 6: malformed clock"},
      {header + "1 k x\n0 end 0\n1 k x\n", "line 8: there is more after the end line"},
      // A recording that ends where it begins: its run was killed before
      // the first lines reached the file.
      {header, "replay " + dir.string() + "/bad.vxr holds no game"},
      {header + "cpu --cpu both --cpu-level 3,3 --cpu-seed 1\n", "bad.vxr holds no game"},
      {header + "3 t", "bad.vxr holds no game"},
      {header + "0 end 0\n", "bad.vxr holds no game"},
      {"vexaroon replay 1\nprogram 4.4\ntail\nrepeat 500,10.9\nrate 800\n0 end 0\n",
       "line 5: malformed rate"},
      {"vexaroon replay 1\nprogram 4.4\ntail\nrepeat nan,10.9\nrate 48000\n0 end 0\n",
       "line 4: malformed repeat"},
      // Bytes of the file are shown escaped, never sent to the terminal.
      {header + "1 \x1b[2J x\n0 end 0\n", "line 6: unknown event \"\\x1b[2J\""},
      {header + "1 k a\n" + std::string(kLongestReplayLine + 1, '1'),
       "line 7: the line is longer than 1 MiB"},
  };
  for (const auto& c : cases) {
    WriteFile((dir / "bad.vxr").string(), c.text);
    Options back = HeadlessOptions();
    back.replay = (dir / "bad.vxr").string();
    HeadlessRun replay(back);
    testing::internal::CaptureStderr();
    EXPECT_EQ(replay.Run(), 2) << c.text;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
}

TEST(Replay, AStretchsOutputsAreThoseOfTheWholeReplay) {
  // The title tune, a match with its blows, burst and winner's line: sound
  // all along.
  const fs::path dir = TempDir("replay-stretch");
  Options live = HeadlessOptions("<wait 2000>x<wait 3000>x" + Evening(), "");
  live.record = (dir / "run.vxr").string();
  ASSERT_EQ(HeadlessRun(live).Run(), 0);

  auto replay = [&](std::optional<double> from, std::optional<double> to, const std::string& name) {
    Options back = HeadlessOptions();
    back.replay = live.record;
    back.from = from;
    back.to = to;
    back.wav = (dir / (name + ".wav")).string();
    back.screenshot = (dir / (name + ".png")).string();
    HeadlessRun run(back);
    EXPECT_EQ(run.Run(), 0) << name;
    EXPECT_EQ(run.runtime().queue().Now(),
              to ? std::llround(*to * 48000) : run.runtime().queue().Now());
    return std::pair(ReadFile(back.wav), ReadFile(back.screenshot));
  };
  const auto [wholeWav, wholePicture] = replay(std::nullopt, std::nullopt, "whole");
  const std::string samples = wholeWav.substr(44);
  const auto sliced = [&](double from, double to) {
    const size_t begin = static_cast<size_t>(std::llround(from * 48000)) * 2;
    return samples.substr(begin, static_cast<size_t>(std::llround(to * 48000)) * 2 - begin);
  };
  ASSERT_GT(samples.size(), 25u * 48000 * 2);

  const auto [middle, middlePicture] = replay(4.25, 12.5, "middle");
  EXPECT_TRUE(middle.substr(44) == sliced(4.25, 12.5));
  const auto [start, startPicture] = replay(std::nullopt, 12.5, "start");
  EXPECT_TRUE(start.substr(44) == sliced(0, 12.5));
  EXPECT_EQ(startPicture, middlePicture);  // the screen where the clock reached 12.5 s
  EXPECT_NE(startPicture, wholePicture);
  const auto [end, endPicture] = replay(20, std::nullopt, "end");
  EXPECT_TRUE(end.substr(44) == samples.substr(20 * 48000 * 2));
  EXPECT_EQ(endPicture, wholePicture);
}

// Recordings made to cost: each is refused with its line before anything
// runs, or plays to a clean end, and the program's memory stays near that of
// a small replay's whatever the file holds.
TEST(Replay, HostileRecordingsAreRefusedOrEndCleanlyInBoundedMemory) {
  const std::string header = kHeader;
  const std::string max = std::to_string(kMaxClockDelta);
  const std::string keys = [] {
    std::string many;
    for (int i = 0; i < 4 << 20; ++i) many += "0 k a\n";  // 24 MiB at one step
    return many;
  }();
  const struct {
    std::string what, text;
    int code;
    std::string message;
  } cases[] = {
      {"a small replay", header + "5 t 800\n2 end 0\n", 0, ""},
      {"a clock far ahead", header + "1 t 9223372036854775807\n0 end 0\n", 2,
       "line 6: the clock moves on by 9223372036854775807 samples, more than a run can"},
      {"two clock deltas at the bound", header + "1 t " + max + "\n1 t " + max + "\n0 end 0\n", 0,
       ""},
      {"a clock delta past the bound",
       header + "1 t 1\n1 t " + std::to_string(kMaxClockDelta + 1) + "\n0 end 0\n", 2,
       "line 7: the clock moves on by"},
      {"steps far ahead", header + "1099511627776 end 0\n", 2,
       "line 6: 1099511627776 steps are more than a run makes between two events"},
      {"a step count past 64 bits", header + "18446744073709551616 k a\n0 end 0\n", 2,
       "line 6: malformed step count"},
      {"the most steps between two events",
       header + std::to_string(kMaxStepsBetweenEvents) + " end 0\n", 0, ""},
      {"a pause of 2^40 samples", header + "1 t 800\n0 p 1099511627776\n1 end 0\n", 2,
       "line 7: a pause of 1099511627776 samples is longer than a WAV can hold"},
      {"a pause as long as a WAV", header + "1 t 800\n0 p " + max + "\n1 end 0\n", 0, ""},
      {"a line without end", header + "1 k a\n" + std::string(8 << 20, 'x'), 2,
       "line 7: the line is longer than 1 MiB"},
      {"millions of keys", header + "1 t 800\n" + keys + "1 end 0\n", 0, ""},
      {"cut short", header + "1 t 800\n2 k a\n1 t 8", 0,
       "warning: replay @ was not finished (its recording stopped at line 8); it is played to "
       "its last event"},
  };
  const fs::path dir = TempDir("replay-hostile");
  long smallKiB = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = (dir / "hostile.vxr").string();
    WriteFile(file, c.text);
    const ProgramRun run = RunProgram({"--headless", "--replay", file});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.code, c.code) << run.err;
    std::string message = c.message;
    if (size_t at = message.find('@'); at != std::string::npos) message.replace(at, 1, file);
    if (message.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    if (!smallKiB) smallKiB = run.peakKiB;
    // The largest file here is 32 MiB: a reader that held it would show.
    EXPECT_LT(run.peakKiB, smallKiB + 12 * 1024) << "peak of " << run.peakKiB << " KiB";
  }
}

// An input that keeps the program waiting for its writer (a FIFO nobody
// opens) is ended by a signal like the run it would start: code 0.
TEST(Replay, ASignalEndsTheWaitForAnInputFifo) {
  const fs::path dir = TempDir("replay-fifo");
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> runs[] = {
      {"--headless", "--replay", fifo},
      {"--headless", "--config", fifo, "--keys", "x"},
      {"--headless", "--keys-file", fifo},
  };
  for (const auto& args : runs) {
    const ProgramRun run =
        RunProgram(args, std::chrono::seconds(20), SIGTERM, std::chrono::milliseconds(300));
    EXPECT_FALSE(run.timedOut) << args[1];
    EXPECT_EQ(run.code, 0) << args[1] << ": " << run.err;
  }
}

TEST(Replay, ARecordingCutShortPlaysToItsLastCompleteEvent) {
  const fs::path dir = TempDir("replay-cut");
  Options live = HeadlessOptions(Evening(), "/skip");
  live.record = (dir / "run.vxr").string();
  ASSERT_EQ(HeadlessRun(live).Run(), 0);
  const std::string text = ReadFile(live.record);
  // Cut in the middle of a line, half way through.
  const std::string cut = text.substr(0, text.size() / 2);
  const size_t lastLine = cut.rfind('\n');
  WriteFile(dir / "cut.vxr", cut);
  WriteFile(dir / "whole-lines.vxr", cut.substr(0, lastLine + 1));
  int64_t clock[2] = {};
  std::string screen[2];
  for (int i = 0; i < 2; ++i) {
    Options back = HeadlessOptions();
    back.replay = (dir / (i ? "whole-lines.vxr" : "cut.vxr")).string();
    HeadlessRun replay(back);
    testing::internal::CaptureStderr();
    EXPECT_EQ(replay.Run(), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("was not finished"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    clock[i] = replay.runtime().queue().Now();
    screen[i] = replay.runtime().screen().RowText(5);
  }
  EXPECT_GT(clock[0], 0);
  EXPECT_EQ(clock[0], clock[1]);
  EXPECT_EQ(screen[0], screen[1]);
}

TEST(Replay, APauseIsSilenceInTheWavWithTheClockStandingStill) {
  const fs::path dir = TempDir("replay-pause");
  Options live = HeadlessOptions("x<wait 900>x<enter>", "");
  live.record = (dir / "run.vxr").string();
  live.wav = (dir / "live.wav").string();
  ASSERT_EQ(HeadlessRun(live).Run(), 0);

  // A pause of 0.1 s where the clock first passes 3 s: during the title tune.
  std::istringstream lines(ReadFile(live.record));
  std::string paused, line;
  int64_t clock = 0, at = -1;
  for (int n = 0; std::getline(lines, line); ++n) {
    paused += line + "\n";
    std::istringstream event(line);
    std::string steps, kind;
    int64_t delta = 0;
    if (n >= 5 && at < 0 && (event >> steps >> kind >> delta) && kind == "t") {
      clock += delta;
      if (clock >= 3 * 48000) {
        at = clock;
        paused += "0 p 4800\n";
      }
    }
  }
  ASSERT_GT(at, 0);
  WriteFile((dir / "paused.vxr").string(), paused);
  Options back = HeadlessOptions();
  back.replay = (dir / "paused.vxr").string();
  back.wav = (dir / "back.wav").string();
  ASSERT_EQ(HeadlessRun(back).Run(), 0);

  constexpr size_t kHeader = 44;
  const std::string before = ReadFile(live.wav), after = ReadFile(back.wav);
  ASSERT_EQ(after.size(), before.size() + 4800 * 2);
  const size_t cut = kHeader + static_cast<size_t>(at) * 2;
  EXPECT_EQ(after.substr(kHeader, cut - kHeader), before.substr(kHeader, cut - kHeader));
  EXPECT_EQ(after.substr(cut, 4800 * 2), std::string(4800 * 2, '\0'));
  EXPECT_EQ(after.substr(cut + 4800 * 2), before.substr(cut));
  // The sound goes on around it: the title tune was playing.
  EXPECT_NE(before.substr(cut - 4800, 4800), std::string(4800, '\0'));
}

}  // namespace
}  // namespace vx
