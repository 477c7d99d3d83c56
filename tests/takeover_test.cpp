// A replay taken over headless (--replay FILE --from S --take SEATS --keys):
// up to S the run is the recording's, from there the script's (and the
// computer's on the other seat), and the new run's recording plays back to
// the same end.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cpu/cpu_player.h"
#include "hosts/common/options.h"
#include "hosts/common/replay.h"
#include "hosts/headless/headless.h"
#include "tests/support/temp_files.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 48000;

// The keys typed at clocks after `from` samples, in order.
std::string KeysAfter(const Replay& replay, int64_t from) {
  std::string keys;
  int64_t clock = 0;
  for (const ReplayEvent& e : replay.events) {
    if (e.kind == ReplayEvent::Kind::kClock) clock = e.clock;
    if (e.kind == ReplayEvent::Kind::kKey && clock > from) keys += e.key;
  }
  return keys;
}

Parsed<Options> Parse(std::vector<std::string> args) {
  args.push_back("--no-config");
  return ParseOptions(args);
}

TEST(Takeover, TheRunIsTheRecordingsUpToTheMomentThenTheScripts) {
  const fs::path dir = TempDir("takeover");
  // The main menu, the name prompts, a fight to a knockout, the winner's
  // line, and another match.
  Options live = HeadlessOptions("<wait 1500><enter>Ann<wait 1000><enter>Bob<enter>q" +
                                     std::string(281, 'd') + std::string(20, 'z') +
                                     "<wait 2000>k<enter>C<enter>D<enter>q<wait 1000><esc>",
                                 "/skip");
  live.record = (dir / "run.vxr").string();
  live.wav = (dir / "run.wav").string();
  ASSERT_EQ(HeadlessRun(live).Run(), 0);
  const std::string wholeWav = ReadFile(live.wav);

  // The first moment of each kind of screen, seen at the places of the
  // recording's replay.
  std::map<CpuSight, double> moments;
  {
    Options back = HeadlessOptions();
    back.replay = live.record;
    HeadlessRun run(back);
    run.session().onPlace = [&](Session& s, bool) {
      const CpuSight sight = See(s.runtime().screen(), s.RunningState());
      // Half a second in, so that the recording's moment lies within it.
      if (!moments.contains(sight))
        moments[sight] = static_cast<double>(s.runtime().queue().Now()) / kRate + 0.5;
    };
    ASSERT_EQ(run.Run(), 0);
  }
  for (CpuSight sight :
       {CpuSight::kMainMenu, CpuSight::kLeftPrompt, CpuSight::kFight, CpuSight::kWinner})
    ASSERT_TRUE(moments.contains(sight)) << static_cast<int>(sight);

  const std::string script = "<wait 300>x<wait 300><esc><wait 1500>";
  for (CpuSight sight :
       {CpuSight::kMainMenu, CpuSight::kLeftPrompt, CpuSight::kFight, CpuSight::kWinner}) {
    const double at = moments[sight];
    const int64_t atSamples = std::llround(at * kRate);
    for (const char* seats : {"left", "right", "both"}) {
      SCOPED_TRACE(std::to_string(at) + " s, --take " + seats);
      const std::string name = (dir / (std::to_string(static_cast<int>(sight)) + seats)).string();
      Parsed<Options> take =
          Parse({"--headless", "--replay", live.record, "--from", std::to_string(at), "--take",
                 seats, "--keys", script, "--cpu-seed", "7", "--record", name + ".vxr", "--wav",
                 name + ".wav", "--screenshot", name + ".png"});
      ASSERT_TRUE(take) << take.Error();
      ASSERT_EQ(HeadlessRun(*take).Run(), 0);

      // Up to the moment, the recording's own sound.
      const std::string wav = ReadFile(name + ".wav");
      const size_t upTo = 44 + 2 * static_cast<size_t>(atSamples);
      ASSERT_GT(wav.size(), upTo);
      EXPECT_TRUE(wav.compare(44, upTo - 44, wholeWav, 44, upTo - 44) == 0);
      EXPECT_NE(wav, wholeWav);

      // From there, the script's keys.
      const Parsed<Replay> taken = ReadReplay(name + ".vxr");
      ASSERT_TRUE(taken) << taken.Error();
      const std::string after = KeysAfter(*taken, atSamples);
      const size_t x = after.find('x');
      EXPECT_NE(x, std::string::npos) << after;
      EXPECT_NE(after.find('\x1b', x), std::string::npos) << after;
      EXPECT_EQ(taken->tail, "/skip");

      // The new run's recording plays back to the same end.
      Options again = HeadlessOptions();
      again.replay = name + ".vxr";
      again.wav = name + "-again.wav";
      again.screenshot = name + "-again.png";
      ASSERT_EQ(HeadlessRun(again).Run(), 0);
      EXPECT_TRUE(ReadFile(again.wav) == wav);
      EXPECT_TRUE(ReadFile(again.screenshot) == ReadFile(name + ".png"));
    }
  }
}

// A recording of the first version (its clocks at every wait, its digests
// of fewer things): the new recording holds its events up to the moment,
// without its digests, and the run's own digests from there, and replays.
TEST(Takeover, ARecordingOfTheFirstVersionIsTakenOverToo) {
  const fs::path dir = TempDir("takeover-v1");
  const std::string old = std::string(VX_SOURCE_DIR) + "/tests/recordings/window_game.vxr";
  ASSERT_EQ(ReadFile(old).rfind("vexaroon replay 1\n", 0), 0u);
  Parsed<Options> take = Parse({"--headless", "--replay", old, "--from", "6", "--take", "both",
                                "--keys", "<esc><wait 500>", "--record", (dir / "new.vxr").string(),
                                "--screenshot", (dir / "new.png").string()});
  ASSERT_TRUE(take) << take.Error();
  ASSERT_EQ(HeadlessRun(*take).Run(), 0);
  const std::string recording = ReadFile(dir / "new.vxr");
  EXPECT_EQ(recording.rfind("vexaroon replay " + std::to_string(kReplayVersion) + "\n", 0), 0u);
  EXPECT_NE(recording.find(" d "), std::string::npos);
  Options again = HeadlessOptions();
  again.replay = (dir / "new.vxr").string();
  again.screenshot = (dir / "again.png").string();
  ASSERT_EQ(HeadlessRun(again).Run(), 0);
  EXPECT_TRUE(ReadFile(again.screenshot) == ReadFile(dir / "new.png"));
}

// A moment past the recording's end: the script takes over where it ends.
TEST(Takeover, AMomentPastTheEndTakesOverThere) {
  const fs::path dir = TempDir("takeover-end");
  Options live = HeadlessOptions("<enter>Ann<enter>", "/skip");
  live.record = (dir / "run.vxr").string();
  ASSERT_EQ(HeadlessRun(live).Run(), 0);
  Parsed<Options> take =
      Parse({"--headless", "--replay", live.record, "--from", "1000", "--take", "both", "--keys",
             "Bob<enter>", "--record", (dir / "new.vxr").string()});
  ASSERT_TRUE(take) << take.Error();
  HeadlessRun run(*take);
  ASSERT_EQ(run.Run(), 0);
  EXPECT_EQ(See(run.runtime().screen(), run.session().RunningState()), CpuSight::kFight);
  Options again = HeadlessOptions();
  again.replay = (dir / "new.vxr").string();
  HeadlessRun replay(again);
  ASSERT_EQ(replay.Run(), 0);
  EXPECT_EQ(See(replay.runtime().screen(), replay.session().RunningState()), CpuSight::kFight);
}

}  // namespace
}  // namespace vx
