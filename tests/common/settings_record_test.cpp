#include "common/settings_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "platform/base/dos_error.h"
#include "tests/support/exit_expectation.h"
#include "tests/support/fault_fs.h"
#include "tests/support/temp_dir.h"

namespace tovik::test {
namespace {

const std::vector<std::string> WRONG_SIZE = {"", "\a** TOVIK.DAT is the wrong size!"};

std::string Le32(int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
          static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

std::string Le16(uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// A string field as stored: the length byte, then the characters.
std::string Counted(const std::string& text) { return static_cast<char>(text.size()) + text; }

void Put(std::string& bytes, std::size_t offset, const std::string& part) {
  bytes.replace(offset, part.size(), part);
}

SettingsRecord Defaults() {
  SettingsRecord record;
  ApplyDefaults(record);
  return record;
}

// Compares every field, so a failure names the field.
void ExpectSameRecord(const SettingsRecord& a, const SettingsRecord& b) {
  EXPECT_EQ(a.FormatMark, b.FormatMark);
  EXPECT_EQ(a.CallsGoal, b.CallsGoal);
  EXPECT_EQ(a.CallTotals, b.CallTotals);
  EXPECT_EQ(a.MessageTotals, b.MessageTotals);
  EXPECT_EQ(a.MessageAdjust, b.MessageAdjust);
  EXPECT_EQ(a.LastRunDate.Year, b.LastRunDate.Year);
  EXPECT_EQ(a.LastRunDate.Month, b.LastRunDate.Month);
  EXPECT_EQ(a.LastRunDate.Day, b.LastRunDate.Day);
  EXPECT_EQ(a.NumberColor, b.NumberColor);
  EXPECT_EQ(a.TitleColor, b.TitleColor);
  EXPECT_EQ(a.RulerColor, b.RulerColor);
  EXPECT_EQ(a.DateColor, b.DateColor);
  EXPECT_EQ(a.BarColor, b.BarColor);
  EXPECT_EQ(a.GoalColor, b.GoalColor);
  EXPECT_EQ(a.DaysMode, b.DaysMode);
  EXPECT_EQ(a.BbsName, b.BbsName);
  EXPECT_EQ(a.AvatarEnabled, b.AvatarEnabled);
  EXPECT_EQ(a.CallAdjust, b.CallAdjust);
  EXPECT_EQ(a.OutputPath, b.OutputPath);
  EXPECT_EQ(a.Reserved784, b.Reserved784);
  EXPECT_EQ(a.MessagesGoal, b.MessagesGoal);
  EXPECT_EQ(a.UsersPath, b.UsersPath);
  EXPECT_EQ(a.PickIndex, b.PickIndex);
  EXPECT_EQ(a.LogPath, b.LogPath);
  EXPECT_EQ(a.CallsFallSeen, b.CallsFallSeen);
  EXPECT_EQ(a.Reserved959, b.Reserved959);
  EXPECT_EQ(a.RedrawPending, b.RedrawPending);
  EXPECT_EQ(a.Reserved961, b.Reserved961);
}

// A record in which every field holds a value of its own, strings at their maximum.
SettingsRecord Distinct() {
  SettingsRecord r;
  r.FormatMark = 0x1234;
  r.CallsGoal = -2;
  for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
    r.CallTotals[i] = static_cast<int32_t>(i) * 1000 + 7;
    r.MessageTotals[i] = -static_cast<int32_t>(i) * 3 - 1;
  }
  r.MessageAdjust = INT32_MAX;
  r.LastRunDate = {2026, 12, 22};
  r.NumberColor = 1;
  r.TitleColor = 2;
  r.RulerColor = 3;
  r.DateColor = 4;
  r.BarColor = 5;
  r.GoalColor = 28;
  r.DaysMode = 2;
  r.BbsName = std::string(BBS_NAME_MAX, 'b');
  r.AvatarEnabled = 1;
  r.CallAdjust = 0x04030201;
  r.OutputPath = std::string(OUTPUT_PATH_MAX, 'o');
  r.Reserved784.fill(0xAA);
  r.MessagesGoal = 0x01020304;
  r.UsersPath = std::string(USERS_PATH_MAX, 'u');
  r.PickIndex = 0xBEEF;
  r.LogPath = std::string(LOG_PATH_MAX, 'l');
  r.CallsFallSeen = 0x58;
  r.Reserved959 = {0x59};
  r.RedrawPending = 1;
  r.Reserved961.fill(0x61);
  return r;
}

// ---- the byte layout ----

TEST(SettingsLayout, DefaultsEncodeAtTheirOffsets) {
  const std::string bytes = EncodeSettings(Defaults());
  ASSERT_EQ(bytes.size(), SETTINGS_FILE_SIZE);
  EXPECT_EQ(bytes.substr(0, 6), std::string("\xC8\x00\x23\x00\x00\x00", 6));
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
  ASSERT_EQ(bytes.size(), SETTINGS_FILE_SIZE);
  struct Case {
    const char* field;
    std::size_t offset;
    std::string bytes;
  };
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
  ExpectSameRecord(DecodeSettings(bytes), r);
}

// The table the codec, the defaults and the editors read, against the layout written out here.
TEST(SettingsLayout, TheFieldTableNamesEachFieldWithItsPlaceAndLimit) {
  struct Row {
    const char* name;
    std::size_t offset, size, limit;
  };
  const Row rows[] = {
      {"FormatMark", 0, 2, 0},        {"CallsGoal", 2, 4, 0},       {"CallTotals", 6, 320, 0},
      {"MessageTotals", 326, 320, 0}, {"MessageAdjust", 646, 4, 0}, {"LastRunDate", 650, 6, 0},
      {"NumberColor", 656, 1, 0},     {"TitleColor", 657, 1, 0},    {"RulerColor", 658, 1, 0},
      {"DateColor", 659, 1, 0},       {"BarColor", 660, 1, 0},      {"GoalColor", 661, 1, 0},
      {"DaysMode", 662, 1, 0},        {"BbsName", 663, 36, 35},     {"AvatarEnabled", 699, 1, 0},
      {"CallAdjust", 700, 4, 0},      {"OutputPath", 704, 80, 79},  {"Reserved784", 784, 36, 0},
      {"MessagesGoal", 820, 4, 0},    {"UsersPath", 824, 66, 65},   {"PickIndex", 890, 2, 0},
      {"LogPath", 892, 66, 65},       {"CallsFallSeen", 958, 1, 0}, {"Reserved959", 959, 1, 0},
      {"RedrawPending", 960, 1, 0},   {"Reserved961", 961, 575, 0},
  };
  ASSERT_EQ(std::size(SETTINGS_FIELDS), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    const SettingsField& f = SETTINGS_FIELDS[i];
    EXPECT_STREQ(f.Name, rows[i].name);
    EXPECT_EQ(f.Offset, rows[i].offset);
    EXPECT_EQ(f.Size, rows[i].size);
    EXPECT_EQ(f.Limit, rows[i].limit);
  }
  EXPECT_EQ(TextLimit(&SettingsRecord::BbsName), 35u);
  EXPECT_EQ(TextLimit(&SettingsRecord::OutputPath), 79u);
  EXPECT_EQ(TextLimit(&SettingsRecord::UsersPath), 65u);
  EXPECT_EQ(TextLimit(&SettingsRecord::LogPath), 65u);
}

TEST(SettingsLayout, OverlongLengthBytesAreCutToTheField) {
  // Every byte 0xFF: each length byte claims 255 characters.
  std::string bytes(SETTINGS_FILE_SIZE, '\xFF');
  Put(bytes, 699, "\x07");  // the byte after BbsName must not become part of it
  const SettingsRecord r = DecodeSettings(bytes);
  EXPECT_EQ(r.BbsName, std::string(BBS_NAME_MAX, '\xFF'));
  EXPECT_EQ(r.OutputPath, std::string(OUTPUT_PATH_MAX, '\xFF'));
  EXPECT_EQ(r.UsersPath, std::string(USERS_PATH_MAX, '\xFF'));
  EXPECT_EQ(r.LogPath, std::string(LOG_PATH_MAX, '\xFF'));
  EXPECT_EQ(r.AvatarEnabled, 7);
  const std::string again = EncodeSettings(r);
  EXPECT_EQ(static_cast<uint8_t>(again[663]), BBS_NAME_MAX);
  EXPECT_EQ(static_cast<uint8_t>(again[704]), OUTPUT_PATH_MAX);
  EXPECT_EQ(static_cast<uint8_t>(again[824]), USERS_PATH_MAX);
  EXPECT_EQ(static_cast<uint8_t>(again[892]), LOG_PATH_MAX);
}

TEST(SettingsLayout, BytesAfterAStringAreIgnoredAndWrittenAsZeros) {
  std::string bytes = EncodeSettings(Defaults());
  Put(bytes, 663,
      "\x03"
      "abcGARBAGE");
  const SettingsRecord r = DecodeSettings(bytes);
  EXPECT_EQ(r.BbsName, "abc");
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
  EXPECT_EQ(r.CallsGoal, 0x23);
  EXPECT_EQ(r.BbsName, "");
}

TEST(ApplyDefaults, StartsFromAnAllZeroRecord) {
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

// ---- NormaliseHistory ----

HistorySlots Slots(std::initializer_list<int32_t> leading, int32_t rest) {
  HistorySlots slots;
  slots.fill(rest);
  std::size_t i = 0;
  for (int32_t v : leading) {
    slots[i++] = v;
  }
  return slots;
}

TEST(NormaliseHistory, FillsLeadingZerosAndGivesDailyDifferences) {
  struct Case {
    const char* name;
    HistorySlots totals;
    HistorySlots filled;
    HistorySlots diffs;
    int32_t max;
  };
  HistorySlots falling = Slots({}, 100);
  for (std::size_t i = 40; i < SLOT_COUNT; ++i) {
    falling[i] = 90;
  }
  HistorySlots falling_diffs = Slots({}, 0);
  falling_diffs[40] = -10;
  HistorySlots only_last = Slots({}, 0);
  only_last[79] = 7;
  const Case cases[] = {
      {"worked example", Slots({0, 0, 5, 7, 7, 12}, 12), Slots({5, 5, 5, 7, 7, 12}, 12),
       Slots({0, 0, 0, 2, 0, 5}, 0), 5},
      {"falling total", falling, falling, falling_diffs, 0},
      {"all zero", Slots({}, 0), Slots({}, 0), Slots({}, 0), 0},
      {"only slot 80", only_last, Slots({}, 7), Slots({}, 0), 0},
      {"wraps as 32 bits", Slots({INT32_MIN}, INT32_MAX), Slots({INT32_MIN}, INT32_MAX),
       Slots({0, -1}, 0), 0},
      {"largest rise", Slots({1, 1, INT32_MAX}, INT32_MAX), Slots({1, 1, INT32_MAX}, INT32_MAX),
       Slots({0, 0, INT32_MAX - 1}, 0), INT32_MAX - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HistorySlots totals = c.totals;
    HistorySlots diffs = Slots({}, 12345);  // whatever was there is replaced
    int32_t max = -99;
    NormaliseHistory(totals, diffs, max);
    EXPECT_EQ(totals, c.filled);
    EXPECT_EQ(diffs, c.diffs);
    EXPECT_EQ(max, c.max);
  }
}

// ---- LoadSettings and SaveSettings in a directory ----

class SettingsFileTest : public ::testing::Test {
 protected:
  SettingsFileTest() : here_(dir_.path()) {}

  TempDir dir_;
  ScopedChdir here_;
};

TEST_F(SettingsFileTest, AMissingFileIsCreatedFromTheRecord) {
  SettingsRecord r = Defaults();
  LoadSettings(r);
  const std::string file = dir_.Read("TOVIK.DAT");
  ASSERT_EQ(file.size(), SETTINGS_FILE_SIZE);
  EXPECT_EQ(file.substr(0, 6), std::string("\xC8\x00\x23\x00\x00\x00", 6));
  EXPECT_EQ(file.substr(892, 10), "\x09TOVIK.LOG");
  EXPECT_EQ(r.PickIndex, 1);
  EXPECT_EQ(file, EncodeSettings(Defaults()));
  ExpectSameRecord(r, DecodeSettings(file));
  EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"TOVIK.DAT"});
}

TEST_F(SettingsFileTest, TheFileIsFoundInAnyLetterCaseAndSavedUnderItsName) {
  SettingsRecord stored = Distinct();
  stored.Reserved961.fill(0);
  dir_.Write("tovik.dat", EncodeSettings(stored));
  SettingsRecord r = Defaults();
  LoadSettings(r);
  EXPECT_EQ(r.BbsName, stored.BbsName);
  r.BbsName = "Changed";
  SaveSettings(r);
  EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"tovik.dat"});
  EXPECT_EQ(dir_.Read("tovik.dat"), EncodeSettings(r));
}

TEST_F(SettingsFileTest, AnyOtherSizeEndsWithTheWrongSizeMessageAndLeavesTheFile) {
  for (const std::size_t size : {0u, 1u, 376u, 378u, 1535u, 1537u, 3072u}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
      bytes[i] = static_cast<char>(i * 7);
    }
    dir_.Write("TOVIK.DAT", bytes);
    SettingsRecord r = Defaults();
    const ExitRequest exit = ExitOf([&] { LoadSettings(r); });
    EXPECT_EQ(exit.Code, 0);
    EXPECT_EQ(exit.Lines, WRONG_SIZE);
    EXPECT_EQ(dir_.Read("TOVIK.DAT"), bytes);
    EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"TOVIK.DAT"});
  }
}

