#include "platform/files.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "platform/png.h"
#include "platform/sound.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

class OutputFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) / ("vx-files-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string At(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename());
    return names;
  }
  fs::path dir_;
};

// Outputs are renamed over their target: a device or a directory standing
// there must be refused, never replaced (as root, /dev/null would become a
// regular file).
TEST_F(OutputFiles, OnlyNothingOrARegularFileMayBeReplaced) {
  Put(At("old.png"), "old");
  struct Case {
    std::string path;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"/dev/null", "not a regular file"},
      {dir_.string(), "Is a directory"},
      {"", "without a file name"},
      {At("new.png"), nullptr},
      {At("old.png"), nullptr},
      {At("missing/x.png"), nullptr},
  };
  for (const Case& c : cases) {
    Parsed<> target = CheckOutputTarget(c.path);
    EXPECT_EQ(bool(target), c.refusal == nullptr) << c.path;
    if (c.refusal) {
      EXPECT_NE(target.Error().find(c.refusal), std::string::npos) << target.Error();
    }
  }
  Screen screen;
  EXPECT_THROW(WritePng(screen, "/dev/null"), std::runtime_error);
  EXPECT_THROW(WavWriter("/dev/null", 48000), std::runtime_error);
  struct stat info {};
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// The up-front check makes its own file of an unguessable name and removes
// only that: a user's files beside the output, whatever their names, stay.
TEST_F(OutputFiles, ProbeLeavesEveryOtherFileAlone) {
  Put(At("out.png.probe"), "mine");
  Put(At("out.png"), "old");
  fs::create_symlink(At("elsewhere"), At("out.png.part"));
  const std::set<std::string> before = Names();
  EXPECT_TRUE(ProbeOutput(At("out.png")));
  EXPECT_TRUE(ProbeOutput(At("new.wav")));
  EXPECT_EQ(Names(), before);
  EXPECT_EQ(Read(At("out.png.probe")), "mine");
  EXPECT_EQ(Read(At("out.png")), "old");
  EXPECT_FALSE(fs::exists(At("elsewhere")));

  Parsed<> missing = ProbeOutput(At("missing/x.png"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.Error(), "cannot write " + At("missing/x.png") + ": No such file or directory");
}

// Links planted where a fixed temporary name would be are never followed, and
// the output ends as a regular file of its own. A link at the target itself
// is replaced, not written through.
TEST_F(OutputFiles, PlantedLinksAreNeitherFollowedNorKept) {
  Put(At("victim"), "precious");
  for (const char* suffix : {".part", ".tmp", ".probe", ".XXXXXX"}) {
    fs::create_symlink(At("victim"), At(std::string("rec.wav") + suffix));
    fs::create_symlink(At("victim"), At(std::string("shot.png") + suffix));
  }
  fs::create_symlink(At("victim"), At("linked.png"));
  const std::set<std::string> planted = Names();

  std::vector<int16_t> samples(1000, 7);
  WavWriter wav(At("rec.wav"), 48000);
  wav.Append(samples.data(), samples.size());
  wav.Finish();
  Screen screen;
  WritePng(screen, At("shot.png"));
  WritePng(screen, At("linked.png"));

  EXPECT_EQ(Read(At("victim")), "precious");
  for (const char* name : {"rec.wav", "shot.png", "linked.png"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(At(name)))) << name;
    EXPECT_FALSE(fs::is_symlink(At(name))) << name;
  }
  std::set<std::string> after = Names();
  for (const std::string& name : planted) {
    EXPECT_EQ(after.erase(name), 1u) << name;
    if (name != "victim" && name != "linked.png") {
      EXPECT_TRUE(fs::is_symlink(At(name))) << name;
    }
  }
  EXPECT_EQ(after, (std::set<std::string>{"rec.wav", "shot.png"})) << "nothing else is left";
}

