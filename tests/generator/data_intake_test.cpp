#include "generator/data_intake.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dos_error.h"
#include "tests/support/temp_dir.h"

namespace tovik::test {
namespace {

std::string Sysinfo(uint32_t calls, std::size_t size = SYSINFO_RECORD_SIZE) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < 4 && i < size; ++i) {
    bytes[i] = static_cast<char>(calls >> (8 * i));
  }
  return bytes;
}

std::string Users(const std::vector<uint16_t>& counts, std::size_t tail = 0) {
  std::string bytes;
  for (const uint16_t count : counts) {
    std::string record(USER_RECORD_SIZE, 'u');
    record[USER_MESSAGES_OFFSET] = static_cast<char>(count & 0xFF);
    record[USER_MESSAGES_OFFSET + 1] = static_cast<char>(count >> 8);
    bytes += record;
  }
  return bytes + std::string(tail, '\xff');
}

class DataIntakeTest : public testing::Test {
 protected:
  DataIntakeTest() : chdir_(dir_.path()) { ApplyDefaults(record_); }
  ~DataIntakeTest() override { SetClockForTest(std::nullopt); }

  void SetToday(DosDate date) { SetClockForTest(FixedClock{date, {10, 0, 0}}); }

  ExitRequest ExpectExit(void (*run)(SettingsRecord&)) {
    try {
      run(record_);
    } catch (const ExitRequest& exit) {
      return exit;
    }
    ADD_FAILURE() << "the program did not end";
    return {};
  }

  TempDir dir_;
  ScopedChdir chdir_;
  SettingsRecord record_;
};

