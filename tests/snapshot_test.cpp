#include "hosts/common/snapshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "hosts/headless/headless.h"
#include "tests/support/key_lists.h"
#include "tests/support/temp_files.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// A key script drawn from `seed` that crosses the menus, the information
// screens, name prompts (with a name too long and a backspace), fights with
// walking, blows and special moves, knockouts, Esc, and may end at the
// goodbye.
std::string RandomScript(uint64_t seed) {
  std::mt19937_64 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };
  static const char* kFightKeys[] = {"a",     "d",         "z",         "x",     "4",
                                     "6",     "0",         ".",         "adzxx", "aaadddx",
                                     "460..", "<wait 40>", "<wait 500>"};
  std::string keys;
  const int matches = 1 + pick(2);
  for (int m = 0; m < matches; ++m) {
    switch (pick(3)) {
      case 0:
        keys += "<down><enter><down><down><enter><up>";  // the arena menu: the third arena
        break;
      case 1:
        keys += "<down><down><enter>x<down><enter>x<up><up><up>";  // instructions, credits
        break;
      default:
        break;
    }
    keys += "<wait 700><enter>";
    keys += pick(2) ? "Ann<enter>" : RepeatScript("n", 26) + "<enter>An<bs>n<enter>";
    keys += "Bob<enter>q";
    for (int i = pick(30); i > 0; --i) keys += kFightKeys[pick(std::size(kFightKeys))];
    if (pick(3) == 0) {
      keys += "<esc>";
    } else {
      keys += pick(2) ? KnockoutByLeftScript() : KnockoutByRightScript();
      keys += "k";
    }
  }
  if (pick(2)) keys += "<up><up><up><up><up><down><down><down><down><enter>x";
  return keys;
}

// What a run shows and sounds from some moment on: the machine's digest at
// every place, the pictures the display took, the WAV's samples.
struct Trace {
  std::vector<uint64_t> places;
  std::vector<std::pair<int64_t, uint64_t>> frames;  // when, and the machine then
  std::string wav;                                   // from the first sample played
  uint64_t end = 0;
  int code = -1;
};

uint64_t DigestNow(Runtime& rt, const GameState& state) {
  MachineData machine;
  rt.Save(machine);
  return MachineDigest(machine, state);
}

// Runs `options`, from `from` if given, calling `at` at each place after its
// digest is taken (the place's index is trace.places.size() - 1).
Trace TraceRun(Options options, const fs::path& wav, const Snapshot* from = nullptr,
               const std::function<void(Session&, const Trace&)>& at = nullptr) {
  options.wav = wav.string();
  Trace trace;
  HeadlessRun run(options);
  Session& session = run.session();
  if (from) session.StartFrom(*from);
  session.onPlace = [&](Session& s, bool) {
    trace.places.push_back(DigestNow(s.runtime(), s.game().state));
    if (at) at(s, trace);
  };
  run.host().onFrame = [&](const Screen&, int64_t now) {
    trace.frames.emplace_back(now, DigestNow(run.runtime(), run.game().state));
  };
  trace.code = run.Run();
  trace.end = DigestNow(run.runtime(), run.game().state);
  trace.wav = ReadFile(wav).substr(44);
  return trace;
}

// The part of `whole` from the place `place` on, where the snapshot was
// taken at the clock `clock` with `frames` frames shown.
void ExpectGoesOnAs(const Trace& whole, const Trace& part, size_t place, size_t frames,
                    int64_t clock) {
  ASSERT_LE(place, whole.places.size());
  EXPECT_TRUE(std::equal(whole.places.begin() + static_cast<std::ptrdiff_t>(place),
                         whole.places.end(), part.places.begin(), part.places.end()))
      << "the places after the snapshot differ";
  ASSERT_LE(frames, whole.frames.size());
  EXPECT_TRUE(std::equal(whole.frames.begin() + static_cast<std::ptrdiff_t>(frames),
                         whole.frames.end(), part.frames.begin(), part.frames.end()))
      << "the pictures after the snapshot differ";
  EXPECT_TRUE(whole.wav.substr(static_cast<size_t>(clock) * 2) == part.wav)
      << "the sound after the snapshot differs";
  EXPECT_EQ(part.end, whole.end);
  EXPECT_EQ(part.code, whole.code);
}

