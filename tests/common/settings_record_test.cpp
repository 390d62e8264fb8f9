/*
 * Checks the codec between a SettingsRecord and its fixed-size byte image, and the values a reset
 * record gets. The layout tests compare encoded bytes with hand-placed offsets, then decode
 * altered, overlong or cut-off images and look at the fields, so both directions are pinned
 * separately from each other. Strings are stored as a length byte followed by characters in a
 * field of fixed width.
 */
#include "common/settings_record.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tests/support/settings_bytes.h"

namespace tovik::test {
namespace {

// ---- the byte layout ----

TEST(SettingsLayout, DefaultsEncodeAtTheirOffsets) {
  const std::string bytes = EncodeSettings(Defaults());
  ASSERT_EQ(bytes.size(), SETTINGS_FILE_SIZE);
  // The explicit length 6 is needed because the bytes contain zeros. C8 00 is 200 and 23 00 00 00
  // is 35, low byte first.
  EXPECT_EQ(bytes.substr(0, 6), std::string("\xC8\x00\x23\x00\x00\x00", 6));
  // Starting from zeros means the whole-image comparison also proves that every byte not placed
  // below is zero.
  std::string expected(SETTINGS_FILE_SIZE, '\0');
  Put(expected, 0, Le16(200));
  Put(expected, 2, Le32(35));
  Put(expected, 656, "\x0E\x09\x04\x0E\x03\x09");  // number, title, ruler, date, bar, goal
  Put(expected, 663, Counted(DEFAULT_BBS_NAME));
  Put(expected, 820, Le32(15));
  Put(expected, 890, Le16(1));
  Put(expected, 892, Counted("TOVIK.LOG"));
  EXPECT_EQ(bytes, expected);
}

TEST(SettingsLayout, EveryFieldAtItsOffsetLittleEndian) {
  const SettingsRecord r = Distinct();
  const std::string bytes = EncodeSettings(r);
  // Must stop the test on failure, since substr throws when an offset lies beyond the end.
  ASSERT_EQ(bytes.size(), SETTINGS_FILE_SIZE);
  struct Case {
    const char* field;
    std::size_t offset;
    std::string bytes;
  };
  // Slots count from 1, four bytes each: slot 80 of CallTotals is at 6 + 79 * 4 = 322, and
  // MessageTotals follows at 326. The last row ends at 961 + 575 = 1536.
  const Case cases[] = {
      {"FormatMark", 0, Le16(0x1234)},
      {"CallsGoal", 2, Le32(-2)},
      {"CallTotals slot 1", 6, Le32(7)},
      {"CallTotals slot 2", 10, Le32(1007)},
      {"CallTotals slot 80", 322, Le32(79007)},
      {"MessageTotals slot 1", 326, Le32(-1)},
      {"MessageTotals slot 80", 642, Le32(-238)},
      {"MessageAdjust", 646, Le32(INT32_MAX)},
      {"LastRunDate", 650, Le16(2026) + Le16(12) + Le16(22)},
      {"colours and days", 656, std::string("\x01\x02\x03\x04\x05\x1c\x02", 7)},
      {"BbsName", 663, Counted(r.BbsName)},
      {"AvatarEnabled", 699, "\x01"},
      {"CallAdjust", 700, "\x01\x02\x03\x04"},
      {"OutputPath", 704, Counted(r.OutputPath)},
      {"Reserved784", 784, std::string(36, '\xAA')},
      {"MessagesGoal", 820, Le32(0x01020304)},
      {"UsersPath", 824, Counted(r.UsersPath)},
      {"PickIndex", 890, Le16(0xBEEF)},
      {"LogPath", 892, Counted(r.LogPath)},
      {"CallsFallSeen", 958, "\x58"},
      {"Reserved959", 959, "\x59"},
      {"RedrawPending", 960, "\x01"},
      {"Reserved961", 961, std::string(575, '\x61')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(bytes.substr(c.offset, c.bytes.size()), c.bytes);
  }
  // Decoding is checked against the record as well, so a wrong offset on the reading side fails
  // too.
  ExpectSameRecord(DecodeSettings(bytes), r);
}

TEST(SettingsLayout, OverlongLengthBytesAreCutToTheField) {
  // Every byte 0xFF: each length byte claims 255 characters.
  std::string bytes(SETTINGS_FILE_SIZE, '\xFF');
  Put(bytes, 699, "\x07");  // the byte after BbsName must not become part of it
  const SettingsRecord r = DecodeSettings(bytes);
  // The limits of the layout, written out: 35, 79, 65 and 65 characters.
  EXPECT_EQ(r.BbsName, std::string(35, '\xFF'));
  EXPECT_EQ(r.OutputPath, std::string(79, '\xFF'));
  EXPECT_EQ(r.UsersPath, std::string(65, '\xFF'));
  EXPECT_EQ(r.LogPath, std::string(65, '\xFF'));
  EXPECT_EQ(r.AvatarEnabled, 7);
  // Encoding again must write the cut lengths, not the 255 that was read.
  const std::string again = EncodeSettings(r);
  EXPECT_EQ(static_cast<uint8_t>(again[663]), 35);
  EXPECT_EQ(static_cast<uint8_t>(again[704]), 79);
  EXPECT_EQ(static_cast<uint8_t>(again[824]), 65);
  EXPECT_EQ(static_cast<uint8_t>(again[892]), 65);
}

TEST(SettingsLayout, BytesAfterAStringAreIgnoredAndWrittenAsZeros) {
  std::string bytes = EncodeSettings(Defaults());
  // The literal is split because a hex escape takes in all following hex digits, and a, b and c
  // are hex digits.
  Put(bytes, 663,
      "\x03"
      "abcGARBAGE");
  const SettingsRecord r = DecodeSettings(bytes);
  EXPECT_EQ(r.BbsName, "abc");
  // The field is 36 bytes: the length, three characters and 32 zeros.
  EXPECT_EQ(EncodeSettings(r).substr(663, 36), Counted("abc") + std::string(32, '\0'));

  SettingsRecord too_long = Defaults();
  too_long.BbsName = std::string(50, 'n');
  too_long.LogPath = std::string(100, 'p');
  const SettingsRecord stored = DecodeSettings(EncodeSettings(too_long));
  EXPECT_EQ(stored.BbsName, std::string(BBS_NAME_MAX, 'n'));
  EXPECT_EQ(stored.LogPath, std::string(LOG_PATH_MAX, 'p'));
  EXPECT_EQ(stored.CallsFallSeen, too_long.CallsFallSeen);  // nothing spilled into the next field
}

TEST(SettingsLayout, ShortInputDecodesAsZerosBeyondItsEnd) {
  const SettingsRecord r = DecodeSettings(std::string("\xC8\x00\x23", 3));
  EXPECT_EQ(r.FormatMark, 200);
  // Only the low byte of this four-byte number is present; the other three count as zeros, giving
  // 35.
  EXPECT_EQ(r.CallsGoal, 0x23);
  EXPECT_EQ(r.BbsName, "");
}

TEST(ApplyDefaults, StartsFromAnAllZeroRecord) {
  // Starting from a filled record exposes any field that ApplyDefaults leaves untouched.
  SettingsRecord r = Distinct();
  ApplyDefaults(r);
  SettingsRecord expected;
  expected.FormatMark = 200;
  expected.CallsGoal = 35;
  expected.NumberColor = 14;
  expected.TitleColor = 9;
  expected.RulerColor = 4;
  expected.DateColor = 14;
  expected.BarColor = 3;
  expected.GoalColor = 9;
  expected.BbsName = "Your BBS";
  expected.MessagesGoal = 15;
  expected.PickIndex = 1;
  expected.LogPath = "TOVIK.LOG";
  ExpectSameRecord(r, expected);
}

}  // namespace
}  // namespace tovik::test
