/*
 * Checks how the call total of SYSINFO.BBS and the message counts of USERS.BBS become a history of
 * 80 running totals, slot n at index n - 1 and today in slot 80. UpdateHistory is handed the call
 * total, sums the users' messages itself, moves the slots down by one when the run's clock shows
 * another day, and reports through RunFlags what has to be saved or redrawn. BackfillHistory works
 * the other way, counting back from slot 80, which therefore has to be set before it is called.
 * The tests share a fixture whose record and directory last through all rows of a table, so most
 * loops put the defaults back first.
 */
#include "generator/data_intake.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/graph_geometry.h"
#include "generator/sources/steady_read.h"
#include "platform/base/dos_error.h"
#include "tests/support/bbs_files.h"
#include "tests/support/exit_expectation.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_run.h"

namespace tovik::test {
namespace {

class DataIntakeTest : public testing::Test {
 protected:
  DataIntakeTest() { ApplyDefaults(record_); }

  // UpdateHistory takes the day from the run's clock, so this has to come before that call.
  // BackfillHistory is given its day as an argument instead.
  void SetToday(DosDate date) { run_.Clock().Set(date); }

  // Declared before run_ because run_ is built from its path.
  TempDir dir_;
  SettingsRecord record_;
  TestRun run_{dir_.path()};
};

TEST_F(DataIntakeTest, ReadTotalCallsTakesTheFirstFourBytesOfTheFirstRecord) {
  struct Case {
    const char* name;
    std::string bytes;
    int32_t calls;
  };
  // 0x01020304 has four different bytes, so a swapped or dropped byte would change the result.
  // 0xFFFFFFFF has to come back as -1: the field is a signed 32-bit number and is passed on
  // without a range check.
  const Case cases[] = {
      {"one record", SysinfoBytes(0x01020304), 0x01020304},
      {"more records, only the first counts", SysinfoBytes(77) + SysinfoBytes(99), 77},
      {"signed", SysinfoBytes(0xFFFFFFFF), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("SYSINFO.BBS", c.bytes);
    EXPECT_EQ(ReadTotalCalls(run_), c.calls);
  }
}

TEST_F(DataIntakeTest, MissingOrShortSysinfoEndsTheRun) {
  // Used twice, first with no file and then with one that is too short, as the two failures end
  // the run with different codes.
  auto read = [this] { ReadTotalCalls(run_); };
  ExitRequest missing = ExpectExit(read);
  EXPECT_EQ(missing.Code, 2);
  EXPECT_EQ(missing.Lines, std::vector<std::string>{"\a*** Error: SYSINFO.BBS not found"});

  // One byte less than a whole record. The call total sits in the first four bytes and is present,
  // yet the run still has to end, because a whole record is asked for.
  dir_.Write("SYSINFO.BBS", SysinfoBytes(5, BBS_SYSINFO_RECORD - 1));
  ExitRequest short_file = ExpectExit(read);
  EXPECT_EQ(short_file.Code, DOS_READ_PAST_END);
  // An ASSERT, since the next line reads element 0. Only the number in the message is checked, so
  // its wording may change.
  ASSERT_EQ(short_file.Lines.size(), 1u);
  EXPECT_NE(short_file.Lines[0].find("100"), std::string::npos) << short_file.Lines[0];
}

TEST_F(DataIntakeTest, SysinfoNameIsFoundInAnyLetterCase) {
  // Written in lower case although the run's messages spell the name in capitals: on a file system
  // that tells the cases apart, the lookup has to match the name without regard to case.
  dir_.Write("sysinfo.bbs", SysinfoBytes(12));
  EXPECT_EQ(ReadTotalCalls(run_), 12);
}

// The sum must not depend on where the 414-record blocks or the reads split the file.
TEST_F(DataIntakeTest, SumUserMessagesReadsWholeBlocksAndIgnoresAPartialRecord) {
  struct Case {
    const char* name;
    std::size_t users;
    std::size_t tail;
  };
  // Each boundary is tried exactly and with one user more, for the 414-record block as well as for
  // the read size. The tails add bytes that do not make up a record and must not change the sum,
  // even when they are all the file holds.
  const Case cases[] = {{"empty file", 0, 0},
                        {"one user", 1, 0},
                        {"one block", 414, 0},
                        {"one more than a block", 415, 0},
                        {"two blocks", 828, 0},
                        {"two blocks and a partial", 828, 157},
                        {"partial record only", 0, 100},
                        {"one read", USERS_PER_READ, 0},
                        {"one more than a read", USERS_PER_READ + 1, 0},
                        {"two reads and a partial", 2 * USERS_PER_READ, 157},
                        {"a partial record after a read", USERS_PER_READ, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> counts;
    uint32_t expected = 0;
    for (std::size_t i = 0; i < c.users; ++i) {
      // The multiplier scatters the counts over the 16-bit range, so a record skipped, read twice
      // or read at a wrong offset is likely to show in the sum. User 8 gets 63352 and user 9 gets
      // 71271 - 65536 = 5735.
      counts.push_back(static_cast<uint16_t>(i * 7919 % 65536));
      expected += counts.back();
    }
    dir_.Write("USERS.BBS", UsersBytes(counts, c.tail));
    // The counter runs on through all the rows, so only the difference belongs to this one.
    const int reads_before = run_.Counts().UsersReads();
    EXPECT_EQ(SumUserMessages(run_, record_), expected);
    const std::size_t bytes = c.users * BBS_USER_RECORD + c.tail;
    // One read for each full buffer and one more that comes back short or empty and so marks the
    // end. An empty file takes 0 + 1 = 1 read, and a file of exactly one buffer takes 2.
    EXPECT_EQ(static_cast<std::size_t>(run_.Counts().UsersReads() - reads_before),
              bytes / USERS_BUFFER_SIZE + 1);
  }
}

TEST_F(DataIntakeTest, SumUserMessagesCountsUnsignedAndBeyond65535) {
  // 65535 + 65535 + 3 = 131073. Counts read as signed numbers would give -1 - 1 + 3 = 1, and a sum
  // kept in 16 bits would wrap to 1 as well.
  dir_.Write("USERS.BBS", UsersBytes({65535, 65535, 3}));
  EXPECT_EQ(SumUserMessages(run_, record_), 131073u);
}

TEST_F(DataIntakeTest, UsersPathIsPutInFrontOfTheName) {
  ASSERT_EQ(mkdir(dir_.File("bbs").c_str(), 0755), 0);
  dir_.Write("bbs/users.bbs", UsersBytes({4, 5}));
  // A second file with a different sum, so the result tells which of the two was read: 100 for the
  // run's own directory, 9 for the one below it.
  dir_.Write("USERS.BBS", UsersBytes({100}));
  record_.UsersPath = "BBS\\";
  EXPECT_EQ(SumUserMessages(run_, record_), 9u);
  record_.UsersPath = "";
  EXPECT_EQ(SumUserMessages(run_, record_), 100u);
  // An absolute path with forward slashes has to work like the relative DOS one, and the directory
  // made as "bbs" is again found under another letter case.
  record_.UsersPath = dir_.path() + "/BBS/";
  EXPECT_EQ(SumUserMessages(run_, record_), 9u);
  // Put before the name as it stands: a path stored without its closing backslash names the
  // file it always named.
  dir_.Write("BBSUSERS.BBS", UsersBytes({20}));
  record_.UsersPath = "BBS";
  EXPECT_EQ(SumUserMessages(run_, record_), 20u);
}

TEST_F(DataIntakeTest, MissingUsersEndsWithCode3) {
  ExitRequest exit = ExpectExit([&] { SumUserMessages(run_, record_); });
  EXPECT_EQ(exit.Code, 3);
  EXPECT_EQ(exit.Lines, std::vector<std::string>{"\a*** Error: USERS.BBS not found"});
}

// The part of a record UpdateHistory works on: the last run's date, slots 78 to 80 (indexes
// 77 to 79) of both histories and the message adjustment.
struct History {
  // In an expected state this stays the earlier run's date when the clock reads just one day
  // before it: a last run on 6 March and a clock at 5 March leave 6 March.
  DosDate LastRun;
  // Running totals with the oldest first, so the last element is today's. A new day turns {90,
  // 100, 120} with a total of 130 into {100, 120, 130}.
  std::array<int32_t, 3> Calls;
  std::array<int32_t, 3> Messages;
  // Added to the sum of USERS.BBS before it goes into slot 80, so that deleted users do not pull
  // the history down. With 47 in the slot and a sum of 7 it becomes 40, and a later sum of 9 gives
  // 49.
  int32_t Adjust = 0;
  // The same for calls, but taken up only on the second run that finds them low. With 120 in the
  // slot and the sighting kept, a total of 52 sets it to 120 - 52 = 68, and a later total of 55
  // gives 55 + 68 = 123.
  int32_t CallAdjust = 0;
  // Set by the first run that finds the calls below slot 80, and cleared by the next one either
  // way: the fall is taken up if the calls are still below, or forgotten if the total is back.
  bool FallSeen = false;  // CallsFallSeen
};

// What one run finds: the day, the BBS's call total, the users' message counts and FORCE.
struct RunInput {
  DosDate Today;
  int32_t TotalCalls;
  // An empty list stands for a USERS.BBS of no bytes, not for a missing file, which would end the
  // run.
  std::vector<uint16_t> Users;
  bool Force = false;
};

// What the run does with what it found: nothing, TOVIK.DAT saved alone (the graphs stay as
// they are), or the screens redrawn and TOVIK.DAT saved.
enum class Outcome { UNCHANGED, SAVED, REDRAWN };
using enum Outcome;

// The state before is loaded into the record, one run is made, and the state after is compared.
// Members left out of a row are 0 or false, so a row whose expected state names no adjust demands
// that it is 0.
struct HistoryCase {
  const char* name;
  History before;
  RunInput run;
  History after;
  Outcome outcome;
};

// No real day equals it, so a first run counts as another day than the last one.
constexpr DosDate NEVER{0, 0, 0};
constexpr DosDate MAR5{2026, 3, 5};
constexpr DosDate MAR6{2026, 3, 6};
constexpr DosDate MAR8{2026, 3, 8};
// Has the same day of the month as MAR5, as JAN21 has as DEC21, and MAR5_NEXT_YEAR shares the
// month too. A comparison by day alone, or by day and month, would take these for the same day.
constexpr DosDate APR5{2026, 4, 5};
constexpr DosDate DEC21{2025, 12, 21};
constexpr DosDate JAN21{2026, 1, 21};
constexpr DosDate MAR5_NEXT_YEAR{2027, 3, 5};
constexpr DosDate MAR1{2026, 3, 1};
constexpr DosDate FEB28{2026, 2, 28};
constexpr DosDate JAN1{2026, 1, 1};
constexpr DosDate DEC31{2025, 12, 31};
// In 2028 the day before 1 March is 29 February, so 28 February lies two days back and is a new
// day. In 2026 28 February is itself the day before.
constexpr DosDate LEAP_MAR1{2028, 3, 1};
constexpr DosDate LEAP_FEB29{2028, 2, 29};
constexpr DosDate LEAP_FEB28{2028, 2, 28};
constexpr DosDate MONTH13{2026, 13, 6};

// Users {3, 4} have posted 7 messages, {5, 4} 9.
const HistoryCase HISTORY_CASES[] = {
    {"first run with a new record",
     {.LastRun = NEVER, .Calls = {0, 0, 0}, .Messages = {0, 0, 0}},
     {.Today = MAR5, .TotalCalls = 120, .Users = {3, 4}},
     {.LastRun = MAR5, .Calls = {0, 0, 120}, .Messages = {0, 0, 7}},
     REDRAWN},
    {"same day, same totals",
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     {.Today = MAR5, .TotalCalls = 120, .Users = {3, 4}},
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     UNCHANGED},
    {"same day, one more call",
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     {.Today = MAR5, .TotalCalls = 121, .Users = {3, 4}},
     {.LastRun = MAR5, .Calls = {90, 100, 121}, .Messages = {1, 2, 7}},
     REDRAWN},
    {"next day",
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     {.Today = MAR6, .TotalCalls = 130, .Users = {5, 4}},
     {.LastRun = MAR6, .Calls = {100, 120, 130}, .Messages = {2, 7, 9}},
     REDRAWN},
    {"next day, nothing new yet",
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     {.Today = MAR6, .TotalCalls = 120, .Users = {3, 4}},
     {.LastRun = MAR6, .Calls = {100, 120, 120}, .Messages = {2, 7, 7}},
     REDRAWN},
    {"5 March then 5 April: another month is another day",
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     {.Today = APR5, .TotalCalls = 150, .Users = {3, 4}},
     {.LastRun = APR5, .Calls = {100, 120, 150}, .Messages = {2, 7, 7}},
     REDRAWN},
    {"21 December then 21 January",
     {.LastRun = DEC21, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     {.Today = JAN21, .TotalCalls = 150, .Users = {3, 4}},
     {.LastRun = JAN21, .Calls = {100, 120, 150}, .Messages = {2, 7, 7}},
     REDRAWN},
    {"5 March a year later",
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     {.Today = MAR5_NEXT_YEAR, .TotalCalls = 120, .Users = {3, 4}},
     {.LastRun = MAR5_NEXT_YEAR, .Calls = {100, 120, 120}, .Messages = {2, 7, 7}},
     REDRAWN},
    // Another node's clock a little behind, or in a time zone to the west, reads the day
    // before the last run's: the same day.
    {"the day before the last run is the same day",
     {.LastRun = MAR6, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     {.Today = MAR5, .TotalCalls = 121, .Users = {5, 4}},
     {.LastRun = MAR6, .Calls = {90, 100, 121}, .Messages = {1, 2, 9}},
     REDRAWN},
    {"the day before the last run, nothing new",
     {.LastRun = MAR6, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     {.Today = MAR5, .TotalCalls = 120, .Users = {3, 4}},
     {.LastRun = MAR6, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     UNCHANGED},
    {"the day before across a month",
     {.LastRun = MAR1, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     {.Today = FEB28, .TotalCalls = 120, .Users = {3, 4}},
     {.LastRun = MAR1, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     UNCHANGED},
    {"the day before across a year",
     {.LastRun = JAN1, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     {.Today = DEC31, .TotalCalls = 120, .Users = {3, 4}},
     {.LastRun = JAN1, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     UNCHANGED},
    {"the day before 1 March of a leap year is 29 February",
     {.LastRun = LEAP_MAR1, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     {.Today = LEAP_FEB29, .TotalCalls = 120, .Users = {3, 4}},
     {.LastRun = LEAP_MAR1, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     UNCHANGED},
    {"two days before 1 March of a leap year is a new day",
     {.LastRun = LEAP_MAR1, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     {.Today = LEAP_FEB28, .TotalCalls = 120, .Users = {3, 4}},
     {.LastRun = LEAP_FEB28, .Calls = {100, 120, 120}, .Messages = {2, 7, 7}},
     REDRAWN},
    {"a clock set back by two days moves on",
     {.LastRun = MAR8, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     {.Today = MAR6, .TotalCalls = 120, .Users = {3, 4}},
     {.LastRun = MAR6, .Calls = {100, 120, 120}, .Messages = {2, 7, 7}},
     REDRAWN},
    {"a year before the last run is a new day",
     {.LastRun = MAR5_NEXT_YEAR, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     {.Today = MAR5, .TotalCalls = 120, .Users = {3, 4}},
     {.LastRun = MAR5, .Calls = {100, 120, 120}, .Messages = {2, 7, 7}},
     REDRAWN},
    {"a last run on no real date is another day",
     {.LastRun = MONTH13, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     {.Today = MAR5, .TotalCalls = 120, .Users = {3, 4}},
     {.LastRun = MAR5, .Calls = {100, 120, 120}, .Messages = {2, 7, 7}},
     REDRAWN},
    {"empty USERS.BBS leaves the messages, counts the calls",
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 47}, .Adjust = 3},
     {.Today = MAR5, .TotalCalls = 121, .Users = {}},
     {.LastRun = MAR5, .Calls = {90, 100, 121}, .Messages = {1, 2, 47}, .Adjust = 3},
     REDRAWN},
    {"empty USERS.BBS, nothing else new",
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 47}},
     {.Today = MAR5, .TotalCalls = 120, .Users = {}},
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 47}},
     UNCHANGED},
    {"empty USERS.BBS on a new day",
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 47}},
     {.Today = MAR6, .TotalCalls = 130, .Users = {}},
     {.LastRun = MAR6, .Calls = {100, 120, 130}, .Messages = {2, 47, 47}},
     REDRAWN},
    {"three days later advances one slot",
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     {.Today = MAR8, .TotalCalls = 200, .Users = {3, 4}},
     {.LastRun = MAR8, .Calls = {100, 120, 200}, .Messages = {2, 7, 7}},
     REDRAWN},
    // A fall is remembered by the first run that sees it (a misread takes nothing up) and
    // taken up by the next run that finds the calls still below, as a fall of messages is.
    {"falling calls keep the slot and the sighting is kept",
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     {.Today = MAR5, .TotalCalls = 50, .Users = {3, 4}},
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}, .FallSeen = true},
     SAVED},
    {"calls still below on the next run are taken up",
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}, .FallSeen = true},
     {.Today = MAR5, .TotalCalls = 52, .Users = {3, 4}},
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}, .CallAdjust = 68},
     SAVED},
    {"after the take-up the calls go on from the next call",
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}, .CallAdjust = 68},
     {.Today = MAR5, .TotalCalls = 55, .Users = {3, 4}},
     {.LastRun = MAR5, .Calls = {90, 100, 123}, .Messages = {1, 2, 7}, .CallAdjust = 68},
     REDRAWN},
    {"a reset seen on a new day is taken up there",
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}, .FallSeen = true},
     {.Today = MAR6, .TotalCalls = 3, .Users = {3, 4}},
     {.LastRun = MAR6, .Calls = {100, 120, 120}, .Messages = {2, 7, 7}, .CallAdjust = 117},
     REDRAWN},
    {"a misread forgotten when the total is back, with no new call",
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}, .FallSeen = true},
     {.Today = MAR5, .TotalCalls = 120, .Users = {3, 4}},
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     SAVED},
    {"a misread forgotten when the total is back with new calls",
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}, .FallSeen = true},
     {.Today = MAR5, .TotalCalls = 125, .Users = {3, 4}},
     {.LastRun = MAR5, .Calls = {90, 100, 125}, .Messages = {1, 2, 7}},
     REDRAWN},
    {"an earlier adjust carries the calls",
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}, .CallAdjust = 100},
     {.Today = MAR5, .TotalCalls = 20, .Users = {3, 4}},
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}, .CallAdjust = 100},
     UNCHANGED},
    {"deleted user with 40 messages",
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 47}},
     {.Today = MAR5, .TotalCalls = 120, .Users = {3, 4}},
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 47}, .Adjust = 40},
     REDRAWN},
    {"after the deletion nothing changes",
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 47}, .Adjust = 40},
     {.Today = MAR5, .TotalCalls = 120, .Users = {3, 4}},
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 47}, .Adjust = 40},
     UNCHANGED},
    {"adjustment carries later posts",
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 47}, .Adjust = 40},
     {.Today = MAR5, .TotalCalls = 120, .Users = {5, 4}},
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 49}, .Adjust = 40},
     REDRAWN},
    {"force changes the run",
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     {.Today = MAR5, .TotalCalls = 120, .Users = {3, 4}, .Force = true},
     {.LastRun = MAR5, .Calls = {90, 100, 120}, .Messages = {1, 2, 7}},
     REDRAWN},
};