TEST_F(SettingsFileTest, TheEarlierLayoutIsConverted) {
  struct Case {
    const char* name;
    int32_t first_total;  // total 1; totals 2 to 30 rise from 2000
    int32_t filled;       // slots 1 to 50 in memory after loading
  };
  const Case cases[] = {
      {"newest total set: leading slots filled in memory", 1500, 1500},
      {"first totals zero: filled from the first non-zero one", 0, 2002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string old(LEGACY_FILE_SIZE, '\xEE');  // bytes 130 on are not used
    Put(old, 0, Le32(50));
    Put(old, 4, Le32(c.first_total));
    for (int32_t i = 2; i <= 30; ++i) {
      Put(old, 4 * static_cast<std::size_t>(i), Le32(2000 + i));
    }
    Put(old, 124, Le16(2025) + Le16(3) + Le16(14));
    dir_.Write("TOVIK.DAT", old);

    SettingsRecord r = Defaults();
    LoadSettings(r);

    SettingsRecord in_file = Defaults();
    in_file.CallsGoal = 50;
    in_file.LastRunDate = {2025, 3, 14};
    in_file.CallTotals[50] = c.first_total;
    for (std::size_t i = 2; i <= 30; ++i) {
      in_file.CallTotals[49 + i] = 2000 + static_cast<int32_t>(i);
    }
    EXPECT_EQ(dir_.Read("TOVIK.DAT"), EncodeSettings(in_file));  // the zeros stay in the file
    EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"TOVIK.DAT"});

    SettingsRecord in_memory = in_file;
    for (std::size_t i = 0; i < 50; ++i) {
      in_memory.CallTotals[i] = c.filled;
    }
    if (c.first_total == 0) {
      in_memory.CallTotals[50] = c.filled;
    }
    ExpectSameRecord(r, in_memory);
  }
}

