#include "hosts/common/sync_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/common/options.h"
#include "hosts/headless/headless.h"
#include "tests/support/program.h"
#include "tests/support/temp_files.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

constexpr int kLooks = 8;

struct Checked {
  int code = -1;
  std::string said;     // stderr
  uint64_t places = 0;  // the places checked
};

// `options` run under the sync test, in this process (over `game` if given).
Checked SyncRun(Options options, Game* game = nullptr) {
  Checked c;
  HeadlessRun run(options);
  SyncTest sync(kLooks);
  sync.Attach(run.session());
  testing::internal::CaptureStderr();
  c.code = sync.Finish(run.Run(game));
  c.said = testing::internal::GetCapturedStderr();
  c.places = sync.Checked();
  return c;
}

std::vector<fs::path> FilesIn(const fs::path& dir, const std::string& extension = "") {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (extension.empty() || entry.path().extension() == extension) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

Options ReplayOptions(const fs::path& recording) {
  Options options = HeadlessOptions();
  options.replay = recording.string();
  return options;
}

// The sync test of `options` passes, having checked every place of the run
// but those with fewer than kLooks looks after them; the places checked.
uint64_t ExpectAgrees(const Options& options, const std::string& what) {
  std::vector<bool> looks;  // the plain run's places: looks or sound waits
  HeadlessRun plain(options);
  plain.session().onPlace = [&](Session&, bool look) { looks.push_back(look); };
  testing::internal::CaptureStderr();
  const int code = plain.Run();
  testing::internal::GetCapturedStderr();
  uint64_t checkable = 0, after = 0;
  for (size_t i = looks.size(); i-- > 0;) {
    if (after >= kLooks) ++checkable;
    after += looks[i];
  }
  const Checked c = SyncRun(options);
  EXPECT_EQ(c.code, code) << what << ": " << c.said;
  EXPECT_EQ(c.said.find("sync test"), std::string::npos) << what << ": " << c.said;
  EXPECT_EQ(c.places, checkable) << what;
  return c.places;
}

TEST(SyncTest, EveryKeptRecordingAgreesAtEveryPlace) {
  const fs::path source = VX_SOURCE_DIR;
  std::vector<fs::path> kept = FilesIn(source / "tests/recordings", ".vxr");
  for (const fs::path& f : FilesIn(source / "tests/replays", ".vxr")) kept.push_back(f);
  ASSERT_GE(kept.size(), 5u);
  for (const fs::path& recording : kept)
    EXPECT_GT(ExpectAgrees(ReplayOptions(recording), recording), 100u);
}

TEST(SyncTest, TheComputersDemoAgreesAtEveryPlace) {
  Options demo = HeadlessOptions("", "/skip");
  demo.cpu = ParseOptions({"--cpu", "both", "--cpu-level", "5,4", "--cpu-seed", "3"}).Take().cpu;
  demo.cpu.matches = 1;
  EXPECT_GT(ExpectAgrees(demo, "the demo"), 1000u);
}

// The game's fuzz target types a byte a look; as a key script: a key name
// for the bytes below 32 (fuzz/fuzz_inputs.h, KeystrokeDriver), a look
// without a key as a refresh's wait, a burst as a burst.
std::string GameSeedAsScript(const std::string& bytes) {
  static const char* const kNames[31] = {
      "<wait 17>", "<esc>",  "<enter>", "<bs>",   "<tab>",  "<up>",  "<down>", "<left>",
      "<right>",   "<home>", "<end>",   "<pgup>", "<pgdn>", "<ins>", "<del>",  "<f1>",
      "<f10>",     "<kp0>",  "<kp2>",   "<kp4>",  "<kp6>",  "<kp8>", "<kp.>",  "<enter>",
      "<numlock>", "",       "<kp5>",   "a",      "d",      "x",     "z"};
  std::string script;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 31 && i + 1 < bytes.size()) {
      const size_t n = static_cast<unsigned char>(bytes[++i]) % 20;
      script += "<burst>" + GameSeedAsScript(bytes.substr(i + 1, n)) + "</burst>";
      i += n;
    } else if (b < 31) {
      script += kNames[b];
    } else if (b == '<') {
      script += "<lt>";
    } else if (b > 32 && b < 127) {
      script += static_cast<char>(b);
    }
  }
  return script;
}

