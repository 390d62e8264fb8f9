/*
 * Checks how a pick list is read and how one group of its lines is carried out as file copies.
 * PickFiles starts at the line numbered by the caller's index, works on to an empty line or the
 * end of the list, and leaves in index the line where the next run begins. CopyPickLine handles a
 * single line and is called directly where a test needs no list. Results are looked for in three
 * places: the files in a temporary directory, the console text and TOVIK.LOG.
 */
#include "generator/pick_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/text_helpers.h"
#include "generator/activity_log.h"
#include "platform/terminal/line_console.h"
#include "tests/support/fault_fs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_accounts.h"
#include "tests/support/test_run.h"

namespace tovik::test {
namespace {

std::vector<std::string> ReadAllLines(const std::string& bytes) {
  TempDir dir;
  dir.Write("LIST.TXT", bytes);
  BufferedText file;
  const DosDirectory held = dir.Handle();
  OpenBuffered(file, held, "LIST.TXT", 16);  // a small buffer: lines cross refills
  DosError err;
  EXPECT_TRUE(ResetBuffered(file, &err));
  DosLineReader reader(file);
  std::vector<std::string> lines;
  // The limit of 100 lines lets a reader that never reports its end fail the comparison instead of
  // hanging the test.
  while (!reader.AtEnd() && lines.size() < 100) {
    lines.push_back(reader.ReadLine());
  }
  EXPECT_TRUE(CloseBuffered(file, &err));
  return lines;
}

TEST(DosLineReader, LineRules) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
  };
  // In a CR LF LF b, the CR ends the first line, one LF is skipped with it, and the second LF
  // becomes the first character of the next line. A line end at the end of the file adds no empty
  // line. The literal after ^Z is split because the letter a would otherwise be read as another
  // hex digit of the escape.
  const Case cases[] = {
      {"empty file", "", {}},
      {"CR ends a line", "a\rb", {"a", "b"}},
      {"LF after CR is skipped", "a\r\nb\r\n", {"a", "b"}},
      {"lone LF belongs to the line", "a\nb\rc", {"a\nb", "c"}},
      {"LF of a CR LF LF stays", "a\r\n\nb", {"a", "\nb"}},
      {"empty lines", "a\r\n\r\n\r\nb", {"a", "", "", "b"}},
      {"^Z ends the file", "a\r\nb\x1a\r\nc\r\n", {"a", "b"}},
      {"^Z at the start",
       "\x1a"
       "a\r\n",
       {}},
      {"255 characters kept, the rest skipped",
       std::string(300, 'x') + "\r\nb",
       {std::string(255, 'x'), "b"}},
      {"exactly 255", std::string(255, 'y') + "\r\n", {std::string(255, 'y')}},
      {"NUL is an ordinary character", std::string("a\0b", 3), {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadAllLines(c.bytes), c.lines);
  }
}

class PickListTest : public testing::Test {
 protected:
  // The run summary written here is thrown away: the log is closed and its file emptied again, so
  // that Log() returns only the lines a test causes.
  PickListTest() {
    LogInit(log_);
    SettingsRecord record;
    ApplyDefaults(record);
    dir_.Write("TOVIK.LOG", "");
    LogRunSummary(log_, record, RunFlags{.RunChanged = true});
    CloseLog(log_);
    dir_.Write("TOVIK.LOG", "");
  }
  ~PickListTest() override { LogInit(log_); }

  // Pick list of two groups: lines 1 to 4, then 5 and 6.
  void WriteTwoGroups() {
    dir_.Write("TOVIK.PCK",
               "; first set\r\nSET1.ANS SCREEN.ANS\r\nSET1.ASC SCREEN.ASC\r\n\r\n"
               "SET2.ANS SCREEN.ANS\r\nSET2.ASC SCREEN.ASC\r\n");
    for (const char* name : {"SET1.ANS", "SET1.ASC", "SET2.ANS", "SET2.ASC"}) {
      dir_.Write(name, std::string("contents of ") + name);
    }
  }