TEST_F(SettingsFileTest, LoadingFillsLeadingZerosOnlyWhenTheNewestCallsSlotIsSet) {
  struct Case {
    const char* name;
    HistorySlots calls;
    HistorySlots messages;
    HistorySlots calls_after;
    HistorySlots messages_after;
  };
  const Case cases[] = {
      {"both filled", Slots({0, 0, 5}, 9), Slots({0, 3}, 4), Slots({5, 5, 5}, 9), Slots({3, 3}, 4)},
      {"newest calls slot 0: both untouched", Slots({0, 0, 5, 0}, 0), Slots({0, 3}, 4),
       Slots({0, 0, 5, 0}, 0), Slots({0, 3}, 4)},
      {"calls start set: only messages filled", Slots({4, 5}, 6), Slots({0, 0, 2}, 8),
       Slots({4, 5}, 6), Slots({2, 2, 2}, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRecord stored = Defaults();
    stored.CallTotals = c.calls;
    stored.MessageTotals = c.messages;
    const std::string bytes = EncodeSettings(stored);
    dir_.Write("TOVIK.DAT", bytes);
    SettingsRecord r = Defaults();
    LoadSettings(r);
    EXPECT_EQ(r.CallTotals, c.calls_after);
    EXPECT_EQ(r.MessageTotals, c.messages_after);
    EXPECT_EQ(dir_.Read("TOVIK.DAT"), bytes);  // loading a whole file writes nothing
  }
}

TEST_F(SettingsFileTest, PickIndexZeroReadsAsOneAndTheReservedTailIsCleared) {
  SettingsRecord stored = Distinct();
  stored.PickIndex = 0;
  const std::string bytes = EncodeSettings(stored);
  dir_.Write("TOVIK.DAT", bytes);
  SettingsRecord r = Defaults();
  LoadSettings(r);
  EXPECT_EQ(r.PickIndex, 1);
  EXPECT_EQ(r.Reserved961, decltype(r.Reserved961){});

  // Saved back: the fields at 700 and 958 and the reserved areas at 784 and 959 as read, the
  // tail as zeros.
  SaveSettings(r);
  std::string expected = bytes;
  Put(expected, 890, Le16(1));
  Put(expected, 961, std::string(575, '\0'));
  EXPECT_EQ(dir_.Read("TOVIK.DAT"), expected);
}

TEST_F(SettingsFileTest, AnExistingFileThatCannotBeOpenedIsNotReplaced) {
  std::filesystem::create_directory(dir_.File("TOVIK.DAT"));
  SettingsRecord r = Defaults();
  const ExitRequest exit = ExitOf([&] { LoadSettings(r); });
  EXPECT_EQ(exit.Code, DOS_ACCESS_DENIED);
  EXPECT_EQ(exit.Lines, std::vector<std::string>{"*** Error 5 (access denied) opening TOVIK.DAT"});
  EXPECT_TRUE(std::filesystem::is_directory(dir_.File("TOVIK.DAT")));
  std::filesystem::remove(dir_.File("TOVIK.DAT"));

  if (geteuid() == 0) {
    return;  // root reads any file: only permission bits remain to test
  }
  const std::string bytes = EncodeSettings(Distinct());
  dir_.Write("TOVIK.DAT", bytes);
  ASSERT_EQ(chmod(dir_.File("TOVIK.DAT").c_str(), 0), 0);
  EXPECT_EQ(ExitOf([&] { LoadSettings(r); }).Code, DOS_ACCESS_DENIED);
  ASSERT_EQ(chmod(dir_.File("TOVIK.DAT").c_str(), 0644), 0);
  EXPECT_EQ(dir_.Read("TOVIK.DAT"), bytes);
}

TEST_F(SettingsFileTest, TheConfigurationSaveKeepsTheHistoryOfTheFileAsItIsNow) {
  // The sysop's copy: loaded earlier, a colour changed since.
  SettingsRecord sysop = Defaults();
  sysop.CallTotals[79] = 100;
  sysop.LastRunDate = {2026, 3, 5};
  sysop.BarColor = 12;
  sysop.BbsName = "Node Land";
  // Meanwhile a run advanced the history in the file.
  SettingsRecord run = Defaults();
  run.CallTotals[78] = 100;
  run.CallTotals[79] = 130;
  run.MessageTotals[79] = 7;
  run.MessageAdjust = 40;
  run.LastRunDate = {2026, 3, 6};
  run.PickIndex = 4;
  SaveSettings(run);

  SaveSettingsKeepingHistory(sysop);
  const SettingsRecord saved = DecodeSettings(dir_.Read("TOVIK.DAT"));
  SettingsRecord expected = run;  // as a load leaves it: the leading slots filled
  expected.CallTotals.fill(100);
  expected.CallTotals[79] = 130;
  expected.MessageTotals.fill(7);
  expected.BarColor = 12;
  expected.BbsName = "Node Land";
  ExpectSameRecord(saved, expected);

  // Without a file (or with one of another size) the record is saved as it is.
  ASSERT_EQ(unlink("TOVIK.DAT"), 0);
  SaveSettingsKeepingHistory(sysop);
  ExpectSameRecord(DecodeSettings(dir_.Read("TOVIK.DAT")), sysop);
  dir_.Write("TOVIK.DAT", std::string(10, 'x'));
  SaveSettingsKeepingHistory(sysop);
  ExpectSameRecord(DecodeSettings(dir_.Read("TOVIK.DAT")), sysop);
}

// With nothing run between the load and the configuration program's save, every field the
// sysop did not edit is written as the load left it: the filled slots and PickIndex 1 too,
// though the file held them unfilled and 0, or in the 377-byte layout.
TEST_F(SettingsFileTest, TheConfigurationSaveWritesTheHistoryAsTheLoadLeftIt) {
  SettingsRecord unfilled = Distinct();
  unfilled.CallTotals.fill(0);
  unfilled.MessageTotals.fill(0);
  unfilled.CallTotals[60] = 500;
  unfilled.CallTotals[79] = 530;
  unfilled.MessageTotals[70] = 40;
  unfilled.MessageTotals[79] = 44;
  unfilled.PickIndex = 0;
  std::string legacy(LEGACY_FILE_SIZE, '\0');
  Put(legacy, 0, Le32(50));
  for (int32_t i = 1; i <= 30; ++i) {
    Put(legacy, 4 * static_cast<std::size_t>(i), Le32(i < 11 ? 0 : 2000 + i));
  }
  Put(legacy, 124, Le16(2025) + Le16(3) + Le16(14));
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"unfilled slots and PickIndex 0", EncodeSettings(unfilled)},
      {"the 377-byte layout", legacy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("TOVIK.DAT", c.bytes);
    SettingsRecord loaded = Defaults();
    LoadSettings(loaded);
    ASSERT_NE(loaded.CallTotals[0], 0);
    ASSERT_EQ(loaded.PickIndex, 1);
    SettingsRecord sysop = loaded;
    sysop.BarColor = 12;
    SaveSettingsKeepingHistory(sysop);
    SettingsRecord expected = loaded;
    expected.BarColor = 12;
    EXPECT_EQ(dir_.Read("TOVIK.DAT"), EncodeSettings(expected));
  }
}

TEST_F(SettingsFileTest, SaveKeepsThePermissionsOfTheFile) {
  dir_.Write("TOVIK.DAT", EncodeSettings(Defaults()));
  ASSERT_EQ(chmod(dir_.File("TOVIK.DAT").c_str(), 0600), 0);
  SettingsRecord r = Distinct();
  SaveSettings(r);
  EXPECT_EQ(dir_.Read("TOVIK.DAT"), EncodeSettings(r));
  EXPECT_EQ(FileMode(dir_.File("TOVIK.DAT")), 0600);
}

// ---- real failures: a full disk and a read-only disk ----

class SettingsFaultTest : public ::testing::Test {
 protected:
  SettingsFaultTest() : disk_(dir_.File("disk"), 64 * 1024) {}

  void SetUp() override {
    if (!disk_.Mounted()) {
      GTEST_SKIP() << disk_.Reason();
    }
    here_.emplace(disk_.path());
  }

  void TearDown() override { here_.reset(); }

  std::string Read() const { return dir_.Read("disk/TOVIK.DAT"); }
  void Write(const std::string& bytes) const { dir_.Write("disk/TOVIK.DAT", bytes); }
  std::vector<std::string> Entries() const { return DirectoryEntries(disk_.path()); }

  TempDir dir_;
  TmpfsMount disk_;
  std::optional<ScopedChdir> here_;
};

const std::vector<std::string> FULL_REPORT = {
    "*** Error 101 (write not completed) writing TOVIK.DAT"};
const std::vector<std::string> READ_ONLY_REPORT = {
    "*** Error 5 (access denied) creating TOVIK.DAT"};

TEST_F(SettingsFaultTest, ASaveOnAFullDiskKeepsTheOldFile) {
  const std::string old = EncodeSettings(Distinct());
  Write(old);
  ASSERT_TRUE(disk_.Fill("filler"));
  SettingsRecord r = Defaults();
  const ExitRequest exit = ExitOf([&] { SaveSettings(r); });
  EXPECT_EQ(exit.Code, DOS_WRITE_FAILED);
  EXPECT_EQ(exit.Lines, FULL_REPORT);
  EXPECT_EQ(Read(), old);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"TOVIK.DAT", "filler"}));
}

