// Replays the fuzzers' inputs in the ordinary test binaries: every seed of
// fuzz/corpus/ and every input kept in fuzz/regressions/ after it once
// crashed or hung a target. Each goes through the very function the fuzzer
// calls, which returns for every outcome the program expects.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/fuzz_inputs.h"
#include "fuzz/online_host.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

struct Target {
  const char* name;
  void (*run)(const uint8_t*, size_t);
};

// Test names and failure messages show the target by name.
void PrintTo(const Target& target, std::ostream* os) {
  *os << target.name;
}

void Game(const uint8_t* data, size_t size) {
  fuzz::GameInput(data, size);
}

const Target kTargets[] = {
    {"turtle", fuzz::TurtleInput},          {"music", fuzz::MusicInput},
    {"keyscript", fuzz::KeyScriptInput},    {"game", Game},
    {"replay", fuzz::ReplayInput},          {"protocol", fuzz::ProtocolInput},
    {"online_host", fuzz::OnlineHostInput}, {"relay", fuzz::RelayInput},
};

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FuzzInputs : public testing::TestWithParam<Target> {};

TEST_P(FuzzInputs, EveryKeptInputEndsAsExpected) {
  const Target& target = GetParam();
  int replayed = 0;
  for (const char* folder : {"fuzz/corpus", "fuzz/regressions"}) {
    const fs::path dir = fs::path(VX_SOURCE_DIR) / folder / target.name;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      const std::vector<uint8_t> bytes = ReadBytes(entry.path());
      SCOPED_TRACE(entry.path().string());
      EXPECT_NO_THROW(target.run(bytes.data(), bytes.size()));
      ++replayed;
    }
  }
  // The seed corpus is part of the source tree.
  EXPECT_GT(replayed, 0);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, FuzzInputs, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& info) {
                           return std::string(info.param.name);
                         });

// The game harness itself: the seeds reach the fight and the menus and end
// when their keys run out, and an input of nothing ends at the first look.
TEST(FuzzGameHarness, EmptyInputEndsAtTheFirstLook) {
  EXPECT_EQ(fuzz::GameInput(nullptr, 0), 1u);
}

TEST(FuzzGameHarness, EveryByteIsOneLook) {
  // Bytes of no effect on the splash's key test: each is one look, and the
  // look after the last ends the run.
  const std::vector<uint8_t> nothing(50, fuzz::KeystrokeDriver::kNothing);
  EXPECT_EQ(fuzz::GameInput(nothing.data(), nothing.size()), 51u);
}

}  // namespace
}  // namespace vx