TEST(SyncTest, TheFuzzSeedsOfTheGamesInputsAgreeAtEveryPlace) {
  // Recordings, key scripts, and the game target's keystrokes as scripts;
  // some are shorter than the looks checked.
  const fs::path corpus = fs::path(VX_SOURCE_DIR) / "fuzz/corpus";
  const fs::path dir = TempDir("sync-seeds");
  uint64_t places = 0;
  for (const fs::path& seed : FilesIn(corpus / "replay"))
    places += ExpectAgrees(ReplayOptions(seed), seed);
  // The key scripts' screenshots go into the scratch folder.
  const fs::path was = fs::current_path();
  fs::current_path(dir);
  for (const fs::path& seed : FilesIn(corpus / "keyscript"))
    places += ExpectAgrees(HeadlessOptions(ReadFile(seed)), seed);
  fs::current_path(was);
  for (const fs::path& seed : FilesIn(corpus / "game"))
    places += ExpectAgrees(HeadlessOptions(GameSeedAsScript(ReadFile(seed))), seed);
  EXPECT_GT(places, 5000u);
}

// The game's services with one field of their own, which no snapshot
// holds: every other key read costs the generator a draw.
class ForgetfulIo final : public IoServices {
 public:
  explicit ForgetfulIo(Runtime& rt) : rt_(rt) {}
  void PlayMusic(std::string_view commands) override { rt_.PlayMusic(commands); }
  void Tone(double frequency, double ticks) override { rt_.Tone(frequency, ticks); }
  std::string ReadKey() override {
    if (++keysRead_ % 2 == 0) rt_.Random();
    return rt_.ReadKey();
  }
  void WaitKeys(int n) override { rt_.WaitKeys(n); }
  std::string ReadLine(std::string_view prompt) override { return rt_.ReadLine(prompt); }
  std::string CommandTail() override { return rt_.CommandTail(); }
  [[noreturn]] void EndProgram() override { rt_.EndProgram(); }
  double Random() override { return rt_.Random(); }
  uint8_t ShiftState() override { return rt_.ShiftState(); }
  void SetShiftState(uint8_t value) override { rt_.SetShiftState(value); }
  void ClearKeyBuffer() override { rt_.ClearKeyBuffer(); }
  void DiscardWaitingKeys() override { rt_.DiscardWaitingKeys(); }
  void ShowPicture() override { rt_.ShowPicture(); }
  void AtPlace() override { rt_.AtPlace(); }

 private:
  Runtime& rt_;
  uint64_t keysRead_ = 0;  // left out
};

TEST(SyncTest, AFieldLeftOutOfTheSnapshotIsNamedWhereItMatters) {
  const Options options = HeadlessOptions("<enter>Ann<enter>Bob<enter>qdddxz", "/skip");
  HeadlessRun plain(options);
  ForgetfulIo plainIo(plain.runtime());
  Game plainGame(plain.runtime().screen(), plainIo);
  EXPECT_EQ(plain.Run(&plainGame), 0);  // it plays

  HeadlessRun run(options);
  ForgetfulIo io(run.runtime());
  Game game(run.runtime().screen(), io);
  SyncTest sync(kLooks);
  sync.Attach(run.session());
  testing::internal::CaptureStderr();
  EXPECT_EQ(sync.Finish(run.Run(&game)), 1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind("vexaroon: sync test: the run again from place ", 0), 0u) << said;
  EXPECT_NE(said.find(" differs 8 looks on in machine.runtime.rngState_\n"), std::string::npos)
      << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST(SyncTest, TheProgramRunsItFromTheCommandLine) {
  const fs::path kept = fs::path(VX_SOURCE_DIR) / "tests/recordings/cpu_demo.vxr";
  const ProgramRun ok = RunProgram({"--headless", "--replay", kept.string(), "--sync-test", "8"});
  EXPECT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(ok.err, "");
}

}  // namespace
}  // namespace vx
