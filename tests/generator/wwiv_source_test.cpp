/*
 * Checks how a WWIV board's figures are read from three binary files in its data directory: the
 * call total and today's counts from status.dat, the message total summed over user.lst, and
 * earlier days from zlog.dat. Most tests write the files, make a source and call ReadCalls,
 * ReadMessages and DailyHistory in that order. Two go on through TakeReading, to see what ends up
 * in the settings record. Files that are missing, malformed or too large for TOVIK.DAT end the run
 * with an exact message, while a user list caught in the middle of a change only leaves the
 * messages uncounted.
 */
#include "generator/sources/wwiv_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "generator/data_intake.h"
#include "generator/sources/steady_read.h"
#include "platform/base/dos_error.h"
#include "tests/support/bbs_files.h"
#include "tests/support/day_counts.h"
#include "tests/support/exit_expectation.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_run.h"

namespace tovik::test {
namespace {

constexpr DosDate MAR5{2026, 3, 5};

class WwivSourceTest : public testing::Test {
 protected:
  WwivSourceTest() { std::filesystem::create_directories(dir_.File("wwiv/data")); }

  std::unique_ptr<BoardSource> Source() {
    BoardChoice choice;
    choice.Package = "wwiv";
    choice.Directory = "wwiv";
    return MakeBoardSource(run_, choice, record_);
  }

