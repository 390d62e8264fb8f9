/*
 * Loads and saves TOVIK.DAT in temporary directories and compares both the record in memory and
 * the exact bytes on disk. The file's size alone decides what it holds: 1536 bytes are the current
 * record, 377 the earlier layout, and anything else is refused. DecodeFile only reads, while
 * LoadSettings also creates a missing file, converts the earlier layout and then finishes the
 * record in memory. Failures of a load or save end the program, which ExitOf catches as a code and
 * lines of text. The last group repeats this on a small mounted disk that is full or read-only.
 */
#include "common/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "platform/base/dos_error.h"
#include "tests/support/exit_expectation.h"
#include "tests/support/fault_fs.h"
#include "tests/support/settings_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_accounts.h"

namespace tovik::test {
namespace {

// An empty line comes first, then the message with a bell character before it. The program ends
// with code 0 in this case, so only the text tells of the trouble.
const std::vector<std::string> WRONG_SIZE = {"", "\a** TOVIK.DAT is the wrong size!"};

// ---- LoadSettings and SaveSettings in a directory ----

class SettingsFileTest : public ::testing::Test {
 protected:
  // Declared before board_, whose initialiser asks it for a handle; members are built in the order
  // of their declaration.
  TempDir dir_;
  DosDirectory board_ = dir_.Handle();
};

// The one place that says what a file of each size holds: the record as stored (nothing of
// a load's finish), the earlier layout over the record given, or nothing read at all.
TEST_F(SettingsFileTest, DecodeFileTellsTheRecordTheEarlierLayoutAndAWrongSizeApart) {
  // The leading zeros and PickIndex 0 are values that LoadSettings would change. Coming back as
  // they are, they show that DecodeFile leaves the finish to its caller.
  SettingsRecord stored = Distinct();
  stored.CallTotals.fill(0);
  stored.CallTotals[79] = 9;
  stored.PickIndex = 0;
  std::string legacy(LEGACY_FILE_SIZE, '\0');
  // In the earlier layout the goal is at 0, total i at 4 x i for 1 to 30, and the date at 124 as
  // year, month and day of two bytes each, so the part in use ends before byte 130.
  Put(legacy, 0, Le32(50));
  Put(legacy, 120, Le32(777));  // total 30, the newest
  Put(legacy, 124, Le16(2025) + Le16(3) + Le16(14));
  // The earlier layout holds only the goal, the totals and the date. The name "before" must
  // survive to show that all other fields keep what the caller's record had.
  SettingsRecord converted = Defaults();
  converted.BbsName = "before";
  converted.CallsGoal = 50;
  converted.CallTotals[79] = 777;
  converted.LastRunDate = {2025, 3, 14};
  SettingsRecord untouched = Defaults();
  untouched.BbsName = "before";
  struct Case {
    const char* name;
    std::string bytes;
    SettingsFileKind kind;
    SettingsRecord record;
  };
  const Case cases[] = {
      {"the record", EncodeSettings(stored), SettingsFileKind::CURRENT, stored},
      {"the earlier layout", legacy, SettingsFileKind::LEGACY, converted},
      {"empty", "", SettingsFileKind::WRONG_SIZE, untouched},
      {"one byte short of the earlier layout", legacy.substr(1), SettingsFileKind::WRONG_SIZE,
       untouched},
      {"one byte past the earlier layout", legacy + "x", SettingsFileKind::WRONG_SIZE, untouched},
      {"one byte short", EncodeSettings(stored).substr(1), SettingsFileKind::WRONG_SIZE, untouched},
      {"one byte long", EncodeSettings(stored) + "x", SettingsFileKind::WRONG_SIZE, untouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("TOVIK.DAT", c.bytes);
    SettingsRecord r = untouched;
    SettingsFileKind kind = SettingsFileKind::CURRENT;
    DosError err;
    // A wrong size is not a failure here: the call returns true and the kind tells it. False is
    // kept for a file that cannot be read, such as the missing one below.
    ASSERT_TRUE(DecodeFile(board_, &r, &kind, &err)) << err.Code;
    EXPECT_EQ(kind, c.kind);
    ExpectSameRecord(r, c.record);
    EXPECT_EQ(dir_.Read("TOVIK.DAT"), c.bytes);
  }
  ASSERT_EQ(unlink(dir_.File("TOVIK.DAT").c_str()), 0);
  SettingsRecord r = untouched;
  SettingsFileKind kind = SettingsFileKind::CURRENT;
  DosError err;
  EXPECT_FALSE(DecodeFile(board_, &r, &kind, &err));
  EXPECT_EQ(err.Code, DOS_FILE_NOT_FOUND);
  ExpectSameRecord(r, untouched);
}

// The file gets the record as given, and the finish is applied after that: PickIndex is 1 in
// memory. The caller's record must then agree with what the new file decodes to.
TEST_F(SettingsFileTest, AMissingFileIsCreatedFromTheRecord) {
  SettingsRecord r = Defaults();
  LoadSettings(board_, r);
  const std::string file = dir_.Read("TOVIK.DAT");
  ASSERT_EQ(file.size(), SETTINGS_FILE_SIZE);
  // The length is given because the text has zero bytes in it; without it the string would end at
  // the first one.
  EXPECT_EQ(file.substr(0, 6), std::string("\xC8\x00\x23\x00\x00\x00", 6));
  // A string is stored with its length in front: one byte for 9, then the nine characters of the
  // name.
  EXPECT_EQ(file.substr(892, 10), "\x09TOVIK.LOG");
  EXPECT_EQ(r.PickIndex, 1);
  EXPECT_EQ(file, EncodeSettings(Defaults()));
  ExpectSameRecord(r, DecodeSettings(file));
  // The one entry also shows that no helper file stays behind after the write.
  EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"TOVIK.DAT"});
}

// A save must go to the name that is already there. A second file in capitals would leave two
// settings files that differ only in case.
TEST_F(SettingsFileTest, TheFileIsFoundInAnyLetterCaseAndSavedUnderItsName) {
  SettingsRecord stored = Distinct();
  stored.Reserved961.fill(0);
  dir_.Write("tovik.dat", EncodeSettings(stored));
  SettingsRecord r = Defaults();
  LoadSettings(board_, r);
  EXPECT_EQ(r.BbsName, stored.BbsName);
  r.BbsName = "Changed";
  SaveSettings(board_, r);
  EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"tovik.dat"});
  EXPECT_EQ(dir_.Read("tovik.dat"), EncodeSettings(r));
}

