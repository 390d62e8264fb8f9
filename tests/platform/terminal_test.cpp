/*
 * Pins the exact text of the messages given when a terminal is too small or absent. The tests pass
 * plain numbers and strings to TooSmallNotice and NoTerminalReason and compare the returned text,
 * so none of them depends on the size of a real terminal.
 */
#include "platform/terminal/terminal.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/terminal/console_backend.h"

namespace tovik::test {
namespace {

// Both hosts' backends show these lines while the terminal is too small.
TEST(TerminalTest, TooSmallNoticeNamesTheSizeNeededAndTheSizeFound) {
  struct Case {
    int width, height;
    const char* first;
  };
  // One column short, rows short, and both zero: the size found is printed as given, while the
  // size needed stays 80 x 25.
  const Case cases[] = {
      {79, 25, "This screen needs at least 80 x 25; the terminal is 79 x 25."},
      {132, 10, "This screen needs at least 80 x 25; the terminal is 132 x 10."},
      {0, 0, "This screen needs at least 80 x 25; the terminal is 0 x 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    const std::array<std::string, 2> notice = TooSmallNotice(c.width, c.height, RowLayout{});
    EXPECT_EQ(notice[0], c.first);
    EXPECT_EQ(notice[1], "Please enlarge it (Ctrl-C ends without saving).");
  }
}

TEST(TerminalTest, TooSmallNoticeNamesTwentyFourRowsWhereAScreenCanDoWithThem) {
  // With SpareRow 24 the height needed drops to 24, so 23 rows are one short; with 0 it stays 25.
  EXPECT_EQ(TooSmallNotice(80, 23, RowLayout{.SpareRow = 24})[0],
            "This screen needs at least 80 x 24; the terminal is 80 x 23.");
  EXPECT_EQ(TooSmallNotice(80, 24, RowLayout{.SpareRow = 0})[0],
            "This screen needs at least 80 x 25; the terminal is 80 x 24.");
}

TEST(TerminalTest, NoTerminalReasonStartsWithTheProgram) {
  EXPECT_EQ(NoTerminalReason("tovikcfg", "standard input is not a terminal"),
            "tovikcfg needs a terminal: standard input is not a terminal");
}

}  // namespace
}  // namespace tovik::test
