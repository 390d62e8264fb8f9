/*
 * Drives TovikMain through whole runs in a temporary board directory, with a fixed clock and the
 * console captured in a string. The fixture lays out the two BBS files. A test then usually
 * encodes a settings record into TOVIK.DAT, calls Run, and compares the exit code, the console
 * text and the files left behind. Settings and log persist between two calls of Run in one test,
 * so what the first run saves decides what the second one does. CheckForceArgument is the
 * exception: it is called directly, with no board at all.
 */
#include "generator/run_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "generator/program.h"
#include "platform/base/dos_error.h"
#include "platform/terminal/line_console.h"
#include "tests/support/bbs_files.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/temp_dir.h"

namespace tovik::test {
namespace {

TEST(CheckForceArgument, OnlyTheWordForceInAnyCase) {
  struct Case {
    std::vector<std::string> args;
    bool force;
  };
  // An argument is itself split into words at blanks, so "x force" asks for a forced run while
  // "FORCE2 x" does not. A word has to match as a whole once surrounding white space is gone: a
  // leading blank or a trailing carriage return does no harm, a slash, a dash or an extra digit
  // does.
  const Case cases[] = {
      {{"FORCE"}, true},
      {{"force"}, true},
      {{"Force"}, true},
      {{"x", "y", "fOrCe"}, true},
      {{"FORCE", "other"}, true},
      {{"FORCE2"}, false},
      {{"/FORCE"}, false},
      {{"-force"}, false},
      {{"FORC"}, false},
      {{" FORCE"}, true},
      {{"FORCE\r"}, true},
      {{"x force"}, true},
      {{"FORCE2 x"}, false},
      {{}, false},
      {{""}, false},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) {
      // The brackets make blanks and empty arguments visible in a failure message: {" FORCE"}
      // shows as [ FORCE], and {""} as [] where {} shows nothing.
      shown += "[" + a + "]";
    }
    SCOPED_TRACE(shown);
    RunFlags flags;
    CheckForceArgument(c.args, flags);
    EXPECT_EQ(flags.ForceRequested, c.force);
    // Asking for a forced run must not by itself mark the run as changed; the two flags stay
    // separate.
    EXPECT_FALSE(flags.RunChanged);
  }
}

class RunDriverTest : public testing::Test {
 protected:
  RunDriverTest() {
    // These numbers come back in the saved totals: 100 calls, and 3 + 4 = 7 messages summed over
    // the two users.
    dir_.Write("SYSINFO.BBS", SysinfoBytes(100));
    dir_.Write("USERS.BBS", UsersBytes({3, 4}));
  }

  // As main runs it: the console lines of an early end follow what is on the console.
  int Run(const std::vector<std::string>& args = {}, bool terminal = false) {
    // Tests compare console_ with the full text of one run, so nothing of an earlier run may
    // remain in it.
    console_.clear();
    return TovikMain(args,
                     {.Start = board_,
                      .Time = clock_,
                      .Observer = nobody_,
                      .Console = {.Output = terminal ? LineOutput::TERMINAL : LineOutput::PLAIN,
                                  .Capture = &console_}});
  }

  // Decodes the file anew at each call, so a test sees what the run really stored and not a record
  // it still holds itself.
  SettingsRecord Saved() { return DecodeSettings(dir_.Read("TOVIK.DAT")); }