TEST_F(DataIntakeTest, ReadTotalCallsTakesTheFirstFourBytesOfTheFirstRecord) {
  struct Case {
    const char* name;
    std::string bytes;
    int32_t calls;
  };
  const Case cases[] = {
      {"one record", Sysinfo(0x01020304), 0x01020304},
      {"more records, only the first counts", Sysinfo(77) + Sysinfo(99), 77},
      {"signed", Sysinfo(0xFFFFFFFF), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("SYSINFO.BBS", c.bytes);
    EXPECT_EQ(ReadTotalCalls(), c.calls);
  }
}

TEST_F(DataIntakeTest, MissingOrShortSysinfoEndsTheRun) {
  auto read = [](SettingsRecord&) { ReadTotalCalls(); };
  ExitRequest missing = ExpectExit(read);
  EXPECT_EQ(missing.Code, 2);
  EXPECT_EQ(missing.Lines, std::vector<std::string>{"\a*** Error: SYSINFO.BBS not found"});

  dir_.Write("SYSINFO.BBS", Sysinfo(5, SYSINFO_RECORD_SIZE - 1));
  ExitRequest short_file = ExpectExit(read);
  EXPECT_EQ(short_file.Code, DOS_READ_PAST_END);
  ASSERT_EQ(short_file.Lines.size(), 1u);
  EXPECT_NE(short_file.Lines[0].find("100"), std::string::npos) << short_file.Lines[0];
}

TEST_F(DataIntakeTest, SysinfoNameIsFoundInAnyLetterCase) {
  dir_.Write("sysinfo.bbs", Sysinfo(12));
  EXPECT_EQ(ReadTotalCalls(), 12);
}

// The sum must not depend on where the 414-record reads split the file.
TEST_F(DataIntakeTest, SumUserMessagesReadsWholeBlocksAndIgnoresAPartialRecord) {
  struct Case {
    const char* name;
    std::size_t users;
    std::size_t tail;
  };
  const Case cases[] = {{"empty file", 0, 0},           {"one user", 1, 0},
                        {"one block", 414, 0},          {"one more than a block", 415, 0},
                        {"two blocks", 828, 0},         {"two blocks and a partial", 828, 157},
                        {"partial record only", 0, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> counts;
    uint32_t expected = 0;
    for (std::size_t i = 0; i < c.users; ++i) {
      counts.push_back(static_cast<uint16_t>(i * 7919 % 65536));
      expected += counts.back();
    }
    dir_.Write("USERS.BBS", Users(counts, c.tail));
    const uint64_t reads_before = UsersReadCount();
    EXPECT_EQ(SumUserMessages(record_), expected);
    const std::size_t bytes = c.users * USER_RECORD_SIZE + c.tail;
    EXPECT_EQ(UsersReadCount() - reads_before, bytes / USERS_BUFFER_SIZE + 1);
  }
}

TEST_F(DataIntakeTest, SumUserMessagesCountsUnsignedAndBeyond65535) {
  dir_.Write("USERS.BBS", Users({65535, 65535, 3}));
  EXPECT_EQ(SumUserMessages(record_), 131073u);
}

TEST_F(DataIntakeTest, UsersPathIsPutInFrontOfTheName) {
  ASSERT_EQ(mkdir(dir_.File("bbs").c_str(), 0755), 0);
  dir_.Write("bbs/users.bbs", Users({4, 5}));
  dir_.Write("USERS.BBS", Users({100}));
  record_.UsersPath = "BBS\\";
  EXPECT_EQ(SumUserMessages(record_), 9u);
  record_.UsersPath = "";
  EXPECT_EQ(SumUserMessages(record_), 100u);
  record_.UsersPath = dir_.path() + "/BBS/";
  EXPECT_EQ(SumUserMessages(record_), 9u);
}

TEST_F(DataIntakeTest, MissingUsersEndsWithCode3) {
  ExitRequest exit = ExpectExit([](SettingsRecord& r) { SumUserMessages(r); });
  EXPECT_EQ(exit.Code, 3);
  EXPECT_EQ(exit.Lines, std::vector<std::string>{"\a*** Error: USERS.BBS not found"});
}

// Slots 78 to 80 (indexes 77 to 79) before and after one UpdateHistory.
struct HistoryCase {
  const char* name;
  DosDate last_run;
  DosDate today;
  std::array<int32_t, 3> calls_before;
  std::array<int32_t, 3> messages_before;
  int32_t adjust_before;
  int32_t total_calls;
  std::vector<uint16_t> users;
  bool force;
  std::array<int32_t, 3> calls_after;
  std::array<int32_t, 3> messages_after;
  int32_t adjust_after;
  DosDate last_run_after;
  bool changed;
};

TEST_F(DataIntakeTest, UpdateHistory) {
  const DosDate mar5{2026, 3, 5};
  const HistoryCase cases[] = {
      {"first run with a new record",
       {0, 0, 0},
       mar5,
       {0, 0, 0},
       {0, 0, 0},
       0,
       120,
       {3, 4},
       false,
       {0, 0, 120},
       {0, 0, 7},
       0,
       mar5,
       true},
      {"same day, same totals",
       mar5,
       mar5,
       {90, 100, 120},
       {1, 2, 7},
       0,
       120,
       {3, 4},
       false,
       {90, 100, 120},
       {1, 2, 7},
       0,
       mar5,
       false},
      {"same day, one more call",
       mar5,
       mar5,
       {90, 100, 120},
       {1, 2, 7},
       0,
       121,
       {3, 4},
       false,
       {90, 100, 121},
       {1, 2, 7},
       0,
       mar5,
       true},
      {"next day",
       mar5,
       {2026, 3, 6},
       {90, 100, 120},
       {1, 2, 7},
       0,
       130,
       {5, 4},
       false,
       {100, 120, 130},
       {2, 7, 9},
       0,
       {2026, 3, 6},
       true},
      {"next day, nothing new yet",
       mar5,
       {2026, 3, 6},
       {90, 100, 120},
       {1, 2, 7},
       0,
       120,
       {3, 4},
       false,
       {100, 120, 120},
       {2, 7, 7},
       0,
       {2026, 3, 6},
       true},
      {"5 March then 5 April: same day number",
       mar5,
       {2026, 4, 5},
       {90, 100, 120},
       {1, 2, 7},
       0,
       150,
       {3, 4},
       false,
       {90, 100, 150},
       {1, 2, 7},
       0,
       mar5,
       true},
      {"three days later advances one slot",
       mar5,
       {2026, 3, 8},
       {90, 100, 120},
       {1, 2, 7},
       0,
       200,
       {3, 4},
       false,
       {100, 120, 200},
       {2, 7, 7},
       0,
       {2026, 3, 8},
       true},
      {"falling calls keep the slot",
       mar5,
       mar5,
       {90, 100, 120},
       {1, 2, 7},
       0,
       50,
       {3, 4},
       false,
       {90, 100, 120},
       {1, 2, 7},
       0,
       mar5,
       false},
      {"deleted user with 40 messages",
       mar5,
       mar5,
       {90, 100, 120},
       {1, 2, 47},
       0,
       120,
       {3, 4},
       false,
       {90, 100, 120},
       {1, 2, 47},
       40,
       mar5,
       true},
      {"after the deletion nothing changes",
       mar5,
       mar5,
       {90, 100, 120},
       {1, 2, 47},
       40,
       120,
       {3, 4},
       false,
       {90, 100, 120},
       {1, 2, 47},
       40,
       mar5,
       false},
      {"adjustment carries later posts",
       mar5,
       mar5,
       {90, 100, 120},
       {1, 2, 47},
       40,
       120,
       {5, 4},
       false,
       {90, 100, 120},
       {1, 2, 49},
       40,
       mar5,
       true},
      {"force changes the run",
       mar5,
       mar5,
       {90, 100, 120},
       {1, 2, 7},
       0,
       120,
       {3, 4},
       true,
       {90, 100, 120},
       {1, 2, 7},
       0,
       mar5,
       true},
  };
  for (const HistoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyDefaults(record_);
    record_.LastRunDate = c.last_run;
    for (int i = 0; i < 3; ++i) {
      record_.CallTotals[77 + i] = c.calls_before[i];
      record_.MessageTotals[77 + i] = c.messages_before[i];
    }
    record_.CallTotals[0] = 11;  // the oldest slot drops out on a new day
    record_.MessageAdjust = c.adjust_before;
    dir_.Write("USERS.BBS", Users(c.users));
    SetToday(c.today);
    RunFlags flags;
    flags.ForceRequested = c.force;

    UpdateHistory(c.total_calls, record_, flags);

    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(record_.CallTotals[77 + i], c.calls_after[i]) << "calls slot " << 78 + i;
      EXPECT_EQ(record_.MessageTotals[77 + i], c.messages_after[i]) << "messages slot " << 78 + i;
    }
    const bool shifted = c.today.Day != c.last_run.Day;
    EXPECT_EQ(record_.CallTotals[0], shifted ? 0 : 11);
    EXPECT_EQ(record_.MessageAdjust, c.adjust_after);
    EXPECT_EQ(record_.LastRunDate.Year, c.last_run_after.Year);
    EXPECT_EQ(record_.LastRunDate.Month, c.last_run_after.Month);
    EXPECT_EQ(record_.LastRunDate.Day, c.last_run_after.Day);
    EXPECT_EQ(flags.RunChanged, c.changed);
    EXPECT_EQ(flags.ForceRequested, c.force);
  }
}

TEST_F(DataIntakeTest, MissingUsersEndsUpdateHistoryBeforeTheRecordChanges) {
  record_.LastRunDate = {2026, 3, 4};
  record_.CallTotals[79] = 5;
  SetToday({2026, 3, 5});
  RunFlags flags;
  try {
    UpdateHistory(10, record_, flags);
    ADD_FAILURE() << "the program did not end";
  } catch (const ExitRequest& exit) {
    EXPECT_EQ(exit.Code, 3);
  }
  EXPECT_EQ(record_.CallTotals[79], 5);
  EXPECT_EQ(record_.LastRunDate.Day, 4);
}

}  // namespace
}  // namespace tovik::test
