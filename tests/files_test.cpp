#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/png.h"
#include "platform/sound.h"

namespace vx {
namespace {

// Outputs are renamed over their target: a device or a directory standing
// there must be refused, never replaced (as root, /dev/null would become a
// regular file).
TEST(OutputFiles, DevicesAndDirectoriesAreRefusedNotReplaced) {
  EXPECT_EQ(OutputTargetProblem("/dev/null"), "not a regular file");
  EXPECT_NE(OutputTargetProblem("/tmp"), "");
  EXPECT_EQ(OutputTargetProblem("/nonexistent-dir-for-test/x.png"), "");

  Screen screen;
  EXPECT_THROW(WritePng(screen, "/dev/null"), std::runtime_error);
  EXPECT_THROW(WavWriter("/dev/null", 48000), std::runtime_error);
  struct stat info {};
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

}  // namespace
}  // namespace vx