  TempDir dir_;
  // Initialised from dir_, so dir_ has to stay declared before it.
  DosDirectory board_ = dir_.Handle();
  FixedClock clock_;
  RunObserver nobody_;
  std::string console_;
};

// The expected colours come from the program's own LineColorSequence. The transcripts therefore
// fix which colour is in force at which point, not the bytes of an escape sequence.
std::string Sgr(int color) { return LineColorSequence(color); }

TEST_F(RunDriverTest, TranscriptOfARunThatWritesScreens) {
  SettingsRecord record;
  ApplyDefaults(record);
  // AVATAR screens are off in the defaults; without this the third file of each graph would not be
  // written.
  record.AvatarEnabled = 1;
  dir_.Write("TOVIK.DAT", EncodeSettings(record));
  dir_.Write("A.TXT", "a");
  // The list names the files in lower case, while the console and the checks below use upper case:
  // A.TXT is copied to B.TXT.
  dir_.Write("TOVIK.PCK", "a.txt b.txt\r\n");

  EXPECT_EQ(Run({}, true), 0);
  const std::string graph =
      "  Writing ASCII file...  Written!\n"
      "  Writing ANSI file...   Written!\n"
      "  Writing AVATAR file... Written!\n\n";
  // Compared as one string, so the order of the steps counts too: fetch, calls graph, messages
  // graph, then picking files.
  EXPECT_EQ(console_, "\x1b[2J\x1b[H" + Sgr(10) + BANNER + "\n\n" + Sgr(14) +
                          "Fetching latest data... Fetched!\n\n" + Sgr(15) +
                          "Calls per day graph\n" + Sgr(9) + graph + Sgr(15) +
                          "Messages per day graph\n" + Sgr(9) + graph + Sgr(15) +
                          "Picking files\n" + Sgr(28) + Sgr(9) + "  A.TXT -> B.TXT\n\n" + Sgr(10) +
                          "TOVIK finished.\n" + Sgr(7));
  for (const char* name :
       {"TOVIK.ASC", "TOVIK.ANS", "TOVIK.AVT", "TOVIM.ASC", "TOVIM.ANS", "TOVIM.AVT"}) {
    EXPECT_TRUE(dir_.Exists(name)) << name;
  }
  EXPECT_EQ(dir_.Read("B.TXT"), "a");
  const SettingsRecord saved = Saved();
  // Element 79 is the last of the history and holds the newest day, here the totals the fixture's
  // BBS files give.
  EXPECT_EQ(saved.CallTotals[79], 100);
  EXPECT_EQ(saved.MessageTotals[79], 7);
  EXPECT_EQ(saved.LastRunDate.Day, 5);
  EXPECT_EQ(saved.PickIndex, 1);
  EXPECT_EQ(dir_.Read("TOVIK.LOG"),
            "> 05-Mar 10:00:00 TOVIK New log created.\r\n\r\n"
            "> 05-Mar 10:00:00 TOVIK Creating .ASC, .ANS, and .AVT files\r\n");
}

TEST_F(RunDriverTest, SameDayRerunChangesNothing) {
  ASSERT_EQ(Run(), 0);
  EXPECT_FALSE(dir_.Exists("TOVIK.AVT")) << "AVATAR screens are off by default";
  const std::string dat = dir_.Read("TOVIK.DAT");
  // With the screen gone, a second run that drew anything would bring it back. Its absence further
  // down shows that nothing was drawn.
  std::remove(dir_.File("TOVIK.ASC").c_str());

  EXPECT_EQ(Run({}, true), 1);
  EXPECT_EQ(console_, "\x1b[2J\x1b[H" + Sgr(10) + BANNER + "\n\n" + Sgr(14) +
                          "Fetching latest data... Fetched!\n\n" + Sgr(9) +
                          "No new information, no updates made.\n\n" + Sgr(10) +
                          "TOVIK finished.\n" + Sgr(7));
  EXPECT_EQ(dir_.Read("TOVIK.DAT"), dat);
  EXPECT_FALSE(dir_.Exists("TOVIK.ASC"));
  const std::string log = dir_.Read("TOVIK.LOG");
  // The log still begins with the first run's entries, so only the text from the last '>' on is
  // the entry of this run.
  EXPECT_EQ(log.substr(log.rfind('>')),
            "> 05-Mar 10:00:00 TOVIK No new information, files not updated\r\n");

  // Same day and same data again, but the word force turns the result from 1 back to 0 and has the
  // screens redrawn.
  EXPECT_EQ(Run({"force"}), 0);
  EXPECT_TRUE(dir_.Exists("TOVIK.ASC"));
  EXPECT_NE(dir_.Read("TOVIK.LOG").find("Creating .ASC and .ANS files (forced)"),
            std::string::npos);
}

TEST_F(RunDriverTest, RedrawPendingCausesExactlyOneRedraw) {
  ASSERT_EQ(Run(), 0);
  SettingsRecord record = Saved();
  // The first run has already taken today's data, so this flag is the only reason left for the
  // next run to draw.
  record.RedrawPending = 1;
  dir_.Write("TOVIK.DAT", EncodeSettings(record));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Saved().RedrawPending, 0);
  // The run before saved the flag as 0. Were it left at 1, this run would return 0 again and every
  // later run would redraw.
  EXPECT_EQ(Run(), 1);
}

TEST_F(RunDriverTest, PlainConsoleHasNoEscapes) {
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console_.find('\x1b'), std::string::npos);
  // The + 2 takes in both line feeds of the first blank line, so the banner has to be the very
  // first thing printed, with nothing such as a clear-screen before it.
  EXPECT_EQ(console_.substr(0, console_.find("\n\n") + 2), std::string(BANNER) + "\n\n");
}

