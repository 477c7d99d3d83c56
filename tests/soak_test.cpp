// A long evening at the keyboard: many matches in a row in the headless
// runner (knockouts either way and abandoned matches, every arena chosen in
// the arena menu, the instructions and credits read between them; then the
// computer playing itself a hundred times from the title screen), checking
// that nothing grows with the number of matches: the combo keys, the key
// buffer, the sound queue, and the peak memory after the first ten matches.
//
// `make test` plays a short evening; `make bench` sets VX_SOAK_MATCHES=1000
// and reads the figures back from the test's recorded properties.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "game/game.h"
#include "hosts/common/options.h"
#include "hosts/common/session.h"
#include "hosts/headless/headless.h"
#include "platform/runtime.h"
#include "tests/support/key_lists.h"

#if defined(__SANITIZE_ADDRESS__)
#define VX_SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VX_SOAK_SANITIZED 1
#endif
#endif

namespace vx {
namespace {

enum class Ending { kLeftWins, kRightWins, kAbandoned };

// Match `i` of the evening: its arena-menu entry (1-8, 8 being "Random") and
// how it ends. The two cycles have coprime lengths, so every arena sees every
// ending.
int ArenaEntry(int i) {
  return i % 8 + 1;
}
Ending EndingOf(int i) {
  return static_cast<Ending>(i % 3);
}

// Each match starts in the main menu with "Play Game" highlighted, as both a
// knockout and an abandoned match leave it.
std::string SoakScript(int matches) {
  std::string s;
  for (int i = 0; i < matches; ++i) {
    // The arena menu remembers its cursor between visits: go to the top first.
    s += "<down><enter>" + RepeatScript("<up>", 7) + RepeatScript("<down>", ArenaEntry(i) - 1) +
         "<enter>";
    // Back on "Select Arena": the instructions, then the credits, a key each.
    s += "<down><enter>x<down><enter>x";
    s += "<up><up><up><enter>";
    s += "L" + std::to_string(i) + "<enter>R" + std::to_string(i) + "<enter>";
    s += "q";  // ends " FIGHT!"
    switch (EndingOf(i)) {
      case Ending::kLeftWins:
        s += KnockoutByLeftScript() + "k";
        break;
      case Ending::kRightWins:
        s += KnockoutByRightScript() + "k";
        break;
      case Ending::kAbandoned:
        // A burst fills the keyboard buffer (a 16th key is dropped); the
        // fighter walks off what was kept, one key a pass.
        s += "dd44x.z0<burst>" + RepeatScript("d", 18) + "</burst><esc>";
        break;
    }
    s += "\n";
  }
  return s;
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Lowers the peak to what is resident now, so the peaks measured later are
// those of the run and not of building its (large) script. Where the kernel
// does not allow it, the peaks keep the setup's and are only coarser.
void ResetPeakRss() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The game's services as the runtime gives them, watched on the way through:
// the largest size of every bounded thing, the matches played and how they
// ended, and the memory when the tenth match is over.
class WatchingIo final : public IoServices {
 public:
  WatchingIo(Runtime& rt, int matches) : rt_(rt) { arenas.reserve(matches); }
  void Watch(const Game& game) { game_ = &game; }

  void PlayMusic(std::string_view commands) override {
    rt_.PlayMusic(commands);
    Check();
  }
  void Tone(double frequency, double ticks) override {
    rt_.Tone(frequency, ticks);
    Check();
  }
  std::string ReadKey() override {
    Check();
    std::string key = rt_.ReadKey();
    Check();
    CountKnockout();
    return key;
  }
  void WaitKeys(int n) override { rt_.WaitKeys(n); }
  std::string ReadLine(std::string_view prompt) override {
    if (prompt.substr(0, 4) == "Left") {
      // A new match: the one before it is over.
      if (matchesStarted == 10) AtTenMatches();
      ++matchesStarted;
      knockoutSeen_ = false;
      arenas.push_back(game_->state.arena);
    }
    return rt_.ReadLine(prompt);
  }
  std::string CommandTail() override { return rt_.CommandTail(); }
  [[noreturn]] void EndProgram() override { rt_.EndProgram(); }
  double Random() override { return rt_.Random(); }
  uint8_t ShiftState() override { return rt_.ShiftState(); }
  void SetShiftState(uint8_t value) override { rt_.SetShiftState(value); }
  void ClearKeyBuffer() override {
    Check();
    rt_.ClearKeyBuffer();
  }
  void ShowPicture() override { rt_.ShowPicture(); }
  void DiscardWaitingKeys() override {
    Check();
    // Right after the fight: a knockout shows here first (the run may end
    // at the winner's wait, before another key is read).
    CountKnockout();
    rt_.DiscardWaitingKeys();
  }
  void CountKnockout() {
    const GameState& s = game_->state;
    if (!knockoutSeen_ && (s.leftHealth <= 0 || s.rightHealth <= 0)) {
      knockoutSeen_ = true;
      (s.leftHealth <= 0 ? rightWins : leftWins)++;
    }
  }

  void AtTenMatches() {
    peakKbAt10 = PeakRssKb();
    heapAt10 = mallinfo2().uordblks;
  }

  size_t maxCombo = 0;
  int maxKeys = 0, maxQueue = 0;
  int matchesStarted = 0, leftWins = 0, rightWins = 0;
  std::vector<int> arenas;  // the arena in force at each match
  long peakKbAt10 = 0;
  size_t heapAt10 = 0;

 private:
  void Check() {
    maxCombo = std::max(maxCombo, game_->state.comboKeys.size());
    maxKeys = std::max(maxKeys, rt_.keys().Size());
    maxQueue = std::max(maxQueue, rt_.queue().Size());
  }

  Runtime& rt_;
  const Game* game_ = nullptr;
  bool knockoutSeen_ = false;
};

int SoakMatches() {
  const char* env = std::getenv("VX_SOAK_MATCHES");
  const int n = env ? std::atoi(env) : 0;
  return n > 10 ? n : 30;
}

// What an evening left behind, for the checks of each kind of evening.
struct Evening {
  int matchesStarted = 0, leftWins = 0, rightWins = 0;
  std::vector<int> arenas;
  std::string menuRow;  // row 10 at the end
  MatchTally tally;     // the session's count of knockouts, to the last look
};

// Plays the run `options` describe, `matches` matches long, and checks what
// must not grow with the number of matches.
Evening PlayEvening(const Options& options, int matches) {
  HeadlessRun run(options);
  Runtime& rt = run.runtime();
  WatchingIo io(rt, matches);
  Game game(rt.screen(), io);
  io.Watch(game);

  ResetPeakRss();
  const double cpuBefore = CpuSeconds();
  EXPECT_EQ(run.Run(&game), 0);
  const double cpu = CpuSeconds() - cpuBefore;
  const long peakKbAtEnd = PeakRssKb();
  const size_t heapAtEnd = mallinfo2().uordblks;

  // Bounded: the combo tail keeps 6 keys and adds the newest (an extended
  // key has two characters); the buffers never exceed their capacity.
  EXPECT_LE(io.maxCombo, 8u);
  EXPECT_LE(io.maxKeys, KeyBuffer::kCapacity);
  EXPECT_LE(io.maxQueue, SoundQueue::kCapacity);

  const long growthKb = peakKbAtEnd - io.peakKbAt10;
  const long long heapGrowth =
      static_cast<long long>(heapAtEnd) - static_cast<long long>(io.heapAt10);
  ::testing::Test::RecordProperty("matches", matches);
  ::testing::Test::RecordProperty("peak_kb_after_10", static_cast<int>(io.peakKbAt10));
  ::testing::Test::RecordProperty("peak_kb_at_end", static_cast<int>(peakKbAtEnd));
  ::testing::Test::RecordProperty("peak_growth_kb", static_cast<int>(growthKb));
  ::testing::Test::RecordProperty("heap_growth_bytes", static_cast<int>(heapGrowth));
  ::testing::Test::RecordProperty("max_combo_keys", static_cast<int>(io.maxCombo));
  ::testing::Test::RecordProperty("max_key_buffer", io.maxKeys);
  ::testing::Test::RecordProperty("max_sound_queue", io.maxQueue);
  ::testing::Test::RecordProperty("key_looks", static_cast<int>(rt.keyLooks()));
  ::testing::Test::RecordProperty("cpu_ms", static_cast<int>(cpu * 1000));

#ifdef VX_SOAK_SANITIZED
  // The sanitizer's quarantine holds freed memory back, so the peak grows
  // with every allocation; its leak check stands in for the memory figure.
  (void)growthKb;
  (void)heapGrowth;
#else
  EXPECT_LE(growthKb, 1024) << "peak " << io.peakKbAt10 << " kB after 10 matches, " << peakKbAtEnd
                            << " kB after " << matches;
  EXPECT_LE(heapGrowth, 64 * 1024) << "bytes still allocated grew";
#endif
  return {io.matchesStarted,          io.leftWins, io.rightWins, io.arenas, rt.screen().RowText(10),
          run.session().cpu().tally()};
}

TEST(Soak, ManyMatchesStayBoundedAndFlat) {
  const int matches = SoakMatches();
  const Options options = HeadlessOptions(SoakScript(matches), "/skip");
  const Evening evening = PlayEvening(options, matches);

  // The evening went as scripted: every match played, ended as planned, in
  // the arena chosen for it.
  ASSERT_EQ(evening.matchesStarted, matches);
  int leftWins = 0, rightWins = 0;
  std::set<int> arenasSeen;
  for (int i = 0; i < matches; ++i) {
    leftWins += EndingOf(i) == Ending::kLeftWins;
    rightWins += EndingOf(i) == Ending::kRightWins;
    const int arena = evening.arenas[i];
    arenasSeen.insert(arena);
    if (ArenaEntry(i) < 8) {
      EXPECT_EQ(arena, ArenaEntry(i)) << "match " << i;
    } else {
      EXPECT_TRUE(arena >= 1 && arena <= 7) << "match " << i;
    }
  }
  EXPECT_EQ(evening.leftWins, leftWins);
  EXPECT_EQ(evening.rightWins, rightWins);
  EXPECT_EQ(arenasSeen.size(), 7u);
  // The evening ends back in the main menu.
  EXPECT_NE(evening.menuRow.find("Play Game"), std::string::npos);
}

// The computer against itself, from the title screen on: it goes through
// the menus, picks an arena, fights to a knockout and starts again, a
// hundred times, and the run ends cleanly at the last winner's name.
TEST(Soak, ComputerDemoPlaysAHundredMatches) {
  constexpr int kMatches = 100;
  Options options;
  options.headless = true;
  options.cpu.left = options.cpu.right = true;
  options.cpu.seed = 2026;
  options.cpu.matches = kMatches;
  const Evening evening = PlayEvening(options, kMatches);

  EXPECT_EQ(evening.matchesStarted, kMatches);
  // The run ends at the last winner's name, the first look after the knockout.
  EXPECT_EQ(evening.tally.total(), kMatches);
  EXPECT_GT(evening.tally.left(), 0);
  EXPECT_GT(evening.tally.right(), 0);
  EXPECT_EQ(std::set<int>(evening.arenas.begin(), evening.arenas.end()).size(), 7u);
}

}  // namespace
}  // namespace vx