TEST_F(SettingsFaultTest, LoadingOnAFullDiskEndsWithoutLosingAnything) {
  ASSERT_TRUE(disk_.Fill("filler"));
  SettingsRecord r = Defaults();
  // The missing file cannot be created.
  ExitRequest exit = ExitOf([&] { LoadSettings(r); });
  EXPECT_EQ(exit.Code, DOS_WRITE_FAILED);
  EXPECT_EQ(exit.Lines, FULL_REPORT);
  EXPECT_EQ(Entries(), std::vector<std::string>{"filler"});

  // The earlier layout cannot be converted; it stays as it was. (Removing the filler and
  // writing the small file, then filling again, leaves no room for 1536 bytes.)
  std::filesystem::remove(disk_.path() + "/filler");
  const std::string old(LEGACY_FILE_SIZE, '\x11');
  Write(old);
  ASSERT_TRUE(disk_.Fill("filler"));
  exit = ExitOf([&] { LoadSettings(r); });
  EXPECT_EQ(exit.Code, DOS_WRITE_FAILED);
  EXPECT_EQ(Read(), old);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"TOVIK.DAT", "filler"}));
}

TEST_F(SettingsFaultTest, AReadOnlyDiskIsAccessDeniedAndKeepsTheOldFile) {
  const std::string old = EncodeSettings(Distinct());
  Write(old);
  ASSERT_TRUE(disk_.RemountReadOnly());
  SettingsRecord r = Defaults();
  ExitRequest exit = ExitOf([&] { SaveSettings(r); });
  EXPECT_EQ(exit.Code, DOS_ACCESS_DENIED);
  EXPECT_EQ(exit.Lines, READ_ONLY_REPORT);
  EXPECT_EQ(Read(), old);
  EXPECT_EQ(Entries(), std::vector<std::string>{"TOVIK.DAT"});

  // Loading a whole file needs no writing.
  exit = ExitOf([&] { LoadSettings(r); });
  EXPECT_EQ(exit.Code, RETURNED);
  EXPECT_EQ(r.BbsName, Distinct().BbsName);
}

TEST_F(SettingsFaultTest, AReadOnlyDiskStopsCreateAndConvert) {
  const std::string old(LEGACY_FILE_SIZE, '\x22');
  ASSERT_EQ(mkdir((disk_.path() + "/legacy").c_str(), 0755), 0);
  dir_.Write("disk/legacy/TOVIK.DAT", old);
  ASSERT_TRUE(disk_.RemountReadOnly());
  SettingsRecord r = Defaults();
  ExitRequest exit = ExitOf([&] { LoadSettings(r); });
  EXPECT_EQ(exit.Code, DOS_ACCESS_DENIED);
  EXPECT_EQ(exit.Lines, READ_ONLY_REPORT);
  EXPECT_EQ(Entries(), std::vector<std::string>{"legacy"});

  ScopedChdir legacy(disk_.path() + "/legacy");
  exit = ExitOf([&] { LoadSettings(r); });
  EXPECT_EQ(exit.Code, DOS_ACCESS_DENIED);
  EXPECT_EQ(dir_.Read("disk/legacy/TOVIK.DAT"), old);
  EXPECT_EQ(DirectoryEntries(disk_.path() + "/legacy"), std::vector<std::string>{"TOVIK.DAT"});
}

}  // namespace
}  // namespace tovik::test
