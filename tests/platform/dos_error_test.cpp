/*
 * Follows a failed host call to the end of the program. An errno becomes a DOS number,
 * FailWithErrno or FailWithCode stores it in a DosError with the file and the operation, and
 * FormatErrorReport makes it the line that ExitWithReport ends with. ExpectExit captures such an
 * end as an ExitRequest, so the tests can look at its code and lines.
 */
#include "platform/base/dos_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/exit_expectation.h"

namespace tovik::test {
namespace {

TEST(DosErrorFromErrno, MapsHostErrorsToDosNumbers) {
  struct Case {
    const char* name;
    int host;
    int dos;
  };
  // Several host errors share a number. An unknown value and even 0 give 31, so the result for a
  // failure is not mistaken for success.
  const Case cases[] = {
      {"ENOENT", ENOENT, 2},   {"ENOTDIR", ENOTDIR, 3}, {"ENAMETOOLONG", ENAMETOOLONG, 3},
      {"EMFILE", EMFILE, 4},   {"ENFILE", ENFILE, 4},   {"EACCES", EACCES, 5},
      {"EPERM", EPERM, 5},     {"EROFS", EROFS, 5},     {"EISDIR", EISDIR, 5},
      {"EBADF", EBADF, 6},     {"ENOMEM", ENOMEM, 8},   {"EXDEV", EXDEV, 17},
      {"EIO", EIO, 31},        {"EBUSY", EBUSY, 32},    {"EEXIST", EEXIST, 80},
      {"ENOSPC", ENOSPC, 101}, {"EDQUOT", EDQUOT, 101}, {"EFBIG", EFBIG, 101},
      {"unknown", 99999, 31},  {"zero", 0, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DosErrorFromErrno(c.host), c.dos);
  }
}

TEST(FailWithErrno, FillsTheErrorFromErrnoOrTheGivenCode) {
  DosError err;
  errno = ENOSPC;
  EXPECT_FALSE(FailWithErrno(&err, "TOVIK.DAT", "write"));
  EXPECT_EQ(err.Code, 101);
  EXPECT_EQ(err.File, "TOVIK.DAT");
  EXPECT_EQ(err.Operation, "write");

  // Set to an error that would map to 2, to show that the given code, 100, wins over errno.
  errno = ENOENT;
  EXPECT_FALSE(FailWithCode(&err, "USERS.BBS", "read", DOS_READ_PAST_END));
  EXPECT_EQ(err.Code, 100);
  EXPECT_EQ(err.File, "USERS.BBS");

  EXPECT_FALSE(FailWithErrno(nullptr, "X", "read"));  // a caller that ignores the details
}

TEST(FormatErrorReport, NamesTheNumberTheOperationAndTheFile) {
  struct Case {
    DosError err;
    const char* line;
  };
  // A known operation is put in its "-ing" form and an unknown one stays as it is. A number
  // without a text gets no parentheses, empty parts leave no stray spaces, and code 0 is reported
  // as 31.
  const Case cases[] = {
      {{101, "TOVIK.DAT", "write"}, "*** Error 101 (write not completed) writing TOVIK.DAT"},
      {{100, "SYSINFO.BBS", "read"}, "*** Error 100 (read past end of file) reading SYSINFO.BBS"},
      {{5, "C:\\BBS\\TOVIK.ANS", "create"},
       "*** Error 5 (access denied) creating C:\\BBS\\TOVIK.ANS"},
      {{3, "NODIR\\X", "open"}, "*** Error 3 (path not found) opening NODIR\\X"},
      {{33, "TOVIK.DAT", "lock"}, "*** Error 33 (lock violation) locking TOVIK.DAT"},
      {{150, "A.TXT", "frobnicate"}, "*** Error 150 frobnicate A.TXT"},
      {{2, "", ""}, "*** Error 2 (file not found)"},
      {{0, "B.TXT", "close"}, "*** Error 31 (general failure) closing B.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(FormatErrorReport(c.err), c.line);
  }
}

TEST(ExitWithReport, ThrowsTheNumberAsExitCodeWithTheOneLineReport) {
  const ExitRequest exit = ExpectExit([] { ExitWithReport(DosError{101, "TOVIK.DAT", "write"}); });
  EXPECT_EQ(exit.Code, 101);
  EXPECT_EQ(exit.Lines,
            std::vector<std::string>{"*** Error 101 (write not completed) writing TOVIK.DAT"});
  // An error without a number still ends with a failure code, never 0.
  EXPECT_EQ(ExpectExit([] { ExitWithReport(DosError{}); }).Code, DOS_GENERAL_FAILURE);
}

TEST(ExitProgram, ThrowsTheCodeAndLines) {
  // Unlike ExitWithReport, ExitProgram keeps a code of 0, and its lines pass through unchanged,
  // including the empty one and the bell character.
  const ExitRequest exit = ExpectExit([] {
    ExitProgram(0, {"", "\a** TOVIK.DAT is the wrong size!"});
  });
  EXPECT_EQ(exit.Code, 0);
  EXPECT_EQ(exit.Lines, (std::vector<std::string>{"", "\a** TOVIK.DAT is the wrong size!"}));
}

}  // namespace
}  // namespace tovik::test