  TempDir dir_;
  // Shared by the source and by TakeReading, so a test can prepare the saved totals beforehand and
  // look at them afterwards.
  SettingsRecord record_;
  TestRun run_{dir_.path()};
};

TEST_F(WwivSourceTest, CallsFromStatusAndPostsSummedOverTheUsersFromRecordOne) {
  struct Case {
    const char* name;
    std::string users;
    uint32_t sum;
    bool counted;
  };
  // Each user's posts are a 16-bit number but the sum is wider: 10 + 0 + 65535 = 65545. The 2500
  // users make the list longer than one read, so 7500 shows that no user is lost or counted twice
  // where two reads meet.
  const Case cases[] = {
      {"three users", WwivUsersBytes({10, 0, 65535}), 65545, true},
      {"a partial last record is ignored", WwivUsersBytes({10, 20}, 1023), 30, true},
      {"more users than one read holds", WwivUsersBytes(std::vector<uint16_t>(2500, 3)), 7500,
       true},
      {"record 0 alone holds no user", WwivUsersBytes({}), 0, false},
  };
  dir_.Write("wwiv/data/status.dat", WwivStatusBytes({.CallerNum = 123456}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("wwiv/data/user.lst", c.users);
    const std::unique_ptr<BoardSource> source = Source();
    EXPECT_EQ(source->ReadCalls(), 123456);
    const MessagesReading messages = source->ReadMessages();
    EXPECT_EQ(messages.Sum, c.sum);
    // A list without users is reported as not counted, because a sum of 0 would look like a real
    // total.
    EXPECT_EQ(messages.Counted, c.counted);
    EXPECT_EQ(messages.Trouble,
              c.counted ? "" : "wwiv\\data\\user.lst holds no user: messages not counted this run");
  }
}

TEST_F(WwivSourceTest, MissingAndWrongFilesEndTheRun) {
  struct Case {
    const char* name;
    // No value means the file is absent, an empty string that it exists with 0 bytes. The two end
    // the run with different codes.
    std::optional<std::string> status;
    std::optional<std::string> users;
    int code;
    std::string line;
  };
  const Case cases[] = {
      {"no status.dat", std::nullopt, WwivUsersBytes({1}), 2,
       "\a*** Error: wwiv\\data\\status.dat not found"},
      {"no user.lst", WwivStatusBytes({}), std::nullopt, 3,
       "\a*** Error: wwiv\\data\\user.lst not found"},
      {"a short status.dat", WwivStatusBytes({}, 150), WwivUsersBytes({1}), DOS_INVALID_DATA,
       "\a*** Error: wwiv\\data\\status.dat holds invalid data: 150 bytes, shorter than a status "
       "record of 151"},
      {"an empty status.dat", std::string(), WwivUsersBytes({1}), DOS_INVALID_DATA,
       "\a*** Error: wwiv\\data\\status.dat holds invalid data: 0 bytes, shorter than a status "
       "record of 151"},
      {"a status.dat far too long", std::string(5000, 'x'), WwivUsersBytes({1}), DOS_INVALID_DATA,
       "\a*** Error: wwiv\\data\\status.dat holds invalid data: far longer than a status record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are removed first, so a case without one of them does not find what the case
    // before wrote.
    std::remove(dir_.File("wwiv/data/status.dat").c_str());
    std::remove(dir_.File("wwiv/data/user.lst").c_str());
    if (c.status) {
      dir_.Write("wwiv/data/status.dat", *c.status);
    }
    if (c.users) {
      dir_.Write("wwiv/data/user.lst", *c.users);
    }
    // Both reads stand in one call because either may end the run. status.dat comes first, so
    // user.lst is reached only when the status record is good.
    const ExitRequest exit = ExpectExit([&] {
      const std::unique_ptr<BoardSource> source = Source();
      source->ReadCalls();
      source->ReadMessages();
    });
    EXPECT_EQ(exit.Code, c.code);
    EXPECT_EQ(exit.Lines, std::vector<std::string>{c.line});
  }
}

TEST_F(WwivSourceTest, TwoDigitYearsTakeTheCenturyNearestToday) {
  struct Case {
    const char* text;
    std::optional<DosDate> date;
  };
  // Seen from 2026, 99 means 1999, 27 years back, and not 2099, 73 years ahead. 29 February passes
  // in 2024 and fails in 2025, so the day is checked against the year worked out.
  const Case cases[] = {
      {"03/05/26", MAR5},
      {"12/31/99", DosDate{1999, 12, 31}},
      {"01/01/00", DosDate{2000, 1, 1}},
      {"02/29/24", DosDate{2024, 2, 29}},
      {"02/29/25", std::nullopt},
      {"13/01/26", std::nullopt},
      {"3/5/2026", std::nullopt},
      {"03-05-26", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Eight characters of MM/DD/YY and the closing zero.
    char bytes[9] = {};
    std::snprintf(bytes, sizeof bytes, "%s", c.text);
    const std::optional<DosDate> got = ParseWwivDate(bytes, MAR5);
    // Has to stop the test on a mismatch, since the lines below read c.date whenever got has a
    // value.
    ASSERT_EQ(got.has_value(), c.date.has_value());
    if (got) {
      EXPECT_EQ(got->Year, c.date->Year);
      EXPECT_EQ(got->Month, c.date->Month);
      EXPECT_EQ(got->Day, c.date->Day);
    }
  }
}

TEST_F(WwivSourceTest, TheLogNewestFirstWithEmptyRecordsAndTodayFromStatus) {
  // Today: 2 posts of the board's users and 10 messages network2 imported.
  dir_.Write("wwiv/data/status.dat", WwivStatusBytes({.Date1 = "03/05/26",
                                                      .CallsToday = 4,
                                                      .LocalPosts = 2,
                                                      .ImportsToday = 10,
                                                      .CallerNum = 900}));
  dir_.Write("wwiv/data/user.lst", WwivUsersBytes({50}));
  // The empty record ends the log: the 99s after it must not appear in the history.
  dir_.Write("wwiv/data/zlog.dat", WwivZlogBytes({{"03/04/26", 30, 9},
                                                  {"03/03/26", 31, 8},
                                                  {"12/31/25", 33, 6},
                                                  {"", 0, 0},
                                                  {"12/30/25", 99, 99}}));
  const std::unique_ptr<BoardSource> source = Source();
  source->ReadCalls();
  source->ReadMessages();
  // The days stay in the order of the file, newest first, with today's from status.dat put at the
  // end. Its 2 posts leave out the 10 imports.
  EXPECT_EQ(
      source->DailyHistory(MAR5),
      (std::vector<DayCounts>{
          {{2026, 3, 4}, 30, 9}, {{2026, 3, 3}, 31, 8}, {{2025, 12, 31}, 33, 6}, {MAR5, 4, 2}}));
}

TEST_F(WwivSourceTest, LogsThatAreNotWhatTheyShouldBe) {
  struct Case {
    const char* name;
    std::optional<std::string> log;
    bool ok;
    std::string what;
    std::size_t days;
  };
  // 97 records is the most a log may have, and fewer are accepted. Three records and one byte are
  // 3 * 21 + 1 = 64 bytes, which is refused, and days are counted from 1 in the messages.
  const Case cases[] = {
      {"no zlog.dat", std::nullopt, true, "", 0},
      {"all records empty", WwivZlogBytes({}), true, "", 0},
      {"fewer than 97 records", WwivZlogBytes({{"03/04/26", 1, 1}}, 3), true, "", 1},
      {"a partial record", WwivZlogBytes({{"03/04/26", 1, 1}}, 3) + "x", false,
       "64 bytes, no whole number of 21-byte days", 0},
      {"a record without a date", WwivZlogBytes({{"03/04/26", 1, 1}, {"3/3/26", 1, 1}}), false,
       "day 2 has no MM/DD/YY date", 0},
      {"longer than 97 days", WwivZlogBytes({}, 98), false, "longer than 97 days", 0},
  };
  // An empty date in status.dat leaves out today's entry, so the sizes below count days of the log
  // alone.
  dir_.Write("wwiv/data/status.dat", WwivStatusBytes({.Date1 = ""}));  // no today
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(dir_.File("wwiv/data/zlog.dat").c_str());
    if (c.log) {
      dir_.Write("wwiv/data/zlog.dat", *c.log);
    }
    const std::unique_ptr<BoardSource> source = Source();
    source->ReadCalls();
    std::vector<DayCounts> days;
    // Some cases return normally, so the helper has to allow both outcomes; RETURNED stands for a
    // call that came back.
    const ExitRequest exit = ExitOf([&] { days = source->DailyHistory(MAR5); });
    if (c.ok) {
      EXPECT_EQ(exit.Code, RETURNED);
      EXPECT_EQ(days.size(), c.days);
    } else {
      EXPECT_EQ(exit.Code, DOS_INVALID_DATA);
      EXPECT_EQ(exit.Lines, std::vector<std::string>{"\a*** Error: wwiv\\data\\zlog.dat holds "
                                                     "invalid data: " +
                                                     c.what});
    }
  }
}

// The board's own posts, on the day they were posted: today's are localposts, as the day's
// zlog.dat record will hold them, and the users' msgpost counts no import either. A new
// TOVIK.DAT filled from it has yesterday's total 2 below today's, not 12.
TEST_F(WwivSourceTest, ANewHistoryCountsTheUsersPostsOfTodayNotTheImports) {
  run_.Clock().Set(MAR5, {23, 0, 0});
  dir_.Write("wwiv/data/status.dat", WwivStatusBytes({.Date1 = "03/05/26",
                                                      .CallsToday = 4,
                                                      .LocalPosts = 2,
                                                      .ImportsToday = 10,
                                                      .CallerNum = 48211}));
  dir_.Write("wwiv/data/user.lst", WwivUsersBytes({9000, 133}));
  dir_.Write("wwiv/data/zlog.dat", WwivZlogBytes({{"03/04/26", 30, 9}, {"03/03/26", 31, 8}}));
  // A record with only the defaults has no history of its own, so TakeReading fills the days
  // before today from the board's log.
  ApplyDefaults(record_);
  RunFlags flags;
  TakeReading(run_, *Source(), record_, flags);
  // Worked back from today's 9000 + 133 = 9133: less today's 2 is 9131, less the 9 of 4 March is
  // 9122, less the 8 of 3 March is 9114.
  EXPECT_EQ(std::vector<int32_t>(record_.MessageTotals.end() - 4, record_.MessageTotals.end()),
            (std::vector<int32_t>{9114, 9122, 9131, 9133}));
  // The same way back for the calls: 48211 - 4 = 48207, - 30 = 48177, - 31 = 48146.
  EXPECT_EQ(std::vector<int32_t>(record_.CallTotals.end() - 4, record_.CallTotals.end()),
            (std::vector<int32_t>{48146, 48177, 48207, 48211}));
}

// 32768 users of 65535 posts and one of 32767: 2147483647.
std::vector<uint16_t> MostPosts() {
  // 32768 * 65535 = 2147450880, which leaves exactly 32767 for the last user.
  std::vector<uint16_t> posts(32768, 65535);
  posts.push_back(32767);
  return posts;
}

TEST_F(WwivSourceTest, TotalsBeyondWhatTovikDatHoldsEndTheRunNamingThem) {
  struct Case {
    const char* name;
    uint32_t caller_num;
    std::vector<uint16_t> posts;
    std::string line;  // "": read
  };
  const std::string invalid = "\a*** Error: wwiv\\data\\";
  // Both totals are tried at the limit and beyond it. 32769 users of 65535 posts make 2147516415,
  // which still fits in an unsigned 32-bit sum but would turn negative as a signed one.
  const Case cases[] = {
      {"the most calls TOVIK.DAT holds", 2147483647, {1}, ""},
      {"one call more",
       2147483648U,
       {1},
       invalid + "status.dat holds invalid data: callernum1 is "
                 "2147483648, more than the 2147483647 "
                 "TOVIK.DAT holds"},
      {"the largest callernum1",
       4294967295U,
       {1},
       invalid + "status.dat holds invalid data: callernum1 is 4294967295, more than the "
                 "2147483647 TOVIK.DAT holds"},
      {"posts adding up past 2^31", 5, std::vector<uint16_t>(32769, 65535),
       invalid + "user.lst holds invalid data: the users' posts add up to 2147516415, more than "
                 "the 2147483647 TOVIK.DAT holds"},
      {"posts adding up to the most TOVIK.DAT holds", 5, MostPosts(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("wwiv/data/status.dat", WwivStatusBytes({.CallerNum = c.caller_num}));
    dir_.Write("wwiv/data/user.lst", WwivUsersBytes(c.posts));
    const std::unique_ptr<BoardSource> source = Source();
    // Declared outside the call so that the values read are still there to compare once it has
    // returned.
    int32_t calls = 0;
    MessagesReading messages;
    const ExitRequest exit = ExitOf([&] {
      calls = source->ReadCalls();
      messages = source->ReadMessages();
    });
    if (c.line.empty()) {
      EXPECT_EQ(exit.Code, RETURNED);
      EXPECT_EQ(calls, static_cast<int32_t>(c.caller_num));
      // Unsigned, and large enough here: the cases that get this far add up to 2147483647 at most.
      uint32_t sum = 0;
      for (const uint16_t posts : c.posts) {
        sum += posts;
      }
      EXPECT_EQ(messages.Sum, sum);
    } else {
      EXPECT_EQ(exit.Code, DOS_INVALID_DATA);
      EXPECT_EQ(exit.Lines, std::vector<std::string>{c.line});
    }
  }
}

TEST_F(WwivSourceTest, AUserListReadWhileRewrittenLeavesTheMessages) {
  dir_.Write("wwiv/data/status.dat", WwivStatusBytes({.CallerNum = 900}));
  // The record looks as if a run had already been made today with 300 messages, the posts of 100
  // users with 3 each.
  record_.LastRunDate = MAR5;
  record_.CallTotals[79] = 900;
  record_.MessageTotals[79] = 300;
  struct Case {
    const char* name;
    std::string second;
    int32_t adjust;
    bool counted;
  };
  // The first read finds 50 users, 150 posts. A second read that finds 100 users, or a partial
  // record at the end, shows a file still being written. The same 50 again is taken as users
  // really deleted, and the missing 300 - 150 = 150 goes into MessageAdjust.
  const Case cases[] = {
      {"read half way through", WwivUsersBytes(std::vector<uint16_t>(100, 3)), 0, false},
      {"ends in a partial record", WwivUsersBytes(std::vector<uint16_t>(50, 3), 10), 0, false},
      {"users really deleted", WwivUsersBytes(std::vector<uint16_t>(50, 3)), 150, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // record_ lives through all the cases, so the adjustment of one must not carry over into the
    // next.
    record_.MessageAdjust = 0;
    dir_.Write("wwiv/data/user.lst", WwivUsersBytes(std::vector<uint16_t>(50, 3)));
    // What the second read finds is put in place while the run waits for the file to settle.
    run_.Clock().AtNextPause([this, &c] { dir_.Write("wwiv/data/user.lst", c.second); });
    RunFlags flags;
    TakeReading(run_, *Source(), record_, flags);
    // The saved total never falls: it stays 300 when the count is given up, and also when it is
    // accepted, as 150 counted and 150 adjusted.
    EXPECT_EQ(record_.MessageTotals[79], 300);
    EXPECT_EQ(record_.MessageAdjust, c.adjust);
    EXPECT_EQ(flags.NoUsers, !c.counted);
    EXPECT_EQ(flags.MessagesTrouble,
              c.counted ? ""
                        : "wwiv\\data\\user.lst changed while it was read: messages not counted "
                          "this run");
  }
}

}  // namespace
}  // namespace tovik::test
