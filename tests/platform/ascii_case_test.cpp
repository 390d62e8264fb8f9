/*
 * Checks AsciiUpper and AsciiLower against one table. Its rows hold both ends of each letter range
 * and their direct neighbours, such as '@' and '[' around the capitals, so a range check that is
 * off by one fails.
 */
#include "platform/base/ascii_case.h"

#include <gtest/gtest.h>

namespace tovik::test {
namespace {

TEST(AsciiCase, ChangesOnlyTheAsciiLetters) {
  struct Case {
    char c;
    char upper;
    char lower;
  };
  const Case cases[] = {
      {'a', 'A', 'a'},          {'z', 'Z', 'z'},          {'A', 'A', 'a'},    {'Z', 'Z', 'z'},
      {'m', 'M', 'm'},          {'`', '`', '`'},          {'{', '{', '{'},    {'@', '@', '@'},
      {'[', '[', '['},          {'5', '5', '5'},          {'\0', '\0', '\0'}, {' ', ' ', ' '},
      {'\x84', '\x84', '\x84'},  // a with diaeresis in code page 437 stays
      {'\x8E', '\x8E', '\x8E'},  // and its capital
      {'\xE1', '\xE1', '\xE1'}, {'\xFF', '\xFF', '\xFF'},
  };
  for (const Case& c : cases) {
    // The detour through unsigned char makes '\xFF' trace as 255, not as -1 where char is signed.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
    EXPECT_EQ(AsciiUpper(c.c), c.upper);
    EXPECT_EQ(AsciiLower(c.c), c.lower);
  }
}

}  // namespace
}  // namespace tovik::test
