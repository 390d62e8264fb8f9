/*
 * Checks the string helpers against tables of inputs and expected outputs, with no state shared
 * between the tests. The rows aim at the edges: empty text, a width or limit of 0, bytes above
 * 127, and text around 255 characters, where some helpers stop and others go on.
 */
#include "common/text_helpers.h"

#include <gtest/gtest.h>

namespace tovik::test {
namespace {

TEST(IsBlank, OnlyTabLineFeedCarriageReturnAndSpace) {
  struct Case {
    char c;
    bool blank;
  };
  // Beside the four: their neighbours, the end-of-file mark 26, code page 437's non-breaking
  // space 255, and 9 and 32 with the high bit set.
  const Case cases[] = {
      {'\t', true},  {'\n', true},  {'\r', true},    {' ', true},     {'\v', false},
      {'\f', false}, {'\0', false}, {'\b', false},   {'\x1A', false}, {'\x1F', false},
      {'!', false},  {'a', false},  {'\xFF', false}, {'\x89', false}, {'\xA0', false},
  };
  for (const Case& c : cases) {
    // Goes through unsigned char, so that byte 0xFF is reported as 255 and not as -1 where char is
    // signed.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
    EXPECT_EQ(IsBlank(c.c), c.blank);
  }
  // No other byte is a blank either.
  int blanks = 0;
  // Counting over the 256 byte values catches a blank that the table does not name.
  for (int c = 0; c < 256; ++c) {
    blanks += IsBlank(static_cast<char>(c)) ? 1 : 0;
  }
  EXPECT_EQ(blanks, 4);
}

TEST(UpperString, ChangesOnlyAsciiLetters) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The letters' neighbours stay, and so do code page 437's accented letters (0x84 a with
  // diaeresis, 0x8E its capital).
  const Case cases[] = {
      {"force", "FORCE"},
      {"Mixed Case 123", "MIXED CASE 123"},
      {"`az{ @AZ[", "`AZ{ @AZ["},
      {"\x84\x8E\xE1\xFF", "\x84\x8E\xE1\xFF"},
      {std::string(300, 'q'), std::string(300, 'Q')},  // all of a long argument
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // UpperString changes its argument in place, so it gets a copy.
    std::string s = c.in;
    UpperString(s);
    EXPECT_EQ(s, c.out);
  }
}

// The two differ in the side they fill, not in what they cut: to width 5 they give xxabc and
// abcxx, but to width 2 both make ab. The width is a uint8_t, so 255 is the largest.
TEST(Pad, CutsKeepingTheBeginningOrFillsToTheWidth) {
  struct Case {
    const char* text;
    uint8_t width;
    char fill;
    const char* left;
    const char* right;
  };
  const Case cases[] = {
      {"abc", 5, 'x', "xxabc", "abcxx"},
      {"abc", 5, '0', "00abc", "abc00"},
      {"abc", 3, 'x', "abc", "abc"},
      {"abc", 2, 'x', "ab", "ab"},
      {"abc", 0, 'x', "", ""},
      {"", 3, ' ', "   ", "   "},
      {"", 0, ' ', "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " to " + std::to_string(c.width));
    EXPECT_EQ(PadLeft(c.text, c.width, c.fill), c.left);
    EXPECT_EQ(PadRight(c.text, c.width, c.fill), c.right);
  }
  EXPECT_EQ(PadRight("", 255, '-'), std::string(255, '-'));
  // A longer text is a short string's first 255 characters.
  EXPECT_EQ(PadLeft(std::string(300, 'a') + "b", 255, ' '), std::string(255, 'a'));
}

// Blanks inside the text stay, and a text of nothing but blanks becomes empty from either side.
TEST(Trim, RemovesBlanksFromTheChosenEnds) {
  struct Case {
    const char* text;
    const char* left;
    const char* right;
    const char* both;
  };
  const Case cases[] = {
      {"  a b  ", "a b  ", "  a b", "a b"},
      {"\t\r\nword\r\n", "word\r\n", "\t\r\nword", "word"},
      {"plain", "plain", "plain", "plain"},
      {" \t\r\n ", "", "", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TrimLeft(c.text), c.left);
    EXPECT_EQ(TrimRight(c.text), c.right);
    EXPECT_EQ(Trim(c.text), c.both);
  }
  // Character 0 and 26 are not blanks.
  EXPECT_EQ(Trim(std::string("\0x\x1a", 3)), std::string("\0x\x1a", 3));
}

TEST(RepeatChar, GivesCountCopies) {
  EXPECT_EQ(RepeatChar('x', 0), "");
  EXPECT_EQ(RepeatChar('\xdb', 3), "\xdb\xdb\xdb");
  EXPECT_EQ(RepeatChar('-', 255), std::string(255, '-'));
}

// The limit is a std::size_t and not bound to 255: 300 characters cut at 256 keep 256. A limit
// beyond the end leaves the text as it is.
TEST(Cut, KeepsTheFirstCharactersUpToTheLimit) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  const Case cases[] = {
      {"", 0, ""},
      {"abc", 0, ""},
      {"abc", 2, "ab"},
      {"abc", 3, "abc"},
      {"abc", 80, "abc"},
      {std::string(300, 'x'), 256, std::string(256, 'x')},
      {"C:\\X\\", 3, "C:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20) + " / " + std::to_string(c.limit));
    EXPECT_EQ(Cut(c.text, c.limit), c.expected);
  }
}

// Words are numbered from 1, and a run of blanks separates like a single one. Number 0 and numbers
// past the last word give an empty string. Character 26 is not a blank, so it stays part of its
// word.
TEST(Words, CountAndPickWordsBetweenBlanks) {
  struct Case {
    const char* text;
    uint8_t count;
    const char* first;
    const char* second;
    const char* third;
  };
  const Case cases[] = {
      {"", 0, "", "", ""},
      {"  \t  ", 0, "", "", ""},
      {"one\ttwo", 2, "one", "two", ""},
      {"   single   ", 1, "single", "", ""},
      {"  C:\\A.TXT   D:\\OUT\\  ", 2, "C:\\A.TXT", "D:\\OUT\\", ""},
      {"a  b\r\nc", 3, "a", "b", "c"},
      {"x\x1a y", 2, "x\x1a", "y", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WordCount(c.text), c.count);
    EXPECT_EQ(NthWord(c.text, 0), "");
    EXPECT_EQ(NthWord(c.text, 1), c.first);
    EXPECT_EQ(NthWord(c.text, 2), c.second);
    EXPECT_EQ(NthWord(c.text, 3), c.third);
    EXPECT_EQ(NthWord(c.text, 255), "");
  }
}

TEST(Words, ManyWordsInAFullShortString) {
  std::string text;
  for (int i = 0; i < 128; ++i) {
    text += "w ";  // 256 characters: the last blank is beyond 255
  }
  // Word n is the character at position 2n - 1, so word 128 is character 255, the last one within
  // the limit, and still counts.
  EXPECT_EQ(WordCount(text), 128);
  EXPECT_EQ(NthWord(text, 128), "w");
  EXPECT_EQ(NthWord(text, 129), "");
}

}  // namespace
}  // namespace tovik::test