  // Closes the log before reading its file. Tests that loop over cases call this repeatedly, and a
  // later message still reaches the file after the close.
  std::string Log() {
    CloseLog(log_);
    return dir_.Read("TOVIK.LOG");
  }

  // The order of these members matters: run_ needs the path of dir_, console_ refers to the text
  // held by run_, and log_ is built on run_. The time given to run_ is the 07:04:59 expected in
  // the log lines.
  TempDir dir_;
  TestRun run_{dir_.path(), {.Time = {7, 4, 59}}};
  std::string& console_ = run_.Shown();
  ActivityLog log_{run_};
};

TEST_F(PickListTest, GroupsRotate) {
  WriteTwoGroups();
  struct Case {
    const char* name;
    uint16_t index_before;
    const char* copied_set;  // the set now in SCREEN.*
    uint16_t index_after;
  };
  const Case cases[] = {
      {"first group", 1, "SET1", 5},
      {"second group reaches the end", 5, "SET2", 1},
      {"index 0 reads as 1", 0, "SET1", 5},
      {"start on the empty line", 4, "", 5},
      {"start inside the first group", 3, "SET1.ASC only", 5},
      {"beyond the last line starts again", 40, "SET1", 5},
      {"the largest index starts again", 65535, "SET1", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies left by the case before would otherwise hide that a case copies nothing or only one
    // file.
    std::remove(dir_.File("SCREEN.ANS").c_str());
    std::remove(dir_.File("SCREEN.ASC").c_str());
    uint16_t index = c.index_before;
    PickFiles(run_, "TOVIK.PCK", index, log_);
    EXPECT_EQ(index, c.index_after);
    const std::string set = c.copied_set;
    if (set.empty()) {
      EXPECT_FALSE(dir_.Exists("SCREEN.ANS"));
      EXPECT_FALSE(dir_.Exists("SCREEN.ASC"));
    } else if (set == "SET1.ASC only") {
      EXPECT_FALSE(dir_.Exists("SCREEN.ANS"));
      EXPECT_EQ(dir_.Read("SCREEN.ASC"), "contents of SET1.ASC");
    } else {
      EXPECT_EQ(dir_.Read("SCREEN.ANS"), "contents of " + set + ".ANS");
      EXPECT_EQ(dir_.Read("SCREEN.ASC"), "contents of " + set + ".ASC");
    }
  }
}

TEST_F(PickListTest, ConsoleShowsTheCopies) {
  WriteTwoGroups();
  uint16_t index = 1;
  PickFiles(run_, "TOVIK.PCK", index, log_);
  EXPECT_EQ(console_, "Picking files\n  SET1.ANS -> SCREEN.ANS\n  SET1.ASC -> SCREEN.ASC\n\n");
  EXPECT_EQ(Log(), "") << "a successful copy is not logged";
}

TEST_F(PickListTest, ShapesOfList) {
  struct Case {
    const char* name;
    std::string list;
    uint16_t index_before;
    uint16_t index_after;
    std::string console;
  };
  const Case cases[] = {
      {"empty list", "", 1, 1, "Picking files\n\n"},
      {"two empty lines: the second alone", "A B\r\n\r\n\r\nC D\r\n", 3, 4, "Picking files\n\n"},
      {"group of comments only", "; one\r\n;two\r\n\r\nA B\r\n", 1, 4, "Picking files\n\n"},
      {"blank line of spaces and tabs ends a group", "; x\r\n \t \r\nA B\r\n", 1, 3,
       "Picking files\n\n"},
      {"last line without its end", "; a\r\n; b", 1, 1, "Picking files\n\n"},
      {"^Z ends the list", "; a\r\n\x1a\r\nZ Y\r\n", 1, 1, "Picking files\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console_.clear();
    dir_.Write("TOVIK.PCK", c.list);
    uint16_t index = c.index_before;
    PickFiles(run_, "TOVIK.PCK", index, log_);
    EXPECT_EQ(index, c.index_after);
    EXPECT_EQ(console_, c.console);
  }
}

// Without a list not even the heading appears, and the index keeps its 7 instead of going back to
// 1.
TEST_F(PickListTest, MissingListChangesNothing) {
  uint16_t index = 7;
  PickFiles(run_, "TOVIK.PCK", index, log_);
  EXPECT_EQ(index, 7);
  EXPECT_EQ(console_, "");
  EXPECT_EQ(Log(), "");
}

TEST_F(PickListTest, TroubleIsReportedAndTheGroupGoesOn) {
  ASSERT_EQ(mkdir(dir_.File("sub").c_str(), 0755), 0);
  dir_.Write("GOOD.TXT", "good");
  dir_.Write("self.txt", "mine");
  // The first five lines fail, each in its own way, and the sixth must still be copied. The third
  // names one file in two spellings, with another case and a leading .\, so comparing the names as
  // typed would not notice it.
  dir_.Write("TOVIK.PCK",
             "lonely.txt\r\n"
             "missing.txt OUT.TXT\r\n"
             "self.txt .\\SELF.TXT\r\n"
             "good.txt nodir\\out.txt\r\n"
             "good.txt NoDIr\\\r\n"
             "good.txt sub\\out.txt\r\n");
  uint16_t index = 1;
  PickFiles(run_, "TOVIK.PCK", index, log_);
  EXPECT_EQ(console_,
            "Picking files\n"
            "  Oops! No destination for LONELY.TXT\n"
            "  Oops! Couldn't open MISSING.TXT\n"
            "  Oops! Can't copy SELF.TXT onto itself\n"
            "  Oops! Couldn't create NODIR\\OUT.TXT\n"
            "  Oops! Couldn't create NODIR\\\n"
            "  GOOD.TXT -> SUB\\OUT.TXT\n"
            "\n");
  EXPECT_EQ(Log(),
            "! 05-Mar 07:04:59 TOVIK No destination for LONELY.TXT\r\n"
            "! 05-Mar 07:04:59 TOVIK Couldn't open MISSING.TXT\r\n"
            "! 05-Mar 07:04:59 TOVIK Can't copy SELF.TXT onto itself\r\n"
            "! 05-Mar 07:04:59 TOVIK Couldn't create NODIR\\OUT.TXT\r\n"
            "! 05-Mar 07:04:59 TOVIK Couldn't create NODIR\\\r\n");
  EXPECT_EQ(dir_.Read("self.txt"), "mine");
  // An existing directory is found whatever its case and keeps its lower-case name, while the new
  // file gets the upper-case one.
  EXPECT_EQ(dir_.Read("sub/OUT.TXT"), "good");
  EXPECT_FALSE(dir_.Exists("OUT.TXT"));
  EXPECT_FALSE(dir_.Exists("NoDIr") || dir_.Exists("NODIR"));
  EXPECT_EQ(index, 1);
}

TEST_F(PickListTest, ColorsOfTheLines) {
  // The fixture's run_ shows no colour sequences, so this test needs a run of its own that writes
  // to a terminal, and a log that belongs to that run.
  TestRun terminal{dir_.path(), {.Output = LineOutput::TERMINAL}};
  ActivityLog log(terminal);
  dir_.Write("A.TXT", "a");
  dir_.Write("TOVIK.PCK", "one\r\na.txt b.txt\r\n");
  uint16_t index = 1;
  PickFiles(terminal, "TOVIK.PCK", index, log);
  EXPECT_EQ(terminal.Shown(), LineColorSequence(15) + "Picking files\n" + LineColorSequence(28) +
                                  "  Oops! No destination for ONE\n" + LineColorSequence(9) +
                                  "  A.TXT -> B.TXT\n\n");
  // 28 is 16 for blinking plus 12, bright red: in the sequence, 91 is the bright red and 5 the
  // blinking.
  EXPECT_EQ(LineColorSequence(28), "\x1b[0;91;5m");
}

TEST_F(PickListTest, NamesAreUpperCasedAndCut) {
  // Builds a full DOS path to the temporary directory, with a drive letter and backslashes. The
  // copy must find the real directory behind it although the name is upper-cased on the way.
  const std::string dos_dir = "c:" + dir_.path();
  std::string dos_target = dos_dir + "\\bbs\\readme.txt";
  std::replace(dos_target.begin(), dos_target.end(), '/', '\\');
  ASSERT_EQ(mkdir(dir_.File("BBS").c_str(), 0755), 0);
  dir_.Write("readme.txt", "read me");
  // A run of blanks and tabs counts as one separator, and the third word is ignored.
  CopyPickLine(run_, "readme.txt \t " + dos_target + " third", log_);
  std::string shown = dos_target;
  UpperString(shown);
  EXPECT_EQ(console_, "  README.TXT -> " + shown + "\n");
  EXPECT_EQ(dir_.Read("BBS/README.TXT"), "read me");

  console_.clear();
  // 90 characters are cut to 80 before the name is used in the message.
  const std::string long_name(90, 'q');
  CopyPickLine(run_, long_name + " x", log_);
  EXPECT_EQ(console_, "  Oops! Couldn't open " + std::string(80, 'Q') + "\n");
}

TEST_F(PickListTest, CopiesInBlocks) {
  struct Case {
    const char* name;
    std::size_t size;
    int reads;
  };
  // A read that returns less than a full block ends the copy. Two blocks and 5 bytes take three
  // reads, the last one short, but a source of exactly one block needs a second read to learn that
  // nothing follows.
  const Case cases[] = {{"empty source", 0, 1},
                        {"one short block", 10, 1},
                        {"exactly one block ends with a read of 0", COPY_BLOCK_SIZE, 2},
                        {"a little over two blocks", 2 * COPY_BLOCK_SIZE + 5, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes(c.size, '\0');
    for (std::size_t i = 0; i < c.size; ++i) {
      // The pattern repeats only every 251 bytes, so blocks written twice or in the wrong order
      // show up unless the block size is a multiple of 251.
      bytes[i] = static_cast<char>(i * 31 % 251);
    }
    dir_.Write("SRC.BIN", bytes);
    dir_.Write("DST.BIN", "old contents that are longer than some sources");
    // The counter runs on through all cases, so only the difference belongs to this copy.
    const int before = run_.Counts().CopyReads();
    CopyPickLine(run_, "SRC.BIN DST.BIN", log_);
    EXPECT_EQ(run_.Counts().CopyReads() - before, c.reads);
    EXPECT_EQ(dir_.Read("DST.BIN"), bytes);
  }
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::vector<std::string>{"DST.BIN", "SRC.BIN", "TOVIK.LOG"}))
      << "no temporary file is left";
}

TEST_F(PickListTest, FullDiskKeepsTheOldDestination) {
  // The disk holds 64 KiB and the first source has 200 KiB, so that copy fails partway through
  // writing. Mounting may not be possible where the test runs, and then it is skipped.
  TmpfsMount disk(dir_.File("disk"), 64 * 1024);
  if (!disk.Mounted()) {
    GTEST_SKIP() << disk.Reason();
  }
  dir_.Write("disk/DST.BIN", "old");
  dir_.Write("BIG.BIN", std::string(200 * 1024, 'b'));
  dir_.Write("SMALL.BIN", "small");
  dir_.Write("TOVIK.PCK", "big.bin disk\\dst.bin\r\nsmall.bin disk\\small.bin\r\n");
  uint16_t index = 1;
  PickFiles(run_, "TOVIK.PCK", index, log_);
  // The arrow line is shown before the data is copied, so a failed write appears below it as a
  // second line.
  EXPECT_EQ(console_,
            "Picking files\n"
            "  BIG.BIN -> DISK\\DST.BIN\n"
            "  Oops! Couldn't write DISK\\DST.BIN (error 101)\n"
            "  SMALL.BIN -> DISK\\SMALL.BIN\n"
            "\n");
  EXPECT_EQ(Log(), "! 05-Mar 07:04:59 TOVIK Couldn't write DISK\\DST.BIN (error 101)\r\n");
  EXPECT_EQ(dir_.Read("disk/DST.BIN"), "old");
  EXPECT_EQ(dir_.Read("disk/SMALL.BIN"), "small");
  // The second copy succeeds on the same small disk, and no partial file of the first one is left
  // there.
  EXPECT_EQ(DirectoryEntries(disk.path()), (std::vector<std::string>{"DST.BIN", "SMALL.BIN"}));
}

TEST_F(PickListTest, FailedReadKeepsTheOldDestination) {
  // Reading a process's memory from offset 0 fails: nothing is mapped there.
  dir_.Write("DST.BIN", "old");
  // As private as the source, so that a run as root copies it at all.
  ASSERT_EQ(chmod(dir_.File("DST.BIN").c_str(), 0600), 0);
  CopyPickLine(run_, "/proc/self/mem DST.BIN", log_);
  EXPECT_EQ(console_.substr(0, console_.find('\n') + 1), "  /PROC/SELF/MEM -> DST.BIN\n");
  // The error number is left out of the comparison; the whole console text is printed if the
  // message is missing.
  EXPECT_NE(console_.find("  Oops! Couldn't read /PROC/SELF/MEM (error "), std::string::npos)
      << console_;
  EXPECT_EQ(dir_.Read("DST.BIN"), "old");
  EXPECT_EQ(DirectoryEntries(dir_.path()), (std::vector<std::string>{"DST.BIN", "TOVIK.LOG"}));
}

TEST_F(PickListTest, ASourceThatIsNoFileIsRefusedLikeAMissingOne) {
  // Opening a FIFO for reading normally waits until someone opens it for writing. As no one does
  // here, a plain blocking open would hang the test.
  ASSERT_EQ(mkfifo(dir_.File("pipe").c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::string source;
  };
  const Case cases[] = {
      {"a FIFO no one writes to", "PIPE"},
      {"a device", "/DEV/NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console_.clear();
    dir_.Write("TOVIK.LOG", "");
    dir_.Write("DST.TXT", "old");
    CopyPickLine(run_, c.source + " DST.TXT", log_);
    EXPECT_EQ(console_, "  Oops! Couldn't open " + c.source + "\n");
    EXPECT_EQ(Log(), "! 05-Mar 07:04:59 TOVIK Couldn't open " + c.source + "\r\n");
    EXPECT_EQ(dir_.Read("DST.TXT"), "old");
  }
}

TEST_F(PickListTest, ANewDestinationTakesTheSourcesBitsLessTheUmask) {
  struct Case {
    const char* name;
    mode_t source_mode;
    mode_t umask_bits;
    int old_destination;  // -1: none
    int after;
  };
  // Mode 0664 with umask 027 gives 0640: the group loses its write bit and others lose their read
  // bit. In the last case the source's 0644 must not widen the 0600 that the destination already
  // has.
  const Case cases[] = {
      {"private source", 0600, 022, -1, 0600},
      {"runnable source", 0755, 022, -1, 0755},
      {"the umask takes bits away", 0664, 027, -1, 0640},
      {"an existing destination keeps its own", 0644, 022, 0600, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the cases that expect a new destination would find the one from the case
    // before and keep its mode.
    std::remove(dir_.File("DST.TXT").c_str());
    dir_.Write("SRC.TXT", "source");
    ASSERT_EQ(chmod(dir_.File("SRC.TXT").c_str(), c.source_mode), 0);
    if (c.old_destination >= 0) {
      dir_.Write("DST.TXT", "old");
      ASSERT_EQ(chmod(dir_.File("DST.TXT").c_str(), static_cast<mode_t>(c.old_destination)), 0);
    }
    // The umask belongs to the whole process, so it is changed only around the copy and put back
    // before any check.
    const mode_t old_mask = umask(c.umask_bits);
    CopyPickLine(run_, "SRC.TXT DST.TXT", log_);
    umask(old_mask);
    EXPECT_EQ(dir_.Read("DST.TXT"), "source");
    EXPECT_EQ(FileMode(dir_.File("DST.TXT")), c.after);
  }
}

TEST_F(PickListTest, AsRootACopyShowsNoOneWhatTheyCouldNotRead) {
  TestAccounts accounts;
  if (!accounts.Ready()) {
    GTEST_SKIP() << accounts.Reason();
  }
  gid_t bbs = 0;
  TestUser member;
  TestUser stranger;
  ASSERT_TRUE(accounts.AddGroup("bbs", &bbs)) << accounts.Reason();
  ASSERT_TRUE(accounts.AddUser("mem", {bbs}, &member)) << accounts.Reason();
  ASSERT_TRUE(accounts.AddUser("str", {}, &stranger)) << accounts.Reason();
  // Each case: a source owned by root, copied into a directory owned by the user (a BBS
  // directory that user may write, where root runs).
  struct Case {
    const char* name;
    gid_t source_group;
    mode_t source_mode;
    const TestUser* user;  // owns the directory, and the destination when there is one
    int destination_mode;  // -1: a new destination
    bool copied;
  };
  // A copy is refused when it would let the user read what the source denies them. The source with
  // mode 0640 and group bbs may go to the member, who can read it through that group, but not to
  // the stranger. A new file in the stranger's directory is refused just like an existing one.
  const Case cases[] = {
      {"root-only source, the user's destination", 0, 0600, &stranger, 0644, false},
      {"root-only source, a new destination in the user's directory", 0, 0600, &stranger, -1,
       false},
      {"a source everyone reads", 0, 0644, &stranger, 0644, true},
      {"a new copy of a source everyone reads", 0, 0644, &stranger, -1, true},
      {"the group's source, a member's destination", bbs, 0640, &member, 0600, true},
      {"the group's source, a stranger's destination", bbs, 0640, &stranger, 0600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console_.clear();
    dir_.Write("TOVIK.LOG", "");
    // Starts each case with an empty home directory, so a destination from the case before cannot
    // pass for a new copy.
    std::filesystem::remove_all(dir_.File("home"));
    ASSERT_EQ(mkdir(dir_.File("home").c_str(), 0755), 0);
    ASSERT_EQ(chown(dir_.File("home").c_str(), c.user->Uid, c.user->Gid), 0);
    dir_.Write("SECRET.TXT", "secret");
    ASSERT_EQ(chown(dir_.File("SECRET.TXT").c_str(), 0, c.source_group), 0);
    ASSERT_EQ(chmod(dir_.File("SECRET.TXT").c_str(), c.source_mode), 0);
    const std::string destination = dir_.File("home/SHOW.TXT");
    if (c.destination_mode >= 0) {
      dir_.Write("home/SHOW.TXT", "old");
      ASSERT_EQ(chown(destination.c_str(), c.user->Uid, c.user->Gid), 0);
      ASSERT_EQ(chmod(destination.c_str(), static_cast<mode_t>(c.destination_mode)), 0);
    }
    CopyPickLine(run_, "SECRET.TXT HOME\\SHOW.TXT", log_);
    if (c.copied) {
      EXPECT_EQ(console_, "  SECRET.TXT -> HOME\\SHOW.TXT\n");
      EXPECT_EQ(dir_.Read("home/SHOW.TXT"), "secret");
    } else {
      // The refusal reads the same as for a source that does not exist.
      EXPECT_EQ(console_, "  Oops! Couldn't open SECRET.TXT\n");
      EXPECT_EQ(Log(), "! 05-Mar 07:04:59 TOVIK Couldn't open SECRET.TXT\r\n");
      // Read gives an empty string for a file that is not there, so the directory listing below is
      // needed to tell a missing destination from an empty one. It also shows that no temporary
      // file stays in the user's directory.
      EXPECT_EQ(dir_.Read("home/SHOW.TXT"), c.destination_mode >= 0 ? "old" : "");
      EXPECT_EQ(DirectoryEntries(dir_.File("home")), c.destination_mode >= 0
                                                         ? std::vector<std::string>{"SHOW.TXT"}
                                                         : std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace tovik::test