TEST(Snapshot, RestoredIntoAFreshMachineTheRunGoesOnAsIfNeverStopped) {
  const fs::path dir = TempDir("snapshot");
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The first two see the splash and the title too.
    const Options options = HeadlessOptions(RandomScript(seed), seed <= 2 ? "" : "/skip");
    const Trace whole = TraceRun(options, dir / "whole.wav");
    ASSERT_EQ(whole.code, 0);
    ASSERT_GT(whole.places.size(), 100u);

    std::mt19937_64 random(seed);
    for (int i = 0; i < 4; ++i) {
      const size_t place = random() % whole.places.size();
      Snapshot snapshot;
      size_t frames = 0;
      const Trace first =
          TraceRun(options, dir / "first.wav", nullptr, [&](Session& s, const Trace& t) {
            if (t.places.size() - 1 != place) return;
            s.Capture(snapshot);
            frames = t.frames.size();
          });
      // Taking it changed nothing.
      EXPECT_EQ(first.places, whole.places);
      EXPECT_EQ(first.frames, whole.frames);
      SCOPED_TRACE("place " + std::to_string(place) + ", site " +
                   std::to_string(static_cast<int>(snapshot.game.place.site)));
      const Trace once = TraceRun(options, dir / "once.wav", &snapshot);
      ExpectGoesOnAs(whole, once, place, frames, snapshot.machine.queue.now);
      const Trace twice = TraceRun(options, dir / "twice.wav", &snapshot);
      EXPECT_EQ(twice.places, once.places);
      EXPECT_EQ(twice.frames, once.frames);
      EXPECT_TRUE(twice.wav == once.wav);
    }
  }
}

TEST(Snapshot, RestoredDuringARunTheRunGoesOnFromTheSnapshot) {
  // In place between two looks of the fight loop, and by unwinding the
  // game's stack from anywhere else.
  const fs::path dir = TempDir("snapshot-live");
  const Options options =
      HeadlessOptions("<down><down><enter>x<up><up><enter>Ann<enter>Bob<enter>q460..adzxx" +
                          KnockoutByLeftScript() + "k<enter>C<enter>D<enter>q" +
                          RepeatScript("4d", 30) + "<esc><down><down><enter>x",
                      "/skip");
  std::vector<Site> sites;
  const Trace whole = TraceRun(options, dir / "whole.wav", nullptr, [&](Session& s, const Trace&) {
    sites.push_back(s.game().state.place.site);
  });
  std::vector<size_t> fight, other;
  for (size_t i = 0; i + 40 < sites.size(); ++i)
    (sites[i] == Site::kFight ? fight : other).push_back(i);
  std::mt19937_64 random(7);
  for (int i = 0; i < 6; ++i) {
    // Both in the fight loop, or taken anywhere else and restored a little later.
    size_t taken, back;
    if (i % 2 == 0) {
      const size_t k = random() % (fight.size() - 30);
      taken = fight[k];
      back = fight[k + 1 + random() % 29];
    } else {
      taken = other[random() % other.size()];
      back = taken + 1 + random() % 40;
    }
    SCOPED_TRACE("taken at " + std::to_string(taken) + ", restored at " + std::to_string(back));
    Snapshot snapshot;
    bool restored = false, inPlace = false;
    const Trace again =
        TraceRun(options, dir / "again.wav", nullptr, [&](Session& s, const Trace& t) {
          const size_t at = t.places.size() - 1;
          if (at == taken) s.Capture(snapshot);
          if (at == back && !restored) {
            restored = true;
            inPlace = s.game().state.place.site == Site::kFight &&
                      snapshot.game.place.site == Site::kFight;
            s.Restore(snapshot);
          }
        });
    ASSERT_TRUE(restored);
    // Up to the restore the run is the whole one; from there it is the
    // whole one again from the snapshot on: re-entered, the game arrives at
    // the snapshot's place once more; in place, the look goes on from it.
    std::vector<uint64_t> expected(whole.places.begin(),
                                   whole.places.begin() + static_cast<std::ptrdiff_t>(back) + 1);
    expected.insert(expected.end(),
                    whole.places.begin() + static_cast<std::ptrdiff_t>(taken + (inPlace ? 1 : 0)),
                    whole.places.end());
    EXPECT_EQ(inPlace, sites[back] == Site::kFight && i % 2 == 0);
    EXPECT_TRUE(again.places == expected) << "the places differ";
    EXPECT_EQ(again.end, whole.end);
  }
}