TEST_F(DataIntakeTest, UpdateHistory) {
  for (const HistoryCase& c : HISTORY_CASES) {
    SCOPED_TRACE(c.name);
    // Clears what the row before left in slots, adjusts and date; only the members set below
    // differ from a new record.
    ApplyDefaults(record_);
    record_.LastRunDate = c.before.LastRun;
    for (std::size_t i = 0; i < 3; ++i) {
      record_.CallTotals[77 + i] = c.before.Calls[i];
      record_.MessageTotals[77 + i] = c.before.Messages[i];
    }
    record_.CallTotals[0] = 11;  // the oldest slot drops out on a new day
    record_.MessageAdjust = c.before.Adjust;
    record_.CallAdjust = c.before.CallAdjust;
    record_.CallsFallSeen = c.before.FallSeen ? 1 : 0;
    dir_.Write("USERS.BBS", UsersBytes(c.run.Users));
    SetToday(c.run.Today);
    RunFlags flags;
    // ForceRequested is the one flag set before the call, and UpdateHistory has to leave it as it
    // was. The others checked below are its results.
    flags.ForceRequested = c.run.Force;

    UpdateHistory(run_, c.run.TotalCalls, record_, flags);

    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(record_.CallTotals[77 + i], c.after.Calls[i]) << "calls slot " << 78 + i;
      EXPECT_EQ(record_.MessageTotals[77 + i], c.after.Messages[i]) << "messages slot " << 78 + i;
    }
    // The slots move exactly when the run stores another date. Slot 1 then takes the 0 of slot 2
    // and the 11 is gone; a run on the same day, or on the day before the last run, leaves the 11.
    // Three days' absence still moves the slots by one only.
    const bool shifted = c.after.LastRun.Day != c.before.LastRun.Day ||
                         c.after.LastRun.Month != c.before.LastRun.Month ||
                         c.after.LastRun.Year != c.before.LastRun.Year;
    EXPECT_EQ(record_.CallTotals[0], shifted ? 0 : 11);
    EXPECT_EQ(record_.MessageAdjust, c.after.Adjust);
    EXPECT_EQ(record_.CallAdjust, c.after.CallAdjust);
    EXPECT_EQ(record_.CallsFallSeen != 0, c.after.FallSeen);
    EXPECT_EQ(record_.LastRunDate.Year, c.after.LastRun.Year);
    EXPECT_EQ(record_.LastRunDate.Month, c.after.LastRun.Month);
    EXPECT_EQ(record_.LastRunDate.Day, c.after.LastRun.Day);
    EXPECT_EQ(flags.RunChanged, c.outcome == REDRAWN);
    // A redraw saves the record anyway, so RecordChanged is left open there. It matters only for
    // telling a saved record from an untouched one.
    if (c.outcome != REDRAWN) {
      EXPECT_EQ(flags.RecordChanged, c.outcome == SAVED);
    }
    EXPECT_EQ(flags.ForceRequested, c.run.Force);
    // An empty file has to be reported as such and not as a sum of 0, which would look like the
    // deletion of all messages and be taken into the adjust.
    EXPECT_EQ(flags.NoUsers, c.run.Users.empty());
  }
}

