/*
 * Checks how a Synchronet board's totals and daily history are read from two files of its ctrl
 * directory. dsts.ini gives the running totals and the counts of the current day, csts.tab one row
 * for each earlier day change. The fixture tests write these files and go through the BoardSource
 * interface, with ReadCalls before DailyHistory, while others hand text straight to the two
 * parsers. The main rule under test is which calendar day a count belongs to, since rows are dated
 * with the day change that closes them. Bad input has to end the run with an exact message.
 */
#include "generator/sources/synchronet_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/dos_error.h"
#include "tests/support/bbs_files.h"
#include "tests/support/day_counts.h"
#include "tests/support/exit_expectation.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_run.h"

namespace tovik::test {
namespace {

constexpr DosDate MAR5{2026, 3, 5};

class SynchronetSourceTest : public testing::Test {
 protected:
  // Both files are expected in this directory, and the tests write into it without creating it.
  SynchronetSourceTest() { std::filesystem::create_directory(dir_.File("ctrl")); }

  std::unique_ptr<BoardSource> Source() {
    BoardChoice choice;
    choice.Package = "synchronet";
    choice.Directory = "ctrl";
    SettingsRecord record;
    return MakeBoardSource(run_, choice, record);
  }

  TempDir dir_;
  // Works in the directory of dir_, which therefore has to be declared first.
  TestRun run_{dir_.path()};
};

TEST_F(SynchronetSourceTest, TheTotalsAreTotalLogonsAndTotalPosts) {
  // 2147483647 is the largest value a signed 32-bit total holds and still has to be accepted.
  const struct {
    uint32_t logons;
    uint32_t posts;
  } totals[] = {{48211, 9133}, {2147483647, 2147483647}, {0, 0}};
  for (const auto& total : totals) {
    SCOPED_TRACE(total.logons);
    // Today's 4 and 2 are in the file as well, so a source that took [Today] for [Total] would
    // fail here.
    dir_.Write("ctrl/dsts.ini",
               SynchronetDailyText("Mar  5 2026", {4, 2}, {total.logons, total.posts}));
    const std::unique_ptr<BoardSource> source = Source();
    EXPECT_EQ(source->ReadCalls(), static_cast<int32_t>(total.logons));
    const MessagesReading messages = source->ReadMessages();
    EXPECT_EQ(messages.Sum, total.posts);
    // A total of 0 posts is still a valid count, not a sign that counting failed.
    EXPECT_TRUE(messages.Counted);
  }
}

TEST_F(SynchronetSourceTest, FilesThatAreNotWhatTheyShouldBeEndTheRun) {
  struct Case {
    const char* name;
    std::string dsts;  // "" : no file
    int code;
    std::string line;
  };
  const std::string invalid = "\a*** Error: ctrl\\dsts.ini holds invalid data: ";
  // The limits are tried from both sides: 4294967296 no longer fits in 32 bits and is no number at
  // all, while 2147483648 is read and then refused by name. The binary case gives its length of 11
  // (4 bytes and the 7 of "[Total]") because a string built without it would stop at the first
  // zero byte.
  const Case cases[] = {
      {"no dsts.ini (an older board keeps dsts.dab)", "", 2,
       "\a*** Error: ctrl\\dsts.ini not found"},
      {"no [Total] section", SynchronetDailyText("Mar  5 2026", {4, 2}, {0, 0}, false),
       DOS_INVALID_DATA, invalid + "no [Total] section"},
      {"[Total] Posts no number", "[Total]\n\tLogons=5\n\tPosts=many\n", DOS_INVALID_DATA,
       invalid + "no number for [Total] Posts"},
      {"[Total] without Logons", "[Total]\n\tPosts=5\n", DOS_INVALID_DATA,
       invalid + "no number for [Total] Logons"},
      {"a total beyond 32 bits", "[Total]\n\tLogons=4294967296\n\tPosts=1\n", DOS_INVALID_DATA,
       invalid + "no number for [Total] Logons"},
      // The board writes its totals with %u: beyond what TOVIK.DAT holds, never wrapped into a
      // fall or a negative total.
      {"logons one more than TOVIK.DAT holds", "[Total]\n\tLogons=2147483648\n\tPosts=1\n",
       DOS_INVALID_DATA,
       invalid + "[Total] Logons is 2147483648, more than the 2147483647 TOVIK.DAT holds"},
      {"posts at the largest %u", "[Total]\n\tLogons=5\n\tPosts=4294967295\n", DOS_INVALID_DATA,
       invalid + "[Total] Posts is 4294967295, more than the 2147483647 TOVIK.DAT holds"},
      {"binary bytes", std::string("\x01\x02\x00\x00[Total]", 11), DOS_INVALID_DATA,
       invalid + "binary bytes in a text file"},
      {"far too large", std::string(SYNCHRONET_DAILY_LIMIT + 1, ';'), DOS_INVALID_DATA,
       invalid + "far larger than daily statistics are"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file of the previous case has to go, or the case without a dsts.ini would find it.
    std::remove(dir_.File("ctrl/dsts.ini").c_str());
    if (!c.dsts.empty()) {
      dir_.Write("ctrl/dsts.ini", c.dsts);
    }
    // ReadCalls alone already reports a bad Posts value, so the whole file is checked before any
    // total is handed out.
    const ExitRequest exit = ExpectExit([&] { Source()->ReadCalls(); });
    EXPECT_EQ(exit.Code, c.code);
    EXPECT_EQ(exit.Lines, std::vector<std::string>{c.line});
  }
}

TEST_F(SynchronetSourceTest, IniFormsTheBoardMayWrite) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t logons;
    uint32_t posts;
    bool has_today;
    DosDate date;
  };
  // A date that is Never, impossible or absent costs only today's counts: parsing still succeeds
  // and the totals are used. Of a repeated key the first value holds, so Logons is 10 and not 11.
  const Case cases[] = {
      {"as written", SynchronetDailyText("Mar  5 2026", {4, 2}, {10, 20}), 10, 20, true, MAR5},
      {"day with a zero, keys in other case, blanks, CR LF",
       "date = mar 05 2026\r\n[today]\r\n LOGONS = 4\r\n posts=2\r\n[TOTAL]\r\n logons=10\r\n "
       "Posts=20\r\n",
       10, 20, true, MAR5},
      {"a date with its time",
       "Date=Mar 5 2026 00:00:01\n[Today]\nLogons=4\nPosts=2\n"
       "[Total]\nLogons=10\nPosts=20\n",
       10, 20, true, MAR5},
      {"never changed day",
       "Date=Never\n[Today]\nLogons=4\nPosts=2\n[Total]\nLogons=10\nPosts=20\n",
       10,
       20,
       false,
       {}},
      {"no [Today]", "[Total]\nLogons=10\nPosts=20\n", 10, 20, false, {}},
      {"the first of a repeated key, comments",
       "; comment\n[Total]\nLogons=10\nLogons=11\n"
       "Posts=20\n",
       10,
       20,
       false,
       {}},
      {"an impossible date",
       "Date=Feb 30 2026\n[Today]\nLogons=4\nPosts=2\n[Total]\nLogons=10\n"
       "Posts=20\n",
       10,
       20,
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SynchronetStats stats;
    std::string what;
    ASSERT_TRUE(ParseSynchronetDaily(c.text, &stats, &what)) << what;
    EXPECT_EQ(stats.TotalLogons, c.logons);
    EXPECT_EQ(stats.TotalPosts, c.posts);
    EXPECT_EQ(stats.HasToday, c.has_today);
    if (c.has_today) {
      EXPECT_EQ(stats.Today, (DayCounts{c.date, 4, 2}));
    }
  }
}

// A row is written at the day change it is dated with (logon.cpp, logonstats) and holds
// what happened since the day change before it. The board here was down from the evening of
// 2 March to noon on 4 March: the row of 4 March holds 2 March, none holds 3 March.
TEST_F(SynchronetSourceTest, EachRowOfTheLogHoldsTheDayOfTheRowBeforeIt) {
  // Four rows and the header make five lines of 128 bytes.
  const std::string log = SynchronetLogText(
      {{"20260301", 30, 9}, {"20260302", 29, 7}, {"20260304", 31, 8}, {"20260305", 12, 5}});
  // The padding the board writes: every row 128 bytes with its line feed.
  ASSERT_EQ(log.size(), 5u * 128);
  for (std::size_t row = 0; row < 5; ++row) {
    EXPECT_EQ(log[row * 128 + 127], '\n');
    EXPECT_EQ(log[row * 128 + 126], '\t');
  }
  dir_.Write("ctrl/dsts.ini", SynchronetDailyText("Mar  5 2026", {4, 2}, {500, 90}));
  dir_.Write("ctrl/csts.tab", log);
  const std::unique_ptr<BoardSource> source = Source();
  // dsts.ini is read here, before the history that ends with its counts of today.
  source->ReadCalls();
  source->ReadMessages();
  // Each row takes the date of the row above it, so 12 and 5, written on 5 March, belong to 4
  // March. The first row has none above and takes the day before its own date, 28 February. The
  // last entry comes from dsts.ini.
  EXPECT_EQ(source->DailyHistory(MAR5), (std::vector<DayCounts>{{{2026, 2, 28}, 30, 9},
                                                                {{2026, 3, 1}, 29, 7},
                                                                {{2026, 3, 2}, 31, 8},
                                                                {{2026, 3, 4}, 12, 5},
                                                                {MAR5, 4, 2}}));
}

// [Today] holds what happened since the day change of the root Date, which is today only
// when the board has changed day today.
TEST_F(SynchronetSourceTest, TodayBelongsToTheDateOfTheLastDayChange) {
  dir_.Write("ctrl/dsts.ini", SynchronetDailyText("Mar  4 2026", {4, 2}, {500, 90}));
  dir_.Write("ctrl/csts.tab", SynchronetLogText({{"20260303", 30, 9}, {"20260304", 29, 7}}));
  const std::unique_ptr<BoardSource> source = Source();
  source->ReadCalls();
  // The board has not changed day on 5 March yet, so 4 and 2 are dated 4 March and no entry for 5
  // March is made up.
  EXPECT_EQ(
      source->DailyHistory(MAR5),
      (std::vector<DayCounts>{{{2026, 3, 2}, 30, 9}, {{2026, 3, 3}, 29, 7}, {{2026, 3, 4}, 4, 2}}));
}

TEST_F(SynchronetSourceTest, LogsOfEveryShape) {
  // One row without its line feed. The parser gets the header on its own, and the text of the log
  // with the line feed put back.
  const std::string header = SynchronetLogText({}).substr(0, 127);
  struct Case {
    const char* name;
    std::string rows;  // after the header
    bool ok;
    std::vector<DayCounts> days;
  };
  // Logons are the second field of a row and posts the eighth, so a row cut after its third field
  // fails. A last line without a line feed is taken as unfinished and skipped, not refused.
  const Case cases[] = {
      {"none", "", true, {}},
      {"a last row still being written",
       "20260305\t4\t95\t0\t0\t4\t0\t2\t1\t0\t0\t\n20260306\t3",
       true,
       {{{2026, 3, 4}, 4, 2}}},
      {"CR LF and no padding",
       "20260305\t4\t95\t0\t0\t4\t0\t2\t1\t0\t0\r\n",
       true,
       {{{2026, 3, 4}, 4, 2}}},
      {"across a year",
       "20260101\t4\t95\t0\t0\t4\t0\t2\t1\t0\t0\n",
       true,
       {{{2025, 12, 31}, 4, 2}}},
      {"a row without its posts", "20260305\t4\t95\n", false, {}},
      {"no date", "2026030\t4\t95\t0\t0\t4\t0\t2\t1\t0\t0\n", false, {}},
      {"a 30 February", "20260230\t4\t95\t0\t0\t4\t0\t2\t1\t0\t0\n", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DayCounts> days;
    std::string what;
    EXPECT_EQ(ParseSynchronetLog(header, header + "\n" + c.rows, &days, &what), c.ok) << what;
    if (c.ok) {
      EXPECT_EQ(days, c.days);
    }
  }
  std::vector<DayCounts> days;
  std::string what;
  // Columns are found by their names in the header, so a header without them is an error even when
  // no rows follow.
  EXPECT_FALSE(ParseSynchronetLog("Day\tCalls", "Day\tCalls\n", &days, &what));
  EXPECT_EQ(what, "no header row naming the Date, Logons and Posts columns");
}

TEST_F(SynchronetSourceTest, OnlyTheEndOfALongLogIsRead) {
  // 1000 days of 1 logon, a day change each day; the last on 5 March holds 4 March's 7.
  std::vector<SynchronetRow> rows;
  const std::chrono::sys_days mar5 = std::chrono::sys_days{std::chrono::year{2026} / 3 / 5};
  // Counts down to 0, which puts the oldest day first, as the board appends its rows.
  for (int back = 999; back >= 0; --back) {
    const std::chrono::year_month_day day{mar5 - std::chrono::days{back}};
    char date[16];
    std::snprintf(date, sizeof date, "%04d%02u%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    // Only the newest row has 7 logons, so it can be told from the 999 others in the result.
    rows.push_back({date, back == 0 ? 7U : 1U, 0});
  }
  dir_.Write("ctrl/dsts.ini", SynchronetDailyText("Mar  5 2026", {4, 2}, {500, 90}));
  dir_.Write("ctrl/csts.tab", SynchronetLogText(rows));
  const std::unique_ptr<BoardSource> source = Source();
  source->ReadCalls();
  const std::vector<DayCounts> days = source->DailyHistory(MAR5);
  // The skipped row is made up for by today's entry from dsts.ini, so the count equals the number
  // of rows in the tail.
  ASSERT_EQ(days.size(), SYNCHRONET_LOG_TAIL / 128);  // the first row of the tail is skipped
  // The last entry is today's, so the newest row of the log is the one before it, dated a day back
  // to 4 March.
  EXPECT_EQ(days[days.size() - 2], (DayCounts{{2026, 3, 4}, 7, 0}));
}

TEST_F(SynchronetSourceTest, ABadLogEndsTheRunAndAMissingOneIsNoHistory) {
  dir_.Write("ctrl/dsts.ini", SynchronetDailyText("Mar  5 2026", {4, 2}, {500, 90}));
  std::unique_ptr<BoardSource> source = Source();
  source->ReadCalls();
  // With no csts.tab the history is just today's entry, and the run goes on.
  EXPECT_EQ(source->DailyHistory(MAR5), (std::vector<DayCounts>{{MAR5, 4, 2}}));
  dir_.Write("ctrl/csts.tab", SynchronetLogText({{"2026-03-05", 1, 1}}));
  // The same source object sees the file written after its first call, so the log is read at each
  // call and not kept.
  const ExitRequest exit = ExpectExit([&] { source->DailyHistory(MAR5); });
  EXPECT_EQ(exit.Code, DOS_INVALID_DATA);
  ASSERT_EQ(exit.Lines.size(), 1u);
  // Only the beginning is compared; the rest of the message, which describes the row, is left
  // open.
  EXPECT_EQ(exit.Lines[0].rfind("\a*** Error: ctrl\\csts.tab holds invalid data: a row", 0), 0u)
      << exit.Lines[0];
}

}  // namespace
}  // namespace tovik::test