// The sizes include the neighbours of both valid ones, 377 and 1536, and twice the larger. The
// program ends before it writes, so a file it does not know is kept for its owner.
TEST_F(SettingsFileTest, AnyOtherSizeEndsWithTheWrongSizeMessageAndLeavesTheFile) {
  for (const std::size_t size : {0u, 1u, 376u, 378u, 1535u, 1537u, 3072u}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
      // A changing pattern, so that bytes moved or overwritten would be noticed.
      bytes[i] = static_cast<char>(i * 7);
    }
    dir_.Write("TOVIK.DAT", bytes);
    SettingsRecord r = Defaults();
    const ExitRequest exit = ExitOf([&] { LoadSettings(board_, r); });
    EXPECT_EQ(exit.Code, 0);
    EXPECT_EQ(exit.Lines, WRONG_SIZE);
    EXPECT_EQ(dir_.Read("TOVIK.DAT"), bytes);
    EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"TOVIK.DAT"});
  }
}

// The 30 old totals become the newest 30 of the 80 slots: total i goes to index 49 + i, so total 1
// is at 50 and total 30 at 79. The converted file is written before the leading zeros are filled,
// so file and memory differ after this load.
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
    // The writes below cover bytes 0 to 129 completely; the filler stays only behind them and must
    // not reach the record.
    Put(old, 0, Le32(50));
    Put(old, 4, Le32(c.first_total));
    for (int32_t i = 2; i <= 30; ++i) {
      Put(old, 4 * static_cast<std::size_t>(i), Le32(2000 + i));
    }
    Put(old, 124, Le16(2025) + Le16(3) + Le16(14));
    dir_.Write("TOVIK.DAT", old);

    SettingsRecord r = Defaults();
    LoadSettings(board_, r);

    SettingsRecord in_file = Defaults();
    in_file.CallsGoal = 50;
    in_file.LastRunDate = {2025, 3, 14};
    in_file.CallTotals[50] = c.first_total;
    for (std::size_t i = 2; i <= 30; ++i) {
      in_file.CallTotals[49 + i] = 2000 + static_cast<int32_t>(i);
    }
    EXPECT_EQ(dir_.Read("TOVIK.DAT"), EncodeSettings(in_file));  // the zeros stay in the file
    EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"TOVIK.DAT"});

    // In the second case total 1 is zero too, so the fill runs over index 50 as well and takes
    // 2002 from index 51.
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