TEST_F(DataIntakeTest, AFallOfCallsSaysSoWithBothFiguresOnBothRuns) {
  dir_.Write("USERS.BBS", UsersBytes({3, 4}));
  SetToday(MAR5);
  // The same day as the clock's, so that no shift moves slot 80 between the runs.
  record_.LastRunDate = MAR5;
  record_.CallTotals[79] = 48211;
  record_.MessageTotals[79] = 7;
  const struct {
    int32_t total;
    const char* trouble;
  } runs[] = {
      {0, "Calls fell from 48211 to 0: a reset if the next run finds them below 48211 too"},
      {3, "Calls stayed below 48211 (3 now): counted on from there"},
      {4, ""},
  };
  // The record is not reset here: each run goes on from what the one before stored. The total of 0
  // sets the sighting, 3 sets CallAdjust to 48211 - 3 = 48208, and 4 gives 4 + 48208 = 48212. The
  // flags are new each time because they describe a single run.
  for (const auto& run : runs) {
    SCOPED_TRACE(run.total);
    RunFlags flags;
    UpdateHistory(run_, run.total, record_, flags);
    EXPECT_EQ(flags.CallsTrouble, run.trouble);
    // The sighting and the take-up change no graph; the next call does.
    EXPECT_EQ(flags.RunChanged, run.total == 4);
    EXPECT_EQ(flags.RecordChanged, run.total != 4);
  }
  EXPECT_EQ(record_.CallTotals[79], 48212);
  EXPECT_EQ(record_.CallAdjust, 48208);
}