TEST_F(RunDriverTest, MissingBbsFilesEndTheRunAfterTheFetchingText) {
  struct Case {
    const char* missing;
    int code;
    const char* message;
  };
  const Case cases[] = {{"SYSINFO.BBS", 2, "\a*** Error: SYSINFO.BBS not found"},
                        {"USERS.BBS", 3, "\a*** Error: USERS.BBS not found"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    // The pass before removed one of the two files, so both are put back before this pass removes
    // its own.
    dir_.Write("SYSINFO.BBS", SysinfoBytes(100));
    dir_.Write("USERS.BBS", UsersBytes({3, 4}));
    std::remove(dir_.File(c.missing).c_str());
    // Without a TOVIK.DAT the run has to create one, which lets the check below show that the
    // defaults are written before the missing file ends the run.
    std::remove(dir_.File("TOVIK.DAT").c_str());
    EXPECT_EQ(Run(), c.code);
    EXPECT_EQ(console_, std::string(BANNER) + "\n\nFetching latest data... " + c.message + "\n");
    SettingsRecord defaults;
    ApplyDefaults(defaults);
    EXPECT_EQ(dir_.Read("TOVIK.DAT"), EncodeSettings(defaults)) << "the created defaults stay";
    EXPECT_FALSE(dir_.Exists("TOVIK.LOG"));
    EXPECT_FALSE(dir_.Exists("TOVIK.ASC"));
    // The run leaves colour 14 in force; only the program's end gives the terminal back its
    // normal colours.
    std::remove(dir_.File("TOVIK.DAT").c_str());
    EXPECT_EQ(Run({}, true), c.code);
    EXPECT_EQ(console_, "\x1b[2J\x1b[H" + Sgr(10) + BANNER + "\n\n" + Sgr(14) +
                            "Fetching latest data... " + c.message + "\n" + Sgr(7));
  }
}

TEST_F(RunDriverTest, WrongSizeSettingsEndTheRunBeforeFetching) {
  // One byte too many is enough for the file to be refused. The filling is not a valid set of
  // defaults, so a run that replaced the file would be noticed.
  const std::string dat(SETTINGS_FILE_SIZE + 1, '\x07');
  dir_.Write("TOVIK.DAT", dat);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console_, std::string(BANNER) + "\n\n\n\a** TOVIK.DAT is the wrong size!\n");
  EXPECT_EQ(dir_.Read("TOVIK.DAT"), dat);
  EXPECT_FALSE(dir_.Exists("TOVIK.LOG"));
}

TEST_F(RunDriverTest, FailedScreenEndsTheRunWithItsNumber) {
  SettingsRecord record;
  ApplyDefaults(record);
  record.OutputPath = "NODIR\\";
  const std::string dat = EncodeSettings(record);
  dir_.Write("TOVIK.DAT", dat);
  // The exit code is the DOS error number itself, the same 3 the console shows after "*** Error".
  EXPECT_EQ(Run(), DOS_PATH_NOT_FOUND);
  EXPECT_NE(console_.find("Calls per day graph\n  Writing ASCII file...  *** Error 3"),
            std::string::npos)
      << console_;
  // Settings are saved only after the screens succeed. A failed run leaves the old record, so the
  // next run finds the same data still new and tries again.
  EXPECT_EQ(dir_.Read("TOVIK.DAT"), dat) << "not saved";
  EXPECT_NE(dir_.Read("TOVIK.LOG").find("Creating .ASC and .ANS files"), std::string::npos);
}

// OutputPath is stored ending in its backslash and is put before the names as it stands; the
// web pages' directory of the command line gets the separator it lacks.
TEST_F(RunDriverTest, ScreensGoAfterOutputPathAsStoredAndWebPagesIntoTheirDirectory) {
  SettingsRecord record;
  ApplyDefaults(record);
  record.OutputPath = "SCR";
  dir_.Write("TOVIK.DAT", EncodeSettings(record));
  // The run does not create the web directory; a missing one ends it with error 3, as the test
  // after this one shows.
  ASSERT_TRUE(std::filesystem::create_directory(dir_.File("WWW")));

  EXPECT_EQ(Run({"--html", "WWW"}), 0) << console_;
  for (const char* name : {"SCRTOVIK.ASC", "SCRTOVIK.ANS", "SCRTOVIM.ASC", "SCRTOVIM.ANS",
                           "WWW/TOVIK.HTM", "WWW/TOVIM.HTM"}) {
    EXPECT_TRUE(dir_.Exists(name)) << name;
  }
}

TEST_F(RunDriverTest, AnErrorAfterTheSummaryIsLoggedInTheConsolesWords) {
  struct Case {
    const char* name;
    const char* output_path;
    std::vector<std::string> args;
    const char* report;
  };
  const Case cases[] = {
      {"a screen in a missing directory",
       "NODIR\\",
       {},
       "*** Error 3 (path not found) creating NODIR\\TOVIK.ASC"},
      {"web pages in a missing directory",
       "",
       {"--html", "NOSUCHDIR"},
       "*** Error 3 (path not found) creating NOSUCHDIR\\TOVIK.HTM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRecord record;
    ApplyDefaults(record);
    record.OutputPath = c.output_path;
    dir_.Write("TOVIK.DAT", EncodeSettings(record));
    // An existing empty log keeps the "New log created." entry out of the comparison and drops the
    // entries of the previous case.
    dir_.Write("TOVIK.LOG", "");
    const std::string summary = "> 05-Mar 10:00:00 TOVIK Creating .ASC and .ANS files\r\n";
    // A failure is marked with '!' where ordinary entries have '>'.
    const std::string failed = "! 05-Mar 10:00:00 TOVIK " + std::string(c.report) + "\r\n";

    EXPECT_EQ(Run(c.args), DOS_PATH_NOT_FOUND);
    EXPECT_NE(console_.find(std::string(c.report) + "\n"), std::string::npos) << console_;
    // The failed run saved nothing, so this one repeats it in full and does not end with 1 for no
    // new information. The log therefore holds the same pair of entries twice.
    EXPECT_EQ(Run(c.args), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(dir_.Read("TOVIK.LOG"), summary + failed + summary + failed);
  }
}

}  // namespace
}  // namespace tovik::test