// The newest calls slot decides for both histories. With 0 there the messages keep their leading
// zero, although their own newest slot is set.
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
    LoadSettings(board_, r);
    EXPECT_EQ(r.CallTotals, c.calls_after);
    EXPECT_EQ(r.MessageTotals, c.messages_after);
    EXPECT_EQ(dir_.Read("TOVIK.DAT"), bytes);  // loading a whole file writes nothing
  }
}

// These two changes are made to the record in memory, and reach the file only with the next save.
TEST_F(SettingsFileTest, PickIndexZeroReadsAsOneAndTheReservedTailIsCleared) {
  SettingsRecord stored = Distinct();
  stored.PickIndex = 0;
  const std::string bytes = EncodeSettings(stored);
  dir_.Write("TOVIK.DAT", bytes);
  SettingsRecord r = Defaults();
  LoadSettings(board_, r);
  EXPECT_EQ(r.PickIndex, 1);
  EXPECT_EQ(r.Reserved961, decltype(r.Reserved961){});

  // Saved back: the fields at 700 and 958 and the reserved areas at 784 and 959 as read, the
  // tail as zeros.
  SaveSettings(board_, r);
  std::string expected = bytes;
  // The expected file differs from the one read in two places only: PickIndex at 890 and the tail
  // from 961, where 961 + 575 = 1536 is the end of the file.
  Put(expected, 890, Le16(1));
  Put(expected, 961, std::string(575, '\0'));
  EXPECT_EQ(dir_.Read("TOVIK.DAT"), expected);
}

// A directory of that name exists but cannot be opened as a file. LoadSettings may create a new
// file only when none was found; doing so after any other error would put defaults over the user's
// settings.
TEST_F(SettingsFileTest, AnExistingFileThatCannotBeOpenedIsNotReplaced) {
  std::filesystem::create_directory(dir_.File("TOVIK.DAT"));
  SettingsRecord r = Defaults();
  const ExitRequest exit = ExitOf([&] { LoadSettings(board_, r); });
  EXPECT_EQ(exit.Code, DOS_ACCESS_DENIED);
  EXPECT_EQ(exit.Lines, std::vector<std::string>{"*** Error 5 (access denied) opening TOVIK.DAT"});
  EXPECT_TRUE(std::filesystem::is_directory(dir_.File("TOVIK.DAT")));
}

// Root reads every file, so as root the load runs as a test account that owns the directory
// and the file: the permission bits alone keep it out.
TEST_F(SettingsFileTest, AFileItsUserMayNotReadIsAccessDeniedAndNotReplaced) {
  const std::string bytes = EncodeSettings(Distinct());
  dir_.Write("TOVIK.DAT", bytes);
  ASSERT_EQ(chmod(dir_.File("TOVIK.DAT").c_str(), 0), 0);
  // The exit code is returned as text because RunAsUser hands back its result as a string, so both
  // branches below can fill the same variable.
  const auto load = [this] {
    SettingsRecord r = Defaults();
    return std::to_string(ExitOf([&] { LoadSettings(board_, r); }).Code);
  };
  std::string code;
  if (geteuid() != 0) {
    code = load();
  } else {
    TestAccounts accounts;
    if (!accounts.Ready()) {
      GTEST_SKIP() << accounts.Reason();
    }
    TestUser user;
    ASSERT_TRUE(accounts.AddUser("dat", {}, &user)) << accounts.Reason();
    ASSERT_EQ(chown(dir_.path().c_str(), user.Uid, user.Gid), 0);
    ASSERT_EQ(chown(dir_.File("TOVIK.DAT").c_str(), user.Uid, user.Gid), 0);
    code = RunAsUser(user, load);
  }
  EXPECT_EQ(code, std::to_string(DOS_ACCESS_DENIED));
  // The test itself needs the permission back before it can read the bytes and compare them.
  ASSERT_EQ(chmod(dir_.File("TOVIK.DAT").c_str(), 0644), 0);
  EXPECT_EQ(dir_.Read("TOVIK.DAT"), bytes);
  EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"TOVIK.DAT"});
}