TEST_F(DataIntakeTest, AUsersFileOfOnlyAPartialRecordHasNoUsers) {
  record_.LastRunDate = MAR5;
  record_.MessageTotals[79] = 47;
  // One byte short of a record and filled with bytes that are not 0, so counting it by mistake
  // would give a sum. No whole record means no users: slot 80 keeps its 47 and nothing goes into
  // the adjust.
  dir_.Write("USERS.BBS", std::string(USER_RECORD_SIZE - 1, '\x7f'));
  SetToday(MAR5);
  RunFlags flags;
  // A call total of 0 equals the default slot 80, so the calls add no change and RunChanged
  // depends on the messages alone.
  UpdateHistory(run_, 0, record_, flags);
  EXPECT_TRUE(flags.NoUsers);
  EXPECT_EQ(record_.MessageTotals[79], 47);
  EXPECT_EQ(record_.MessageAdjust, 0);
  EXPECT_FALSE(flags.RunChanged);
}

TEST_F(DataIntakeTest, BbsFilesThatAreNoPlainFilesAreRefusedAsMissing) {
  // A FIFO without a writer, and a link to a device whose reads never end.
  struct Case {
    // Part of the logic as well as a label: a name containing "FIFO" gets a FIFO, the others get
    // the link. Renaming a row can change what it tests.
    const char* name;
    const char* file;
    int code;
    const char* line;
  };
  const Case cases[] = {
      {"SYSINFO.BBS a FIFO", "SYSINFO.BBS", 2, "\a*** Error: SYSINFO.BBS not found"},
      {"SYSINFO.BBS a device", "SYSINFO.BBS", 2, "\a*** Error: SYSINFO.BBS not found"},
      {"USERS.BBS a FIFO", "USERS.BBS", 3, "\a*** Error: USERS.BBS not found"},
      {"USERS.BBS a device", "USERS.BBS", 3, "\a*** Error: USERS.BBS not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File(c.file);
    // mkfifo and symlink both fail on a name that exists, and the rows use the same two names
    // again.
    unlink(path.c_str());
    if (std::string(c.name).find("FIFO") != std::string::npos) {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else {
      ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
    }
    const ExitRequest exit = ExpectExit([&] {
      // The expected code also picks the reader: 2 belongs to SYSINFO.BBS and 3 to USERS.BBS.
      if (c.code == 2) {
        ReadTotalCalls(run_);
      } else {
        SumUserMessages(run_, record_);
      }
    });
    EXPECT_EQ(exit.Code, c.code);
    EXPECT_EQ(exit.Lines, std::vector<std::string>{c.line});
    unlink(path.c_str());
  }
}

TEST_F(DataIntakeTest, MissingUsersEndsUpdateHistoryBeforeTheRecordChanges) {
  record_.LastRunDate = {2026, 3, 4};
  record_.CallTotals[79] = 5;
  SetToday({2026, 3, 5});
  RunFlags flags;
  // The messages have to be summed before the record is touched. Were the slots moved or the calls
  // stored first, the run would end with a half-updated record; here slot 80 keeps 5 instead of 10
  // and the date stays at 4 March.
  EXPECT_EQ(ExpectExit([&] { UpdateHistory(run_, 10, record_, flags); }).Code, 3);
  EXPECT_EQ(record_.CallTotals[79], 5);
  EXPECT_EQ(record_.LastRunDate.Day, 4);
}

// A USERS.BBS rewritten while it is read: the first read sees a part of the users, and what
// the second read finds is put in place while the run waits for the file to stand still.
void WriteAtNextPause(TestRun& run, const TempDir& dir, const std::string& users) {
  // The hook runs later, inside UpdateHistory, so the text is copied into it. The directory is
  // held by reference and has to outlive the hook.
  run.Clock().AtNextPause([&dir, users] { dir.Write("USERS.BBS", users); });
}

std::vector<uint16_t> Counts(std::size_t users, uint16_t each) {
  return std::vector<uint16_t>(users, each);
}

TEST_F(DataIntakeTest, AFallingSumIsBelievedOnlyWhenASecondReadOfAStillFileAgrees) {
  struct Case {
    const char* name;
    std::string first;   // what the first read finds
    std::string second;  // what the second read finds
    int32_t messages;    // slot 80 afterwards
    int32_t adjust;
    bool counted;
  };
  // 300 users of 26 posts: 7800; the first 150 hold 3900.
  const std::string all = UsersBytes(Counts(300, 26));
  const std::string half = UsersBytes(Counts(150, 26));
  // Half the file sums to 150 * 26 = 3900, below the 7800 in slot 80, which is what sets off the
  // second read. Only the last row is believed, giving an adjust of 7800 - 3900 = 3900. In the
  // second row both sums are 3900, but the 80 stray bytes show a file still being written, so
  // agreeing sums alone are not enough.
  const Case cases[] = {
      {"read half way through a rewrite", half, all, 7800, 0, false},
      {"the second read ends in a partial record", half, half + std::string(80, 'x'), 7800, 0,
       false},
      {"the second read sees yet another sum", half, UsersBytes(Counts(200, 26)), 7800, 0, false},
      {"users really deleted", half, half, 7800, 3900, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyDefaults(record_);
    record_.LastRunDate = MAR5;
    record_.MessageTotals[79] = 7800;
    dir_.Write("USERS.BBS", c.first);
    // Armed after the first content is in place and before the run, so the file changes between
    // the two reads.
    WriteAtNextPause(run_, dir_, c.second);
    SetToday(MAR5);
    const int pauses = run_.Clock().Pauses();
    RunFlags flags;
    UpdateHistory(run_, 0, record_, flags);
    EXPECT_EQ(record_.MessageTotals[79], c.messages);
    EXPECT_EQ(record_.MessageAdjust, c.adjust);
    EXPECT_EQ(flags.NoUsers, !c.counted);
    // Taking up a fall of messages counts as a changed run, whereas a fall of calls only saves the
    // record. A sum that is not believed leaves slot and adjust alone and is reported through
    // NoUsers, like an empty file.
    EXPECT_EQ(flags.RunChanged, c.counted);
    EXPECT_GE(run_.Clock().Pauses() - pauses, 2) << "the rewrite seen, then the file still";
    EXPECT_EQ(
        flags.MessagesTrouble,
        c.counted ? "" : "USERS.BBS changed while it was read: messages not counted this run");
  }
}

// A file the BBS keeps writing is looked at STILL_LOOKS times, STILL_PAUSE apart on the run's
// clock, and then given up on: the run never hangs on it, and the fall is not believed.
TEST_F(DataIntakeTest, AFileThatNeverStandsStillIsGivenUpAfterItsLooks) {
  // Sums of 3900 and 3926, both below 7800, so neither can pass for a total without a fall. The
  // differing lengths make each rewrite visible as a change.
  const std::string sizes[] = {UsersBytes(Counts(150, 26)), UsersBytes(Counts(151, 26))};
  ApplyDefaults(record_);
  record_.LastRunDate = MAR5;
  record_.MessageTotals[79] = 7800;
  dir_.Write("USERS.BBS", sizes[0]);
  int writes = 0;
  // A hook serves for one pause, so this one arms itself again each time it runs. It has to be a
  // std::function, declared by its type, because a lambda cannot name itself through auto.
  std::function<void()> rewrite = [&] {
    dir_.Write("USERS.BBS", sizes[++writes % 2]);
    run_.Clock().AtNextPause(rewrite);
  };
  run_.Clock().AtNextPause(rewrite);
  RunFlags flags;
  UpdateHistory(run_, 0, record_, flags);
  // Each look costs one pause, and the count must stop at the limit although the file would go on
  // changing.
  EXPECT_EQ(run_.Clock().Pauses(), STILL_LOOKS);
  EXPECT_EQ(run_.Clock().Paused(), STILL_LOOKS * STILL_PAUSE);
  EXPECT_TRUE(flags.NoUsers);
  EXPECT_EQ(record_.MessageTotals[79], 7800);
  EXPECT_EQ(record_.MessageAdjust, 0);
}

// The runs of a day with no new posts, the second reading a USERS.BBS half written: the day's
// messages stay 11 on every run and nothing is kept in MessageAdjust.
TEST_F(DataIntakeTest, ATornReadLeavesNoPhantomPostsForTheFollowingRuns) {
  const std::string all = UsersBytes(Counts(300, 26));
  record_.LastRunDate = MAR6;
  // Yesterday's total of 7789, which leaves 7800 - 7789 = 11 messages for today.
  record_.MessageTotals[78] = 7800 - 11;
  record_.MessageTotals[79] = 7800;
  SetToday(MAR6);
  const std::string reads[] = {all, UsersBytes(Counts(150, 26)), all};
  for (const std::string& users : reads) {
    dir_.Write("USERS.BBS", users);
    WriteAtNextPause(run_, dir_, all);
    RunFlags flags;
    UpdateHistory(run_, 0, record_, flags);
    // Had the half file's 3900 been believed, the adjust would be 3900 and the third run would
    // store 7800 + 3900 = 11700, showing 3911 messages for the day instead of 11.
    EXPECT_EQ(record_.MessageTotals[79] - record_.MessageTotals[78], 11);
    EXPECT_EQ(record_.MessageAdjust, 0);
  }
}

// Slot 80 holds today's totals; each earlier slot is the total at the end of its day.
TEST_F(DataIntakeTest, BackfillCountsBackFromTodaysTotals) {
  struct Case {
    const char* name;
    std::vector<DayCounts> days;
    std::array<int32_t, 4> calls;     // slots 77 to 80
    std::array<int32_t, 4> messages;  // slots 77 to 80
    int32_t oldest_calls;             // slot 1
    bool filled = true;
  };
  // In the first row the calls go 100 - 4 = 96, 96 - 10 = 86 and 86 - 20 = 66, and all older slots
  // repeat 66. A date given twice counts with the larger of each number, 4 calls and 5 messages.
  // Where 40 - 60 would fall below 0, the calls stop and the older slots stay 0, while the
  // messages of the same row are filled all the way: the two are counted back separately.
  const Case cases[] = {
      {"today and the two days before",
       {{MAR5, 4, 2}, {{2026, 3, 4}, 10, 3}, {{2026, 3, 3}, 20, 1}},
       {66, 86, 96, 100},
       {44, 45, 48, 50},
       66},
      {"any order, a missing day shows empty",
       {{{2026, 3, 2}, 7, 0}, {MAR5, 4, 2}},
       {96, 96, 96, 100},
       {48, 48, 48, 50},
       89},
      {"the larger numbers of a date given twice",
       {{MAR5, 4, 2}, {MAR5, 1, 5}},
       {96, 96, 96, 100},
       {45, 45, 45, 50},
       96},
      {"future dates and dates beyond the slots are left out, and nothing filled",
       {{MAR6, 30, 30}, {{2025, 12, 1}, 30, 30}, {{2026, 13, 1}, 1, 1}, {{2026, 3, 0}, 1, 1}},
       {0, 0, 0, 100},
       {0, 0, 0, 50},
       0,
       false},
      {"a day that would take the total below 0 stops the fill",
       {{MAR5, 60, 0}, {{2026, 3, 4}, 60, 0}},
       {0, 0, 40, 100},
       {50, 50, 50, 50},
       0},
      {"across a year's end", {{{2025, 12, 31}, 5, 5}}, {95, 95, 100, 100}, {45, 45, 50, 50}, 95},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyDefaults(record_);
    record_.CallTotals[79] = 100;
    record_.MessageTotals[79] = 50;
    // The day hangs on the row's name, so renaming that row would move it to 5 March. The
    // std::string makes this a comparison of text and not of pointers.
    const DosDate today = c.name == std::string("across a year's end") ? DosDate{2026, 1, 1} : MAR5;
    EXPECT_EQ(BackfillHistory(c.days, today, true, record_), c.filled);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(record_.CallTotals[76 + i], c.calls[i]) << "calls slot " << 77 + i;
      EXPECT_EQ(record_.MessageTotals[76 + i], c.messages[i]) << "messages slot " << 77 + i;
    }
    EXPECT_EQ(record_.CallTotals[0], c.oldest_calls);
  }
}

// What the graphs and --history show of a backfilled history: NormaliseHistory's differences.
HistorySlots PerDay(HistorySlots totals) {
  // The totals came in by value, so the record keeps its own whatever NormaliseHistory does with
  // them. The maximum has to be passed but is not used here.
  HistorySlots diffs{};
  int32_t max = 0;
  NormaliseHistory(totals, diffs, max);
  return diffs;
}

// A total that reaches 0 going back is the board before it had anything; a slot of 0 reads as
// no reading, so the days of a new board, or of a total that began at an upgrade, would show
// nothing without the adjust that keeps those slots above 0.
TEST_F(DataIntakeTest, BackfillShowsEveryDayTheTotalAccountsFor) {
  struct Case {
    const char* name;
    int32_t calls;  // today's totals, slot 80
    int32_t messages;
    std::vector<DayCounts> days;
    std::array<int32_t, 3> calls_per_day;  // 3 and 4 March, today
    std::array<int32_t, 3> messages_per_day;
    int32_t call_adjust;
    int32_t message_adjust;
  };
  // In the first row 3 - 2 = 1 and 1 - 1 = 0, so 3 March would end on a slot of 0. An adjust of 1
  // makes the slots 1, 2, 4 and the days 0, 1, 2. In the third row 5 - 2 = 3 cannot cover the 8
  // calls of 4 March; the count stops above 0, so no adjust is needed and that day shows 0.
  const Case cases[] = {
      {"a tiny board: one call on 4 March, two today",
       3,
       0,
       {{{2026, 3, 4}, 1, 0}, {MAR5, 2, 0}},
       {0, 1, 2},
       {0, 0, 0},
       1,
       0},
      {"posts since an upgrade this morning, more on the days before it",
       40,
       2,
       {{{2026, 3, 3}, 10, 5}, {{2026, 3, 4}, 10, 8}, {MAR5, 10, 2}},
       {10, 10, 10},
       {0, 0, 2},
       0,
       1},
      {"a total below the days' sum: the days it cannot account for stay empty",
       5,
       50,
       {{{2026, 3, 3}, 1, 1}, {{2026, 3, 4}, 8, 1}, {MAR5, 2, 1}},
       {0, 0, 2},
       {1, 1, 1},
       0,
       0},
      {"a total that accounts for every day",
       100,
       50,
       {{{2026, 3, 3}, 20, 1}, {{2026, 3, 4}, 10, 3}, {MAR5, 4, 2}},
       {20, 10, 4},
       {1, 3, 2},
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyDefaults(record_);
    record_.CallTotals[79] = c.calls;
    record_.MessageTotals[79] = c.messages;
    EXPECT_TRUE(BackfillHistory(c.days, MAR5, true, record_));
    const HistorySlots calls = PerDay(record_.CallTotals);
    const HistorySlots messages = PerDay(record_.MessageTotals);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(calls[77 + i], c.calls_per_day[i]) << "calls of slot " << 78 + i;
      EXPECT_EQ(messages[77 + i], c.messages_per_day[i]) << "messages of slot " << 78 + i;
    }
    // Days before 3 March have to show nothing, whether their slots repeat the oldest total or
    // were left at 0.
    for (std::size_t i = 0; i < 77; ++i) {
      ASSERT_EQ(calls[i], 0) << "slot " << i + 1;
      ASSERT_EQ(messages[i], 0) << "slot " << i + 1;
    }
    EXPECT_EQ(record_.CallAdjust, c.call_adjust);
    EXPECT_EQ(record_.MessageAdjust, c.message_adjust);
    // Later runs go on from the same totals: the board's own plus the adjust.
    EXPECT_EQ(record_.CallTotals[79], c.calls + c.call_adjust);
    EXPECT_EQ(record_.MessageTotals[79], c.messages + c.message_adjust);
  }
}

TEST_F(DataIntakeTest, BackfillReachesTheOldestSlotAndLeavesUncountedMessages) {
  std::vector<DayCounts> days;
  for (int back = 0; back < 90; ++back) {  // 90 days of 1 call, 2 messages, up to 5 March
    // Counts on below 1 into the months before, and each branch adds the days back: 0 becomes 28
    // February, -28 becomes 59 - 28 = 31 January, and -59 becomes 90 - 59 = 31 December. The last
    // round, -84, is 6 December.
    const int day = 5 - back;
    DosDate date = MAR5;
    if (day >= 1) {
      date.Day = static_cast<uint16_t>(day);
    } else if (day >= -27) {
      date = {2026, 2, static_cast<uint16_t>(28 + day)};
    } else if (day >= -58) {
      date = {2026, 1, static_cast<uint16_t>(59 + day)};
    } else {
      date = {2025, 12, static_cast<uint16_t>(90 + day)};
    }
    days.push_back({date, 1, 2});
  }
  record_.CallTotals[79] = 1000;
  record_.MessageTotals[79] = 0;
  // With false for the messages their slots stay 0 although each day lists 2, while the calls are
  // still filled.
  EXPECT_TRUE(BackfillHistory(days, MAR5, false, record_));
  for (std::size_t slot = 0; slot < 80; ++slot) {
    // Slot 80 holds 1000 and slot 1 holds 1000 - 79 = 921. The days further back than the slots
    // reach must not be subtracted from any of them.
    EXPECT_EQ(record_.CallTotals[slot], 1000 - static_cast<int32_t>(79 - slot))
        << "slot " << slot + 1;
    EXPECT_EQ(record_.MessageTotals[slot], 0) << "slot " << slot + 1;
  }
}

}  // namespace
}  // namespace tovik::test