TEST_F(OutputFiles, NewFilesGetTheModeOfAPlainCreate) {
  const mode_t mask = umask(0);
  umask(mask);
  Screen screen;
  WritePng(screen, At("shot.png"));
  struct stat info {};
  ASSERT_EQ(stat(At("shot.png").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

// A directory that appears at the target during the run is not replaced,
// and the temporary file goes.
TEST_F(OutputFiles, ATargetThatBecameADirectoryIsRefusedAtTheEnd) {
  OutputFile out(At("late.png"));
  std::fputs("data", out.stream());
  fs::create_directory(At("late.png"));
  EXPECT_THROW(out.Commit(), std::runtime_error);
  EXPECT_EQ(Names(), std::set<std::string>{"late.png"});
  EXPECT_TRUE(fs::is_directory(At("late.png")));
}

// What a crash would leave of a file written under an unfinished name says
// so and keeps the extension, for a name of any length; any other temporary
// file names its writer's PID (so that a later run can tell a dead one).
TEST_F(OutputFiles, ATemporaryFileSaysWhatItIsInItsName) {
  using Temporary = OutputFile::Temporary;
  const std::string pid = std::to_string(getpid());
  const struct {
    Temporary temporary;
    std::string target, left;  // `left` with its six random characters as ??????
  } cases[] = {
      {Temporary::kUnfinished, "run.vxr", "run.unfinished-??????.vxr"},
      {Temporary::kUnfinished, "run", "run.unfinished-??????"},
      {Temporary::kUnfinished, ".vxr", ".vxr.unfinished-??????"},
      {Temporary::kUnfinished, std::string(250, 'r') + ".vxr", "vexaroon.unfinished-??????.vxr"},
      {Temporary::kPlain, "rec.wav", "rec.wav.vexaroon-" + pid + "-??????"},
      {Temporary::kPlain, std::string(250, 'r') + ".wav", ".vexaroon-" + pid + "-??????"},
  };
  for (const auto& c : cases) {
    {
      OutputFile out(At(c.target), "", c.temporary);
      ASSERT_EQ(Names().size(), 1u);
      std::string name = *Names().begin();
      ASSERT_EQ(name.size(), c.left.size()) << name;
      for (size_t i = 0; i < name.size(); ++i)
        if (c.left[i] == '?') name[i] = '?';
      EXPECT_EQ(name, c.left);
      out.Commit();
    }
    EXPECT_EQ(Names(), std::set<std::string>{c.target});
    fs::remove(At(c.target));
  }
}

TEST_F(OutputFiles, UsageRulesOfTheOutputList) {
  Put(At("hard"), "x");
  fs::create_hard_link(At("hard"), At("hard2"));
  const std::string a = At("a.wav"), b = At("b.png"), c = At("c.mp4");
  struct Case {
    std::vector<OutputPath> outputs;
    const char* refusal;
  } cases[] = {
      {{}, nullptr},
      {{{"--wav", a}, {"--screenshot", b}, {"--video", c}}, nullptr},
      {{{"--wav", ""}}, "--wav needs a file name"},
      {{{"--wav", a}, {"--screenshot", b}, {"--video", a}}, "--wav and --video name the same file"},
      {{{"--wav", a}, {"--video", dir_.string() + "/./a.wav"}}, "name the same file"},
      {{{"--wav", At("hard")}, {"--video", At("hard2")}}, "name the same file"},
  };
  for (const Case& k : cases) {
    Parsed<> checked = CheckOutputPaths(k.outputs);
    EXPECT_EQ(bool(checked), k.refusal == nullptr) << checked.Error();
    if (k.refusal) {
      EXPECT_NE(checked.Error().find(k.refusal), std::string::npos) << checked.Error();
    }
  }
}

extern "C" void Wake(int) {}

// A FIFO nobody writes to: each signal wakes the wait, and `stop` decides
// whether it goes on.
TEST_F(OutputFiles, ASignalEndsTheWaitForAFifoWhenStopSaysSo) {
  struct sigaction wake {
  }, old{};
  wake.sa_handler = Wake;
  sigemptyset(&wake.sa_mask);
  wake.sa_flags = 0;  // no SA_RESTART, as the program's own handlers
  ASSERT_EQ(sigaction(SIGUSR1, &wake, &old), 0);
  const std::string fifo = At("keys.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  for (bool writerComes : {false, true}) {
    SCOPED_TRACE(writerComes ? "a writer comes" : "no writer");
    std::atomic<bool> done{false};
    std::atomic<int> wakes{0};
    const pthread_t reader = pthread_self();
    std::thread signaller([&] {
      while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!done) pthread_kill(reader, SIGUSR1);
        if (writerComes && wakes >= 2) {
          std::ofstream(fifo) << "ab";
          break;
        }
      }
    });
    Parsed<std::string> text = ReadInputFile(fifo, 100, "key script", [&] {
      ++wakes;
      return !writerComes;
    });
    done = true;
    signaller.join();
    if (writerComes) {
      ASSERT_TRUE(text) << text.Error();
      EXPECT_EQ(*text, "ab");
    } else {
      ASSERT_FALSE(text);
      EXPECT_EQ(text.Error(), "cannot read key script " + fifo + ": interrupted");
    }
    EXPECT_GE(wakes, 1);
  }
  sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
}  // namespace vx
