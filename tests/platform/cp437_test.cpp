/*
 * Checks the conversion between code page 437 bytes and Unicode, and the UTF-8 encoding for
 * output. The two directions differ on purpose: each byte has a visible glyph, but the glyphs of
 * bytes below 32 and of 127 do not convert back.
 */
#include "platform/base/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tovik::test {
namespace {

TEST(Cp437, KnownGlyphs) {
  struct Case {
    int byte;
    char32_t shown;
  };
  const Case cases[] = {{0, U' '},         {1, U'\u263A'},    {3, U'\u2665'},    {13, U'\u266A'},
                        {27, U'\u2190'},   {31, U'\u25BC'},   {'A', U'A'},       {127, U'\u2302'},
                        {0x80, U'\u00C7'}, {0xB0, U'\u2591'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'},
                        {0xC9, U'\u2554'}, {0xDA, U'\u250C'}, {0xDB, U'\u2588'}, {0xDF, U'\u2580'},
                        {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(Cp437ToUnicode(static_cast<uint8_t>(c.byte)), c.shown);
  }
}

TEST(Cp437, EveryByteShowsDistinctlyAndPrintableOnesTypeBack) {
  std::set<char32_t> seen;
  // Byte 0 is left out because it shows as a space, just as byte 32 does, and would count as a
  // duplicate.
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char32_t c = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(seen.insert(c).second) << "shown twice";
    EXPECT_GE(c, U' ') << "a control character would not show";
    const bool printable = b >= 32 && b != 127;
    // For example 0xDB comes back as 219, while the note sign shown for 13 gives -1, so it cannot
    // enter as Enter.
    EXPECT_EQ(UnicodeToCp437(c), printable ? b : -1);
  }
}

TEST(Cp437, UnmappableCharactersHaveNoByte) {
  for (char32_t c :
       {U'\u20AC', U'\u00E3', U'\U0001F600', U'\0', U'\x1B', U'\x7F', char32_t{0x110000}}) {
    EXPECT_EQ(UnicodeToCp437(c), -1) << static_cast<uint32_t>(c);
  }
}

TEST(Cp437, Utf8Encoding) {
  struct Case {
    char32_t c;
    std::string bytes;
  };
  const Case cases[] = {{U'A', "A"},
                        {U'\u00E4', "\xc3\xa4"},
                        {U'\u2588', "\xe2\x96\x88"},
                        {U'\U0001F600', "\xf0\x9f\x98\x80"},
                        {char32_t{0xD800}, ""},
                        {char32_t{0x110000}, ""}};
  for (const Case& c : cases) {
    char out[4];
    // The length decides what is compared: up to four bytes, and 0 for a surrogate or a value
    // above 0x10FFFF.
    const int n = EncodeUtf8(c.c, out);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), c.bytes);
  }
}

}  // namespace
}  // namespace tovik::test
