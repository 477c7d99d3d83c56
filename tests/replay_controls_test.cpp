#include "hosts/common/replay_controls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hosts/headless/headless.h"
#include "tests/support/temp_files.h"

namespace vx {
namespace {

TEST(ReplayControls, ThePositionLineSaysWhereTheReplayStands) {
  HeadlessRun run;
  Session& session = run.session();
  const int64_t second = 48000;
  const struct {
    std::vector<ReplayKey> keys;
    int64_t now;
    std::optional<int64_t> length;
    const char* line;
  } cases[] = {
      {{}, 42 * second + 999, 90 * second, "Replay 0:42 / 1:30"},
      {{}, 3725 * second, std::nullopt, "Replay 62:05"},
      {{ReplayKey::kFaster}, 0, 60 * second, "Replay 0:00 / 1:00, \u00d72"},
      {{ReplayKey::kFaster, ReplayKey::kFaster, ReplayKey::kFaster, ReplayKey::kFaster},
       0,
       std::nullopt,
       "Replay 0:00, \u00d78"},  // x8 at most
      {{ReplayKey::kSlower, ReplayKey::kPause},
       0,
       std::nullopt,
       "Replay 0:00, \u00d7\u00bd, paused"},
      {{ReplayKey::kSlower, ReplayKey::kSlower, ReplayKey::kSlower},
       0,
       std::nullopt,
       "Replay 0:00, \u00d7\u00bc"},  // x1/4 at least
      {{ReplayKey::kPause, ReplayKey::kPause}, 0, std::nullopt, "Replay 0:00"},
  };
  for (const auto& c : cases) {
    ReplayControls controls;
    for (ReplayKey key : c.keys) controls.Press(key, session, c.now);
    EXPECT_EQ(controls.Position(c.now, c.length, 48000), c.line);
  }
}

TEST(ReplayControls, APauseOrAStepStopsAtTheNextRefresh) {
  HeadlessRun run;
  ReplayControls controls;
  // Playing, a step pauses; neither stands where the clock is, at a
  // refresh or not (the game may have done this moment's work already).
  for (ReplayKey key : {ReplayKey::kStep, ReplayKey::kPause}) {
    for (int64_t now : {1000, 1600}) {
      ReplayControls playing;
      playing.Press(key, run.session(), now);
      EXPECT_TRUE(playing.Paused());
      EXPECT_EQ(playing.HoldAt(), now / 800 * 800 + 800);  // 60 Hz at 48 kHz
    }
  }
  controls.Press(ReplayKey::kPause, run.session(), 1000);
  controls.Reached(1599);
  EXPECT_TRUE(controls.HoldAt());
  controls.Reached(1600);
  EXPECT_FALSE(controls.HoldAt());
  EXPECT_TRUE(controls.Paused());
  controls.Press(ReplayKey::kStep, run.session(), 1600);
  EXPECT_EQ(controls.HoldAt(), 2400);
  controls.Press(ReplayKey::kPause, run.session(), 1600);  // on again
  EXPECT_FALSE(controls.Paused());
  EXPECT_FALSE(controls.HoldAt());
}

// Keys that come in together (a busy refresh, two quick taps) before the
// game has run to where a jump lands: each goes on from where the one
// before it leaves the replay, not from the clock that still stands.
TEST(ReplayControls, KeysBeforeAJumpLandsGoOnFromWhereItLands) {
  HeadlessRun run;
  const int64_t second = 48000;
  const struct {
    std::vector<ReplayKey> keys;
    std::optional<int64_t> holdAt;
  } cases[] = {
      {{ReplayKey::kForward, ReplayKey::kForward}, 10 * second + 800},
      {{ReplayKey::kForward, ReplayKey::kForward, ReplayKey::kBack}, 5 * second + 800},
      {{ReplayKey::kForward, ReplayKey::kStep}, 5 * second + 1600},  // a refresh on
      {{ReplayKey::kStep, ReplayKey::kStep, ReplayKey::kStep}, 3200},
  };
  for (const auto& c : cases) {
    ReplayControls controls;
    controls.Press(ReplayKey::kPause, run.session(), 0);
    controls.Reached(800);
    for (ReplayKey key : c.keys) controls.Press(key, run.session(), 800);
    EXPECT_EQ(controls.HoldAt(), c.holdAt) << c.keys.size() << " keys";
  }
  // Paused on the way, the replay stands where the jump lands; once the
  // clock is there, a key goes on from the clock.
  ReplayControls controls;
  controls.Press(ReplayKey::kForward, run.session(), 0);
  controls.Press(ReplayKey::kPause, run.session(), second);
  EXPECT_EQ(controls.HoldAt(), 5 * second);
  controls.Reached(5 * second);
  controls.Press(ReplayKey::kPause, run.session(), 5 * second);
  controls.Press(ReplayKey::kPause, run.session(), 7 * second);  // played on meanwhile
  EXPECT_EQ(controls.HoldAt(), 7 * second + 800);
}

TEST(ReplayControls, TimePassesInPartsThatEndWhereTheReplayMustStand) {
  // A second's wait: Space after its first part stands the clock at the
  // next refresh; a step runs on to the one after and stands again; Space
  // plays on to the wait's end.
  HeadlessRun run;
  Session& session = run.session();
  Runtime& rt = session.runtime();
  ReplayControls controls;
  std::vector<int64_t> parts, stood;
  controls.Pass(
      rt, 48000,
      [&] {
        stood.push_back(rt.queue().Now());
        controls.Press(stood.size() == 1 ? ReplayKey::kStep : ReplayKey::kPause, session,
                       rt.queue().Now());
      },
      [&](int64_t n) {
        parts.push_back(n);
        rt.queue().Advance(static_cast<int>(n), nullptr);
        if (parts.size() == 1) controls.Press(ReplayKey::kPause, session, rt.queue().Now());
      });
  EXPECT_EQ(stood, (std::vector<int64_t>{800, 1600}));
  EXPECT_EQ(rt.queue().Now(), 48000);
  EXPECT_FALSE(controls.Paused());
  for (int64_t n : parts) EXPECT_LE(n, 480);  // a hundredth of a second at most
  EXPECT_EQ(parts[1], 800 - 480);
}

TEST(ReplayControls, KeysPressedWhileAJumpRunsOnCountFromWhereItLands) {
  // A fight of walking steps, replayed: 5 s back from 15 s, then a second
  // key at the first place after the restore, before the run is back at
  // 10 s: a jump goes 5 s back from there, a pause stands there.
  const std::filesystem::path dir = TempDir("replay-controls-jump");
  std::string walk;
  for (int i = 0; i < 200; ++i) walk += "d<wait 80>";
  Options live = HeadlessOptions("<enter>Ann<enter>Bob<enter><wait 3000>" + walk, "/skip");
  live.record = (dir / "run.vxr").string();
  ASSERT_EQ(HeadlessRun(live).Run(), 0);
  Options back = HeadlessOptions();
  back.replay = live.record;
  const int64_t second = 48000;
  for (const ReplayKey key : {ReplayKey::kBack, ReplayKey::kPause}) {
    HeadlessRun run(back);
    Session& session = run.session();
    session.KeepSeekSnapshots();
    ReplayControls controls;
    std::vector<int64_t> pressedAt;
    session.onPlace = [&](Session& s, bool) {
      const int64_t now = s.runtime().queue().Now();
      const bool first = pressedAt.empty() && now >= 15 * second;
      if (!first && (pressedAt.size() != 1 || now >= controls.Where(now))) return;
      pressedAt.push_back(now);
      controls.Press(first ? ReplayKey::kBack : key, s, now);
    };
    EXPECT_EQ(run.Run(), 0);
    ASSERT_EQ(pressedAt.size(), 2u);
    EXPECT_LT(pressedAt[1], pressedAt[0] - 5 * second);  // the second key came on the way
    if (key == ReplayKey::kBack) {
      EXPECT_EQ(controls.Where(0), pressedAt[0] - 10 * second);
    } else {
      EXPECT_TRUE(controls.Paused());
      EXPECT_EQ(controls.HoldAt(), pressedAt[0] - 5 * second);
    }
  }
}

}  // namespace
}  // namespace vx
