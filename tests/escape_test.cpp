#include <gtest/gtest.h>

#include "hosts/common/replay.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace vx {
namespace {

// What a message may show of a file's bytes: text as it is, anything a
// terminal could take as a command escaped.
TEST(EscapeBytes, ControlsAndBrokenUtf8AreEscapedTextIsNot) {
  const struct {
    std::string bytes, shown;
  } cases[] = {
      {"left.punch = F", "left.punch = F"},
      {"\x1b[2J", "\\x1b[2J"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there\r\n\x7f", "tab\\x09here\\x0d\\x0a\\x7f"},
      {"C:\\keys", "C:\\\\keys"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae"},
      {"\xc2\x9b"
       "1m",
       "\\xc2\\x9b1m"},  // the C1 CSI, as UTF-8
      {"\x9b"
       "1m",
       "\\x9b1m"},                                   // and as a byte of its own
      {"\xc0\xaf", "\\xc0\\xaf"},                    // an overlong "/"
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xe2\x82", "\\xe2\\x82"},                    // cut short
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeBytes(c.bytes), c.shown) << c.shown;
}

// A file's name in a message is shown as its bytes are: escaped.
TEST(EscapeBytes, FileNamesInMessagesAreEscaped) {
  const std::string name = "/nonexistent/a\x1b[2J\x9b\xc2\x9b";
  for (const std::string& error :
       {ProbeOutput(name).Error(), OpenInputFile(name, "replay", nullptr).Error()}) {
    EXPECT_NE(error.find("/nonexistent/a\\x1b[2J\\x9b\\xc2\\x9b: "), std::string::npos) << error;
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
  }
  const std::string replay = ReplayReader::FromText("vexaroon replay 9\n", name).Error();
  EXPECT_NE(replay.find("replay /nonexistent/a\\x1b[2J\\x9b\\xc2\\x9b"), std::string::npos)
      << replay;
}

}  // namespace
}  // namespace vx