// SaveSettingsKeepingHistory reads the file again and takes the totals, MessageAdjust, LastRunDate
// and PickIndex from it, the rest from the record given. Saving the sysop's whole copy would set
// the history back to the time it was loaded.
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
  // Written as it is, with leading zeros; the filled slots expected below come from the second
  // reading.
  SaveSettings(board_, run);

  SaveSettingsKeepingHistory(board_, sysop);
  const SettingsRecord saved = DecodeSettings(dir_.Read("TOVIK.DAT"));
  SettingsRecord expected = run;  // as a load leaves it: the leading slots filled
  // Index 78 holds the first total that is not zero, 100, which fills everything before it. The
  // messages have only the newest slot set, so 7 fills them all.
  expected.CallTotals.fill(100);
  expected.CallTotals[79] = 130;
  expected.MessageTotals.fill(7);
  expected.BarColor = 12;
  expected.BbsName = "Node Land";
  ExpectSameRecord(saved, expected);

  // Without a file (or with one of another size) the record is saved as it is.
  ASSERT_EQ(unlink(dir_.File("TOVIK.DAT").c_str()), 0);
  SaveSettingsKeepingHistory(board_, sysop);
  ExpectSameRecord(DecodeSettings(dir_.Read("TOVIK.DAT")), sysop);
  // Ten bytes hold no history to keep, so the file is simply replaced. LoadSettings would end the
  // program over the same file.
  dir_.Write("TOVIK.DAT", std::string(10, 'x'));
  SaveSettingsKeepingHistory(board_, sysop);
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
    // Totals 1 to 10 are zero, so after the load 2011 fills the slots before total 11.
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
    LoadSettings(board_, loaded);
    // Makes sure that the load really filled something; with zeros here the comparison below would
    // prove nothing about the fill.
    ASSERT_NE(loaded.CallTotals[0], 0);
    ASSERT_EQ(loaded.PickIndex, 1);
    SettingsRecord sysop = loaded;
    sysop.BarColor = 12;
    SaveSettingsKeepingHistory(board_, sysop);
    SettingsRecord expected = loaded;
    expected.BarColor = 12;
    EXPECT_EQ(dir_.Read("TOVIK.DAT"), EncodeSettings(expected));
  }
}

// 0600 keeps the settings from other users, and a save must not open them up by leaving the file
// with default permissions.
TEST_F(SettingsFileTest, SaveKeepsThePermissionsOfTheFile) {
  dir_.Write("TOVIK.DAT", EncodeSettings(Defaults()));
  ASSERT_EQ(chmod(dir_.File("TOVIK.DAT").c_str(), 0600), 0);
  SettingsRecord r = Distinct();
  SaveSettings(board_, r);
  EXPECT_EQ(dir_.Read("TOVIK.DAT"), EncodeSettings(r));
  EXPECT_EQ(FileMode(dir_.File("TOVIK.DAT")), 0600);
}

// ---- real failures: a full disk and a read-only disk ----

class SettingsFaultTest : public ::testing::Test {
 protected:
  SettingsFaultTest() : disk_(dir_.File("disk"), 64 * 1024) {}

  void SetUp() override {
    // Where no disk can be mounted the test is skipped with the reason; a skip in SetUp keeps the
    // test body from running.
    if (!disk_.Mounted()) {
      GTEST_SKIP() << disk_.Reason();
    }
    // Taken only now, when the mount is known to be there, and not in the member's initialiser.
    board_ = HandleOf(disk_.path());
  }

  std::string Read() const { return dir_.Read("disk/TOVIK.DAT"); }
  void Write(const std::string& bytes) const { dir_.Write("disk/TOVIK.DAT", bytes); }
  std::vector<std::string> Entries() const { return DirectoryEntries(disk_.path()); }

  // The order matters: disk_ is mounted inside dir_, so it has to be built after it and is
  // destroyed before it.
  TempDir dir_;
  TmpfsMount disk_;
  DosDirectory board_;
};

const std::vector<std::string> FULL_REPORT = {
    "*** Error 101 (write not completed) writing TOVIK.DAT"};
const std::vector<std::string> READ_ONLY_REPORT = {
    "*** Error 5 (access denied) creating TOVIK.DAT"};

// The old file is written first, and then the filler takes the space that is left. After the
// failed save the old bytes must be whole, and no partly written file may lie beside them.
TEST_F(SettingsFaultTest, ASaveOnAFullDiskKeepsTheOldFile) {
  const std::string old = EncodeSettings(Distinct());
  Write(old);
  ASSERT_TRUE(disk_.Fill("filler"));
  SettingsRecord r = Defaults();
  const ExitRequest exit = ExitOf([&] { SaveSettings(board_, r); });
  EXPECT_EQ(exit.Code, DOS_WRITE_FAILED);
  EXPECT_EQ(exit.Lines, FULL_REPORT);
  EXPECT_EQ(Read(), old);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"TOVIK.DAT", "filler"}));
}

