/*
 * Drives the activity log against real files in a temporary directory and compares the bytes that
 * end up on disk. The fixture's fixed clock lets expected lines be written out as literals.
 * Control runs from LogInit through LogRunSummary, which turns the log on from the record's path,
 * to WriteLogLine and CloseLog, and the file is read afterwards. Errors that end the run are
 * caught by ExpectExit as an ExitRequest, whose lines can then be passed to LogEndingError.
 */
#include "generator/activity_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base/dos_error.h"
#include "platform/files/dos_files.h"
#include "tests/support/exit_expectation.h"
#include "tests/support/fault_fs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_run.h"

namespace tovik::test {
namespace {

class ActivityLogTest : public testing::Test {
 protected:
  ActivityLogTest() {
    LogInit(log_);
    ApplyDefaults(record_);
  }
  // A test whose run ends early may not reach CloseLog. This body executes before the members are
  // destroyed, so the log is reset while the run and the directory still exist.
  ~ActivityLogTest() override { LogInit(log_); }

  // The summary of a run that changed nothing, then the log closed.
  void LogOneRun() {
    LogRunSummary(log_, record_, RunFlags{});
    CloseLog(log_);
  }

  // Declaration order matters: the run takes its path from dir_ and the log is built on run_, so
  // each must be constructed after the one it uses. Destruction goes the other way.
  TempDir dir_;
  SettingsRecord record_;
  TestRun run_{dir_.path(), {.Date = {2026, 1, 1}, .Time = {9, 5, 3}}};
  ActivityLog log_{run_};
};

constexpr char QUIET[] = "> 01-Jan 09:05:03 TOVIK No new information, files not updated\r\n";

TEST(LogLineFormat, FieldsAndLeadingZeros) {
  struct Case {
    const char* name;
    char mark;
    DosDate date;
    DosTime time;
    std::string tag;
    std::string message;
    std::string line;
  };
  // The limits are independent: a tag of 10 letters keeps 8, a message of 300 keeps 255, and the
  // CR LF is added after the cut. Mark 13 drops the date, tag and message too, leaving only the
  // line end.
  const Case cases[] = {
      {"one-digit values",
       '>',
       {2026, 1, 1},
       {9, 5, 3},
       "TOVIK",
       "Hi",
       "> 01-Jan 09:05:03 TOVIK Hi\r\n"},
      {"two-digit values",
       '!',
       {2026, 12, 31},
       {23, 59, 59},
       "TOVIK",
       "Couldn't open A",
       "! 31-Dec 23:59:59 TOVIK Couldn't open A\r\n"},
      {"midnight", '>', {2026, 7, 14}, {0, 0, 0}, "BBS", "x", "> 14-Jul 00:00:00 BBS x\r\n"},
      {"tag cut to 8",
       '>',
       {2026, 5, 9},
       {1, 2, 3},
       "ABCDEFGHIJ",
       "m",
       "> 09-May 01:02:03 ABCDEFGH m\r\n"},
      {"message cut to 255",
       '>',
       {2026, 5, 9},
       {1, 2, 3},
       "T",
       std::string(300, 'm'),
       "> 09-May 01:02:03 T " + std::string(255, 'm') + "\r\n"},
      {"mark 13 is an empty line", 13, {2026, 5, 9}, {1, 2, 3}, "T", "ignored", "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatLogLine(c.mark, c.date, c.time, c.tag, c.message), c.line);
  }
  // Months count from 1 but the array from 0, hence month - 1 below. Day 5 also shows the leading
  // zero.
  const char* const months[] = {"05-Jan", "05-Feb", "05-Mar", "05-Apr", "05-May", "05-Jun",
                                "05-Jul", "05-Aug", "05-Sep", "05-Oct", "05-Nov", "05-Dec"};
  for (uint16_t month = 1; month <= 12; ++month) {
    EXPECT_EQ(LogDateText({2026, month, 5}), months[month - 1]);
  }
}

TEST_F(ActivityLogTest, SummaryMessages) {
  struct Case {
    bool changed;
    bool avatar;
    bool force;
    const char* message;
  };
  const Case cases[] = {
      {false, false, false, "No new information, files not updated"},
      {false, true, false, "No new information, files not updated"},
      {true, false, false, "Creating .ASC and .ANS files"},
      {true, true, false, "Creating .ASC, .ANS, and .AVT files"},
      {true, false, true, "Creating .ASC and .ANS files (forced)"},
      {true, true, true, "Creating .ASC, .ANS, and .AVT files (forced)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // An existing log avoids the extra lines that a newly created one starts with, so exactly one
    // line is expected after the old text.
    dir_.Write("TOVIK.LOG", "old\r\n");
    LogInit(log_);
    record_.AvatarEnabled = c.avatar ? 1 : 0;
    LogRunSummary(log_, record_, RunFlags{.RunChanged = c.changed, .ForceRequested = c.force});
    CloseLog(log_);
    EXPECT_EQ(dir_.Read("TOVIK.LOG"),
              std::string("old\r\n> 01-Jan 09:05:03 TOVIK ") + c.message + "\r\n");
  }
}

TEST_F(ActivityLogTest, ARunWithoutUsersSaysWhyItsMessagesWereNotCounted) {
  dir_.Write("TOVIK.LOG", "old\r\n");
  RunFlags flags;
  // The warning comes as a second line marked "!", after the usual summary rather than in place of
  // it.
  flags.NoUsers = true;
  LogRunSummary(log_, record_, flags);
  CloseLog(log_);
  EXPECT_EQ(dir_.Read("TOVIK.LOG"),
            std::string("old\r\n") + QUIET +
                "! 01-Jan 09:05:03 TOVIK USERS.BBS holds no user: messages not counted this "
                "run\r\n");
}

TEST_F(ActivityLogTest, MissingLogIsCreatedWithItsFirstLines) {
  // The three writes are the "New log created." line, the empty line after it and the summary.
  const int writes = run_.Counts().Writes();
  LogOneRun();
  EXPECT_EQ(dir_.Read("TOVIK.LOG"),
            std::string("> 01-Jan 09:05:03 TOVIK New log created.\r\n\r\n") + QUIET);
  EXPECT_EQ(run_.Counts().Writes() - writes, 3) << "one write per line";
}

TEST_F(ActivityLogTest, EachLineIsOneWrite) {
  dir_.Write("TOVIK.LOG", "");
  // The summary is written before the count is taken, so the difference below covers just the two
  // explicit lines. The empty line costs a write of its own.
  LogRunSummary(log_, record_, RunFlags{});
  const int writes = run_.Counts().Writes();
  WriteLogLine(log_, '!', "Couldn't open " + std::string(200, 'X'));
  WriteLogLine(log_, 13, "");
  EXPECT_EQ(run_.Counts().Writes() - writes, 2);
  CloseLog(log_);
}

TEST_F(ActivityLogTest, EmptyLogPathTouchesNoFile) {
  record_.LogPath = "";
  LogRunSummary(log_, record_, RunFlags{.RunChanged = true, .ForceRequested = true});
  WriteLogLine(log_, '!', "Couldn't open A");
  CloseLog(log_);
  EXPECT_FALSE(log_.LogEnabled);
  EXPECT_FALSE(dir_.Exists("TOVIK.LOG"));
  EXPECT_FALSE(dir_.Exists("BBS.LOG"));
}

TEST_F(ActivityLogTest, NothingIsWrittenBeforeTheSummary) {
  WriteLogLine(log_, '!', "too early");
  CloseLog(log_);
  EXPECT_FALSE(dir_.Exists("BBS.LOG"));
  EXPECT_FALSE(dir_.Exists("TOVIK.LOG"));
}

TEST_F(ActivityLogTest, EndOfFileMarkInTheLast128BytesIsReplaced) {
  const std::string filler(200, 'a');
  struct Case {
    const char* name;
    std::string before;
    std::string kept;
  };
  // Only the last 128 bytes are searched, and the file is cut at the first mark found there. A
  // mark followed by 127 bytes is the 128th from the end and is found; with 128 bytes after it, it
  // lies just outside, so the new line goes behind it. With two marks in reach, everything from
  // the first one on is dropped.
  const Case cases[] = {
      {"mark at the end", "old\r\n\x1a", "old\r\n"},
      {"only a mark", "\x1a", ""},
      {"mark followed by junk", "old\r\n\x1ajunk", "old\r\n"},
      {"first of two marks in the window", filler + "x\x1ay\x1az", filler + "x"},
      {"mark 128 bytes from the end", filler + "\x1a" + std::string(127, 'b'), filler},
      {"mark 129 bytes from the end stays", filler + "\x1a" + std::string(128, 'b'),
       filler + "\x1a" + std::string(128, 'b')},
      {"no mark", "old\r\n", "old\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("TOVIK.LOG", c.before);
    LogInit(log_);
    LogOneRun();
    EXPECT_EQ(dir_.Read("TOVIK.LOG"), c.kept + QUIET);
  }
}

TEST_F(ActivityLogTest, LogNameIsADosName) {
  ASSERT_EQ(mkdir(dir_.File("logs").c_str(), 0755), 0);
  dir_.Write("logs/bbs.log", "other program\r\n");
  // The upper-case name with a backslash must reach the existing lower-case logs/bbs.log, whose
  // content stays ahead of the new line.
  record_.LogPath = "LOGS\\BBS.LOG";
  LogOneRun();
  EXPECT_EQ(dir_.Read("logs/bbs.log"), std::string("other program\r\n") + QUIET);
}

TEST_F(ActivityLogTest, LogInAMissingDirectoryEndsTheRun) {
  record_.LogPath = "NODIR\\TOVIK.LOG";
  const ExitRequest exit = ExpectExit([&] { LogOneRun(); });
  EXPECT_EQ(exit.Code, DOS_PATH_NOT_FOUND);
  ASSERT_EQ(exit.Lines.size(), 1u);
  // The message must name the path as the record spells it, backslash included.
  EXPECT_NE(exit.Lines[0].find("NODIR\\TOVIK.LOG"), std::string::npos) << exit.Lines[0];
}

TEST_F(ActivityLogTest, LogThatIsADirectoryIsNotReplaced) {
  ASSERT_EQ(mkdir(dir_.File("TOVIK.LOG").c_str(), 0755), 0);
  EXPECT_EQ(ExpectExit([&] { LogOneRun(); }).Code, DOS_ACCESS_DENIED);
}

TEST_F(ActivityLogTest, ClosedLogReopensForTheNextLine) {
  dir_.Write("TOVIK.LOG", "");
  LogRunSummary(log_, record_, RunFlags{});
  CloseLog(log_);
  // WriteLogLine opens a closed log again and appends, with no second summary needed.
  // LogEndingError differs here: it leaves a closed log alone.
  WriteLogLine(log_, '!', "later");
  CloseLog(log_);
  EXPECT_EQ(dir_.Read("TOVIK.LOG"), std::string(QUIET) + "! 01-Jan 09:05:03 TOVIK later\r\n");
}

TEST_F(ActivityLogTest, ALineTheDiskHasNoRoomForIsCutBackToTheLastWholeLine) {
  TmpfsMount disk(dir_.File("small"), 64 * 1024);
  if (!disk.Mounted()) {
    GTEST_SKIP() << disk.Reason();
  }
  // The log ends 10 bytes before a page boundary: the next line's start still fits there.
  const std::string old = std::string(4096 - 12, 'x') + "\r\n";
  // The log holds 4084 + 2 = 4086 bytes, and must be written before the filler takes the remaining
  // space.
  dir_.Write("small/TOVIK.LOG", old);
  ASSERT_TRUE(disk.Fill("filler"));
  record_.LogPath = disk.path() + "/TOVIK.LOG";
  EXPECT_EQ(ExpectExit([&] { LogOneRun(); }).Code, DOS_WRITE_FAILED);
  // The 10 bytes that still fit would be "> 01-Jan 0"; such a fragment must not stay in the log.
  EXPECT_EQ(dir_.Read("small/TOVIK.LOG"), old);
}

TEST_F(ActivityLogTest, AnEndingErrorIsLoggedOnlyAfterTheSummary) {
  const std::vector<std::string> report = {"", "\a*** Error 5 (access denied) creating A"};
  // Before the summary: the log is off.
  LogEndingError(log_, report);
  EXPECT_FALSE(dir_.Exists("TOVIK.LOG"));
  EXPECT_FALSE(dir_.Exists("BBS.LOG"));
  // After it: one "!" line, without the console's bell or its empty line, and closed.
  dir_.Write("TOVIK.LOG", "");
  LogRunSummary(log_, record_, RunFlags{});
  LogEndingError(log_, report);
  EXPECT_EQ(
      dir_.Read("TOVIK.LOG"),
      std::string(QUIET) + "! 01-Jan 09:05:03 TOVIK *** Error 5 (access denied) creating A\r\n");
  // New content makes a stray append visible: the first LogEndingError has already closed the log,
  // so the second must leave this text as it is.
  dir_.Write("TOVIK.LOG", "replaced\r\n");
  LogEndingError(log_, report);
  EXPECT_EQ(dir_.Read("TOVIK.LOG"), "replaced\r\n") << "a closed log is not opened again";
}

TEST_F(ActivityLogTest, AnEndingErrorOnAFullDiskLeavesTheLogWhole) {
  TmpfsMount disk(dir_.File("small"), 64 * 1024);
  if (!disk.Mounted()) {
    GTEST_SKIP() << disk.Reason();
  }
  const std::string old = std::string(4096 - 12, 'x') + "\r\n";
  dir_.Write("small/TOVIK.LOG", old);
  ASSERT_TRUE(disk.Fill("filler"));
  record_.LogPath = disk.path() + "/TOVIK.LOG";
  // Only the summary runs inside ExpectExit, with no CloseLog, so LogEndingError meets the log
  // just as the failed write left it.
  const ExitRequest exit = ExpectExit([&] { LogRunSummary(log_, record_, RunFlags{}); });
  EXPECT_EQ(exit.Code, DOS_WRITE_FAILED);
  LogEndingError(log_, exit.Lines);  // returns: the run's own report stands
  EXPECT_EQ(dir_.Read("small/TOVIK.LOG"), old);
}

TEST_F(ActivityLogTest, ALogAnotherProgramCreatedMeanwhileIsAppendedTo) {
  // A node that found no log and then creates it exclusively: the other's lines stay.
  dir_.Write("TOVIK.LOG", "> other node\r\n");
  DosFile file;
  DosError err;
  // Exercises DosFile directly, because the case depends on a file appearing between the check for
  // a log and its creation. CreateNew must fail with DOS_FILE_EXISTS instead of truncating the
  // file.
  EXPECT_FALSE(file.CreateNew(run_.Board(), "TOVIK.LOG", &err));
  EXPECT_EQ(err.Code, DOS_FILE_EXISTS);
  EXPECT_EQ(dir_.Read("TOVIK.LOG"), "> other node\r\n");
  // The same DosFile object can be used again after the failed attempt.
  ASSERT_TRUE(file.CreateNew(run_.Board(), "NEW.LOG", &err));
  ASSERT_TRUE(file.WriteWhole("line\r\n", 6, &err));
  ASSERT_TRUE(file.Close(&err));
  EXPECT_EQ(dir_.Read("NEW.LOG"), "line\r\n");
}

}  // namespace
}  // namespace tovik::test