TEST(Snapshot, TheDigestTellsApartAMusicModeAndAQueuedNote) {
  MachineData machine;
  GameState state;
  const uint64_t plain = MachineDigest(machine, state);
  MachineData other = machine;
  std::vector<SoundEntry> ignored;
  other.runtime.music_.Parse("MB", ignored);
  EXPECT_NE(MachineDigest(other, state), plain);
  other = machine;
  other.queue.ring[0] = {440, 10};
  other.queue.count = 1;
  EXPECT_NE(MachineDigest(other, state), plain);
  other.queue.ring[0] = {440, 11};
  EXPECT_NE(MachineDigest(other, state), MachineDigest(machine, state));
  other = machine;
  other.runtime.pending_ = {{440, 10}};
  EXPECT_NE(MachineDigest(other, state), plain);
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

TEST(Snapshot, AJumpInAReplayLandsOnTheMachineOfThatMoment) {
  // Played through once, then jumped back and forth: at the first place at
  // or after each moment, the machine is the one a plain replay has there.
  const fs::path dir = TempDir("snapshot-jump");
  Options live = HeadlessOptions(
      "<wait 2000>x<wait 3000>x<enter>Ann<enter>Bob<enter>q" + KnockoutByLeftScript() + "k<esc>",
      "");
  live.record = (dir / "run.vxr").string();
  ASSERT_EQ(HeadlessRun(live).Run(), 0);
  Options back = HeadlessOptions();
  back.replay = live.record;

  const std::vector<double> moments = {20, 3.5, 12.25, 0, 7, 12.3, 1};
  std::vector<std::pair<int64_t, uint64_t>> plain;  // every place: its clock and machine
  {
    HeadlessRun run(back);
    run.session().onPlace = [&](Session& s, bool) {
      plain.emplace_back(s.runtime().queue().Now(), DigestNow(s.runtime(), s.game().state));
    };
    ASSERT_EQ(run.Run(), 0);
  }
  auto at = [&](int64_t clock) {
    for (const auto& [when, digest] : plain)
      if (when >= clock) return digest;
    return uint64_t{0};
  };

  HeadlessRun run(back);
  Session& session = run.session();
  session.KeepSeekSnapshots();
  const int64_t length = *session.ReplayLength();
  size_t next = 0;
  std::optional<int64_t> target;
  session.onPlace = [&](Session& s, bool) {
    const int64_t now = s.runtime().queue().Now();
    if (target) {
      if (now < *target) return;
      EXPECT_EQ(DigestNow(s.runtime(), s.game().state), at(*target)) << *target;
      target.reset();
    } else if (now < length - 48000) {
      return;
    }
    if (next == moments.size()) return;
    target = std::llround(moments[next++] * 48000);
    s.JumpTo(*target);
  };
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(next, moments.size());
  EXPECT_FALSE(target);
}

}  // namespace
}  // namespace vx