TEST_F(SettingsFaultTest, LoadingOnAFullDiskEndsWithoutLosingAnything) {
  ASSERT_TRUE(disk_.Fill("filler"));
  SettingsRecord r = Defaults();
  // The missing file cannot be created.
  ExitRequest exit = ExitOf([&] { LoadSettings(board_, r); });
  EXPECT_EQ(exit.Code, DOS_WRITE_FAILED);
  EXPECT_EQ(exit.Lines, FULL_REPORT);
  // An empty or short file left here would be of the wrong size, and the next load would refuse it
  // even with room on the disk.
  EXPECT_EQ(Entries(), std::vector<std::string>{"filler"});

  // The earlier layout cannot be converted; it stays as it was. (Removing the filler and
  // writing the small file, then filling again, leaves no room for 1536 bytes.)
  std::filesystem::remove(disk_.path() + "/filler");
  // Only the size makes this the earlier layout; the content does not matter, as the conversion
  // fails on writing.
  const std::string old(LEGACY_FILE_SIZE, '\x11');
  Write(old);
  ASSERT_TRUE(disk_.Fill("filler"));
  exit = ExitOf([&] { LoadSettings(board_, r); });
  EXPECT_EQ(exit.Code, DOS_WRITE_FAILED);
  // The old file stays complete, so a later load can still convert it once there is room.
  EXPECT_EQ(Read(), old);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"TOVIK.DAT", "filler"}));
}

// The save already fails at creating its output, so the report says creating and not writing, and
// the old file is never touched.
TEST_F(SettingsFaultTest, AReadOnlyDiskIsAccessDeniedAndKeepsTheOldFile) {
  const std::string old = EncodeSettings(Distinct());
  Write(old);
  ASSERT_TRUE(disk_.RemountReadOnly());
  SettingsRecord r = Defaults();
  ExitRequest exit = ExitOf([&] { SaveSettings(board_, r); });
  EXPECT_EQ(exit.Code, DOS_ACCESS_DENIED);
  EXPECT_EQ(exit.Lines, READ_ONLY_REPORT);
  EXPECT_EQ(Read(), old);
  EXPECT_EQ(Entries(), std::vector<std::string>{"TOVIK.DAT"});

  // Loading a whole file needs no writing.
  exit = ExitOf([&] { LoadSettings(board_, r); });
  // RETURNED means that LoadSettings came back normally and did not end the program.
  EXPECT_EQ(exit.Code, RETURNED);
  EXPECT_EQ(r.BbsName, Distinct().BbsName);
}

// Both starting points have to exist before the disk becomes read-only. The old file is put into a
// subdirectory so that the disk's top directory can serve as the one without a file.
TEST_F(SettingsFaultTest, AReadOnlyDiskStopsCreateAndConvert) {
  const std::string old(LEGACY_FILE_SIZE, '\x22');
  ASSERT_EQ(mkdir((disk_.path() + "/legacy").c_str(), 0755), 0);
  dir_.Write("disk/legacy/TOVIK.DAT", old);
  ASSERT_TRUE(disk_.RemountReadOnly());
  SettingsRecord r = Defaults();
  ExitRequest exit = ExitOf([&] { LoadSettings(board_, r); });
  EXPECT_EQ(exit.Code, DOS_ACCESS_DENIED);
  EXPECT_EQ(exit.Lines, READ_ONLY_REPORT);
  EXPECT_EQ(Entries(), std::vector<std::string>{"legacy"});

  // The second half needs its own handle, since the load looks for TOVIK.DAT in just the directory
  // it is given.
  const DosDirectory legacy = HandleOf(disk_.path() + "/legacy");
  exit = ExitOf([&] { LoadSettings(legacy, r); });
  EXPECT_EQ(exit.Code, DOS_ACCESS_DENIED);
  EXPECT_EQ(dir_.Read("disk/legacy/TOVIK.DAT"), old);
  EXPECT_EQ(DirectoryEntries(disk_.path() + "/legacy"), std::vector<std::string>{"TOVIK.DAT"});
}

}  // namespace
}  // namespace tovik::test
