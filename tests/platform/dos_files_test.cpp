/*
 * Tests DOS-style file access on a Linux file system: lookup of names ignoring case, failures
 * reported as DOS numbers, replacement of files through AtomicFile, staging of a run's files, and
 * files and links shared by several users. The fixtures lay out a temporary directory, act on it
 * through a DosDirectory handle, and then compare what is on disk with the expected bytes, names,
 * owners and modes. Tests of sudden death fork a child that dies in mid-save, and the parent
 * inspects what remains. Races over links are met in two ways: by a process that swaps names in a
 * loop, and by a FileSteps hook that swaps at a chosen open. Tests that need root, a tmpfs mount
 * or a device skip themselves where these cannot be had.
 */
#include "platform/files/dos_files.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>

#include "platform/base/signals.h"
#include "tests/support/fault_fs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_accounts.h"
#include "tests/support/write_counter.h"

namespace tovik::test {
namespace {

// Takes its argument by value, so the caller's path keeps its slashes: "/tmp/x" comes back as
// "\tmp\x".
std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The tree holds a.txt and A.TXT side by side, so the temporary directory must lie on a file
// system that tells case apart. Its top level has exactly four entries, A.TXT, Sub, a.txt and
// plain.txt. Many tests compare that list or the count 4, so an entry added here must be added
// there too.
class DosFilesTest : public ::testing::Test {
 protected:
  DosFilesTest() {
    // One call makes both Sub and Sub/Deeper, which the writes below go into.
    std::filesystem::create_directories(dir_.File("Sub/Deeper"));
    dir_.Write("Sub/Users.BBS", "users");
    dir_.Write("Sub/Deeper/file.txt", "deep");
    dir_.Write("plain.txt", "plain");
    dir_.Write("a.txt", "lower");
    dir_.Write("A.TXT", "upper");
  }

  // Gives the file's bytes, or a text in angle brackets on failure, so one EXPECT_EQ covers both.
  // It makes a single Read of at most 64 bytes, so files compared through it must be shorter than
  // that.
  std::string Read(const std::string& dos_name) {
    DosFile file;
    DosError err;
    if (!file.OpenRead(here_, dos_name, &err)) {
      return "<error " + std::to_string(err.Code) + ">";
    }
    std::string bytes(64, '\0');
    std::size_t got = 0;
    if (!file.Read(bytes.data(), bytes.size(), &got, &err)) {
      return "<read error>";
    }
    // Without this cut the string would keep its 64 bytes, zeros included, and equal no short
    // expected text.
    bytes.resize(got);
    return bytes;
  }

  // The order of these members matters. here_ is built from held_ and files_, and held_ from dir_,
  // so each must be declared after what it uses. Destruction runs the other way, and here_ goes
  // before the session it shares.
  TempDir dir_;
  // The directory the tests name their files from, sharing a session as a run's board does.
  FileSession files_;
  DosDirectory held_ = dir_.Handle();
  DosDirectory here_ = held_.SharingWith(files_);
};

TEST_F(DosFilesTest, HostPathFindsEachComponentIgnoringCaseExactMatchFirst) {
  // The directories above the tree are spelled exactly in the names, and the result must begin
  // with them unchanged.
  const std::string root = dir_.path();
  struct Case {
    const char* name;
    std::string dos;
    std::string host;
  };
  // Both drive letters, C and d, stand for "/". A component is matched exactly first and otherwise
  // to the smallest name equal ignoring case: "a.TXT" has no exact entry, and of A.TXT and a.txt
  // the capital sorts first, so A.TXT is found. After a component that does not exist the rest
  // stays as typed, so NODIR\USERS.BBS keeps its capitals. The components "." and ".." stay in the
  // result, and doubled separators become one.
  const Case cases[] = {
      {"exact", root + "/Sub/Users.BBS", root + "/Sub/Users.BBS"},
      {"upper case, backslashes", Backslashed(root) + "\\SUB\\USERS.BBS", root + "/Sub/Users.BBS"},
      {"drive letter is the root", "C:" + Backslashed(root) + "\\sub\\deeper\\FILE.TXT",
       root + "/Sub/Deeper/file.txt"},
      {"lower-case drive letter", "d:" + root + "/plain.TXT", root + "/plain.txt"},
      {"mixed and doubled separators", root + "\\\\sub//Deeper\\file.txt",
       root + "/Sub/Deeper/file.txt"},
      {"exact lower wins", root + "\\a.txt", root + "/a.txt"},
      {"exact upper wins", root + "\\A.TXT", root + "/A.TXT"},
      {"no exact: smallest match", root + "\\a.TXT", root + "/A.TXT"},
      {"missing file kept as given", root + "\\SUB\\New.Txt", root + "/Sub/New.Txt"},
      {"missing directory kept, rest as given", root + "\\SUB\\NODIR\\USERS.BBS",
       root + "/Sub/NODIR/USERS.BBS"},
      {"trailing separator names a directory", root + "\\SUB\\", root + "/Sub/"},
      {"dot components", root + "\\SUB\\.\\..\\PLAIN.TXT", root + "/Sub/./../plain.txt"},
      {"drive alone", "C:", "/"},
      {"drive and root", "C:\\", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HostPath(here_, c.dos), c.host);
  }
}

// A relative name gives a relative host path, counted from the directory here_ stands for; the
// test does not change the process's own current directory.
TEST_F(DosFilesTest, RelativeNamesResolveInTheCurrentDirectory) {
  EXPECT_EQ(HostPath(here_, "SUB\\USERS.BBS"), "Sub/Users.BBS");
  EXPECT_EQ(HostPath(here_, "PLAIN.TXT"), "plain.txt");
  EXPECT_EQ(HostPath(here_, "NEW.TXT"), "NEW.TXT");
  // Opening has to use the same lookup as HostPath, so the lower-case spelling reaches
  // Sub/Users.BBS.
  EXPECT_EQ(Read("sub\\users.bbs"), "users");
  EXPECT_TRUE(FileExists(here_, "SUB\\DEEPER\\FILE.TXT"));
  EXPECT_FALSE(FileExists(here_, "SUB\\DEEPER"));  // a directory is not a file
  EXPECT_FALSE(FileExists(here_, "MISSING.TXT"));
}

TEST_F(DosFilesTest, OpenFailuresGiveDosNumbers) {
  struct Case {
    const char* name;
    const char* dos;
    int code;
  };
  // The place of the failure picks the number. A missing last component is a file not found; a
  // missing directory before it, or a file used as one, is a path not found. "SUB" exists but is a
  // directory, so access is denied. The same numbers are expected from OpenAppend, which therefore
  // does not create a missing file.
  const Case cases[] = {
      {"missing file", "SUB\\MISSING.BBS", DOS_FILE_NOT_FOUND},
      {"missing file in cwd", "MISSING.BBS", DOS_FILE_NOT_FOUND},
      {"missing directory", "NODIR\\USERS.BBS", DOS_PATH_NOT_FOUND},
      {"missing nested directory", "SUB\\NODIR\\DEEPER\\X", DOS_PATH_NOT_FOUND},
      {"file used as directory", "PLAIN.TXT\\X", DOS_PATH_NOT_FOUND},
      {"directory opened as file", "SUB", DOS_ACCESS_DENIED},
      {"empty name", "", DOS_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosFile file;
    DosError err;
    EXPECT_FALSE(file.OpenRead(here_, c.dos, &err));
    EXPECT_EQ(err.Code, c.code);
    // The error carries the name as the caller typed it, not the host path it was resolved to.
    EXPECT_EQ(err.File, c.dos);
    EXPECT_FALSE(file.IsOpen());

    // A second DosError keeps the number left by OpenRead from passing for the one OpenAppend must
    // set.
    DosError append_err;
    EXPECT_FALSE(file.OpenAppend(here_, c.dos, &append_err));
    EXPECT_EQ(append_err.Code, c.code);
  }
  // For the creating calls a missing last component is no error, but a missing directory is.
  // AtomicFile reports both of its failures at Create, before the caller has written any data.
  DosError err;
  DosFile created;
  EXPECT_FALSE(created.CreateInPlace(here_, "NODIR\\NEW.TXT", &err));
  EXPECT_EQ(err.Code, DOS_PATH_NOT_FOUND);
  AtomicFile replacement;
  EXPECT_FALSE(replacement.Create(here_, "NODIR\\NEW.TXT", &err));
  EXPECT_EQ(err.Code, DOS_PATH_NOT_FOUND);
  EXPECT_FALSE(replacement.Create(here_, "SUB", &err));
  EXPECT_EQ(err.Code, DOS_ACCESS_DENIED);
}

TEST_F(DosFilesTest, ReadingAndWritingAnOpenFile) {
  DosFile file;
  DosError err;
  ASSERT_TRUE(file.OpenRead(here_, "PLAIN.TXT", &err));
  uint64_t size = 0;
  ASSERT_TRUE(file.Size(&size, &err));
  EXPECT_EQ(size, 5u);
  char bytes[8] = {};
  // The position starts at 0 and Size has not moved it, so this takes "pla" of the five bytes. Two
  // are left, "in", which is why the next request for exactly three fails.
  ASSERT_TRUE(file.ReadExact(bytes, 3, &err));
  EXPECT_EQ(std::string(bytes, 3), "pla");
  // Past the end: the DOS number, naming the file.
  EXPECT_FALSE(file.ReadExact(bytes, 3, &err));
  EXPECT_EQ(err.Code, DOS_READ_PAST_END);
  EXPECT_EQ(err.File, "PLAIN.TXT");
  // Seek counts from the start of the file, so it does not matter where the failed ReadExact left
  // the position. From offset 1 a plain Read asks for 8 bytes and succeeds with 4, unlike
  // ReadExact.
  ASSERT_TRUE(file.Seek(1, &err));
  std::size_t got = 0;
  ASSERT_TRUE(file.Read(bytes, sizeof bytes, &got, &err));
  EXPECT_EQ(std::string(bytes, got), "lain");
  ASSERT_TRUE(file.Close(&err));

  // Operations on a closed file are an invalid handle, not a crash.
  EXPECT_FALSE(file.Read(bytes, 1, &got, &err));
  EXPECT_EQ(err.Code, DOS_INVALID_HANDLE);
  EXPECT_FALSE(file.Write("x", 1, &err));
  EXPECT_EQ(err.Code, DOS_INVALID_HANDLE);
  // A second Close is an error as well, so a caller cannot take it for a successful one.
  EXPECT_FALSE(file.Close(&err));
  EXPECT_EQ(err.Code, DOS_INVALID_HANDLE);

  // The append makes "plain+more", 10 bytes, and Truncate to 7 leaves "plain+m". The name is typed
  // in mixed case and the existing plain.txt is the file that grows.
  ASSERT_TRUE(file.OpenAppend(here_, "plain.TXT", &err));
  ASSERT_TRUE(file.Write("+more", 5, &err));
  ASSERT_TRUE(file.Truncate(7, &err));
  ASSERT_TRUE(file.Close(&err));
  EXPECT_EQ(dir_.Read("plain.txt"), "plain+m");
}

// The log's end-of-file mark is cut away from what was found at the open; a line another
// program appended after that stays.
TEST_F(DosFilesTest, ACutBackLeavesWhatWasAppendedSinceTheFileWasSeen) {
  struct Case {
    const char* name;
    std::string appended_meanwhile;
    bool cut;
    std::string result;
  };
  // "log\r\n\x1a" is 6 bytes. With nothing appended the last one goes and 5 remain before
  // "ours\r\n" is written. With "theirs\r\n" added the size is 14, so the cut is refused and the
  // mark stays in the middle. The escape \x1a takes as many hex digits as follow it; it ends here
  // because "t" is not one, so a text starting with a letter from a to f would need a split
  // literal.
  const Case cases[] = {
      {"nothing appended: cut at the mark", "", true, "log\r\nours\r\n"},
      {"another program's line appended: kept, and the mark with it", "theirs\r\n", false,
       std::string("log\r\n\x1atheirs\r\nours\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("LOG.TXT", std::string("log\r\n\x1a"));
    DosFile ours;
    DosError err;
    ASSERT_TRUE(ours.OpenAppend(here_, "LOG.TXT", &err));
    uint64_t seen = 0;
    ASSERT_TRUE(ours.Size(&seen, &err));
    // The other writer opens and closes the log after its size was taken, which is the interval
    // TruncateUnlessGrown has to notice.
    if (!c.appended_meanwhile.empty()) {
      DosFile theirs;
      ASSERT_TRUE(theirs.OpenAppend(here_, "LOG.TXT", &err));
      ASSERT_TRUE(theirs.Write(c.appended_meanwhile.data(), c.appended_meanwhile.size(), &err));
      ASSERT_TRUE(theirs.Close(&err));
    }
    bool cut = false;
    // Cut to seen - 1 = 5 bytes on condition that the file is still seen = 6 bytes long. Leaving
    // the file alone counts as success too, so the outcome comes back through cut and not through
    // the return value.
    ASSERT_TRUE(ours.TruncateUnlessGrown(seen - 1, seen, &cut, &err));
    EXPECT_EQ(cut, c.cut);
    // This line must land at the end of the file as it is now, after the other program's line, and
    // not at the offset where the file ended when it was opened.
    ASSERT_TRUE(ours.Write("ours\r\n", 6, &err));
    ASSERT_TRUE(ours.Close(&err));
    EXPECT_EQ(dir_.Read("LOG.TXT"), c.result);
  }
}

// The log's end is read through the descriptor it is appended through.
TEST_F(DosFilesTest, AFileOpenedForAppendingIsReadThroughTheSameDescriptor) {
  DosFile file;
  DosError err;
  ASSERT_TRUE(file.OpenAppend(here_, "PLAIN.TXT", &err));
  // Offset 2 of "plain" leaves "ain", so the Read below asks for 8 bytes and gets 3.
  ASSERT_TRUE(file.Seek(2, &err));
  char tail[8] = {};
  std::size_t got = 0;
  ASSERT_TRUE(file.Read(tail, sizeof tail, &got, &err)) << err.Code;
  EXPECT_EQ(std::string(tail, got), "ain");
  ASSERT_TRUE(file.Write("!", 1, &err));
  ASSERT_TRUE(file.Close(&err));
  EXPECT_EQ(dir_.Read("plain.txt"), "plain!");
}

// A name that ends in a separator is a directory's: never a file made or replaced under it.
TEST_F(DosFilesTest, ANameEndingInASeparatorIsNoFileToCreate) {
  // The names cover a missing directory with either separator, an existing directory, an existing
  // file, and a missing directory inside an existing one.
  for (const char* name : {"NoDir\\", "NoDir/", "Sub\\", "plain.txt\\", "Sub\\NoDir\\"}) {
    SCOPED_TRACE(name);
    DosError err;
    AtomicFile replacement;
    // Either step may be the one that refuses; what counts is that the pair does not succeed. The
    // && stops at the first failure, so err then describes that step.
    EXPECT_FALSE(replacement.Create(here_, name, &err) &&
                 replacement.Commit(Durability::UNFLUSHED, &err));
    EXPECT_NE(err.Code, 0);
    DosFile log;
    EXPECT_FALSE(log.CreateNew(here_, name, &err));
    EXPECT_NE(err.Code, 0);
  }
  // The expected lists stand in byte order, with capitals before small letters. Comparing the
  // whole list also shows that no NoDir and no temporary was left behind.
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::vector<std::string>{"A.TXT", "Sub", "a.txt", "plain.txt"}));
  EXPECT_EQ(DirectoryEntries(dir_.File("Sub")), (std::vector<std::string>{"Deeper", "Users.BBS"}));
  EXPECT_EQ(dir_.Read("plain.txt"), "plain");
}

TEST_F(DosFilesTest, ACreatedFileTakesTheSpellingOfAnExistingEntry) {
  DosError err;
  DosFile in_place;
  // The old contents "users" are longer than "new", so the check below also shows that opening in
  // place empties the file; otherwise "newrs" would remain.
  ASSERT_TRUE(in_place.CreateInPlace(here_, "SUB\\USERS.BBS", &err));
  ASSERT_TRUE(in_place.Write("new", 3, &err));
  ASSERT_TRUE(in_place.Close(&err));
  EXPECT_EQ(dir_.Read("Sub/Users.BBS"), "new");

  AtomicFile replacement;
  ASSERT_TRUE(replacement.Create(here_, "sub\\deeper\\FILE.TXT", &err));
  ASSERT_TRUE(replacement.Write("atomic", 6, &err));
  ASSERT_TRUE(replacement.Commit(Durability::UNFLUSHED, &err));
  EXPECT_EQ(dir_.Read("Sub/Deeper/file.txt"), "atomic");
  // One entry means that file.txt itself was replaced. A lookup that missed it would leave a
  // FILE.TXT beside it.
  EXPECT_EQ(DirectoryEntries(dir_.File("Sub/Deeper")), std::vector<std::string>{"file.txt"});

  // A new name is kept as given, in the directory's existing spelling.
  ASSERT_TRUE(in_place.CreateInPlace(here_, "SUB\\NEW.TXT", &err));
  ASSERT_TRUE(in_place.Close(&err));
  EXPECT_TRUE(dir_.Exists("Sub/NEW.TXT"));
}

TEST_F(DosFilesTest, AtomicFileReplacesOnlyAtCommit) {
  DosError err;
  {
    // The inner block destroys the object without a Commit, so the checks after it see what the
    // destructor leaves.
    AtomicFile replacement;
    ASSERT_TRUE(replacement.Create(here_, "PLAIN.TXT", &err));
    ASSERT_TRUE(replacement.Write("replaced", 8, &err));
    EXPECT_EQ(dir_.Read("plain.txt"), "plain");             // the old file until Commit
    EXPECT_EQ(TemporarySize(dir_.path(), "plain.txt"), 8);  // the temporary is beside it
  }
  // Destroyed uncommitted: the old file as it was, no temporary.
  EXPECT_EQ(dir_.Read("plain.txt"), "plain");
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::vector<std::string>{"A.TXT", "Sub", "a.txt", "plain.txt"}));

  // Abort has the effect of destruction while the object lives on: it is closed at once and the
  // directory is back to its four entries.
  AtomicFile aborted;
  ASSERT_TRUE(aborted.Create(here_, "PLAIN.TXT", &err));
  aborted.Abort();
  EXPECT_FALSE(aborted.IsOpen());
  EXPECT_EQ(DirectoryEntries(dir_.path()).size(), 4u);

  // Commit ends the object's use as well. The entry count stays 4 because the new file takes the
  // name plain.txt and the temporary is gone.
  AtomicFile committed;
  ASSERT_TRUE(committed.Create(here_, "PLAIN.TXT", &err));
  ASSERT_TRUE(committed.Write("replaced", 8, &err));
  ASSERT_TRUE(committed.Commit(Durability::FLUSHED, &err));
  EXPECT_FALSE(committed.IsOpen());
  EXPECT_EQ(dir_.Read("plain.txt"), "replaced");
  EXPECT_EQ(DirectoryEntries(dir_.path()).size(), 4u);
  EXPECT_FALSE(committed.Commit(Durability::FLUSHED, &err));  // nothing left to commit
  EXPECT_EQ(err.Code, DOS_INVALID_HANDLE);
}

TEST_F(DosFilesTest, CommitNewNeverReplacesAFileThatAppeared) {
  DosError err;
  // Starts as true so that the first commit has to set it to false; a commit that left it alone
  // would fail the check.
  bool existed = true;
  AtomicFile fresh;
  ASSERT_TRUE(fresh.Create(here_, "NEW.DAT", &err));
  ASSERT_TRUE(fresh.Write("defaults", 8, &err));
  ASSERT_TRUE(fresh.Commit(Durability::FLUSHED, Placement::ONLY_IF_ABSENT, &existed, &err));
  EXPECT_FALSE(existed);
  EXPECT_EQ(dir_.Read("NEW.DAT"), "defaults");

  // Another program makes the file between our create and our commit: its file stays.
  AtomicFile late;
  ASSERT_TRUE(late.Create(here_, "LATE.DAT", &err));
  ASSERT_TRUE(late.Write("defaults", 8, &err));
  dir_.Write("LATE.DAT", "history");
  // Finding the name taken is a success with existed set, not an error. The bytes written to late
  // are dropped and the object is closed, so a caller that needs to know whose contents are in
  // place must look at existed.
  ASSERT_TRUE(late.Commit(Durability::FLUSHED, Placement::ONLY_IF_ABSENT, &existed, &err));
  EXPECT_TRUE(existed);
  EXPECT_FALSE(late.IsOpen());
  EXPECT_EQ(dir_.Read("LATE.DAT"), "history");
  EXPECT_EQ(DirectoryEntries(dir_.path()), (std::vector<std::string>{"A.TXT", "LATE.DAT", "NEW.DAT",
                                                                     "Sub", "a.txt", "plain.txt"}));
}

TEST_F(DosFilesTest, ASignalMidSaveLeavesTheOldFileAndNoTemporary) {
  // The handlers are installed in the child, so the test process keeps its own. The child leaves
  // by _exit or by the signal; a return from here would run the fixture's destructors in the
  // child, on the directory the parent is about to check.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RemoveTemporariesOnSignals();
    DosError err;
    AtomicFile replacement;
    if (!replacement.Create(here_, "PLAIN.TXT", &err) || !replacement.Write("half", 4, &err)) {
      // The exit codes tell the failures apart: 2 means the save could not be set up, 3 below
      // means the signal did not end the process.
      _exit(2);
    }
    raise(SIGTERM);  // ends here_, with no destructor run
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The child must be seen to die of the signal. A handler that removed the temporary and then
  // exited normally would hide from the parent why the program ended.
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(dir_.Read("plain.txt"), "plain");
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::vector<std::string>{"A.TXT", "Sub", "a.txt", "plain.txt"}));
}

TEST_F(DosFilesTest, ASignalRightAfterTheTemporaryIsCreatedLeavesNoTemporary) {
  // The default action of each of these signals ends a process, so each has to be covered by the
  // clean-up.
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
    SCOPED_TRACE(strsignal(sig));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT would leave a core file in the directory
      RemoveTemporariesOnSignals();
      // The signal comes the moment the file exists, before it is entered in the table.
      CreatePendingTemporary([this, sig] {
        // The signal is raised before the path is returned, when the caller cannot know it yet. It
        // must therefore be held back until CreatePendingTemporary has entered the path; a handler
        // running at once would find nothing to remove. The name lacks the ".tvk-" mark, so
        // removal has to go by the entered path.
        std::string path = dir_.File(".PLAIN.TXT.signal");
        close(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        raise(sig);
        return path;
      });
      _exit(3);  // not reached: the signal ends the program once the file is entered
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(DirectoryEntries(dir_.path()),
              (std::vector<std::string>{"A.TXT", "Sub", "a.txt", "plain.txt"}));
  }
}

// SIGKILL runs no handler: a replacement being written when it comes leaves no file behind,
// its temporary having no name until the moment it is put in place.
TEST_F(DosFilesTest, AKilledSaveLeavesTheOldFileAndNoTemporary) {
  // The first name replaces an existing file and the second would make a new one. In both cases
  // the list below must be the four entries of the start, so NEW.TXT must not appear even
  // half-written.
  for (const char* name : {"PLAIN.TXT", "NEW.TXT"}) {
    SCOPED_TRACE(name);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      DosError err;
      AtomicFile replacement;
      if (!replacement.Create(here_, name, &err) || !replacement.Write("half", 4, &err)) {
        _exit(2);
      }
      raise(SIGKILL);
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
    EXPECT_EQ(dir_.Read("plain.txt"), "plain");
    EXPECT_EQ(DirectoryEntries(dir_.path()),
              (std::vector<std::string>{"A.TXT", "Sub", "a.txt", "plain.txt"}));
  }
}

// What killed runs left in a directory goes once it is old, and only what is surely ours:
// our mark in the name, a plain file of this user that has no other name.
TEST_F(DosFilesTest, TheCleanUpRemovesOnlyOurOwnOldTemporaries) {
  const time_t hour_ago = time(nullptr) - 3600;
  dir_.Write("keep.txt", "the sysop's");
  struct Case {
    const char* name;
    std::string file;
    // Any result but 0 means the entry could not be made here, and the case is then left out of
    // made.
    std::function<int(const char*)> make;  // 0 when made
    time_t written;
    bool removed;
  };
  // Each makes the entry at the path given.
  auto plain = [&](const char* path) {
    std::ofstream(path) << "left";
    return 0;
  };
  // Makes the file first and then gives it to a different user id, leaving the group as it is
  // (-1). Changing an owner needs root, so for other users this reports -1.
  auto others = [&](const char* path) {
    plain(path);
    return geteuid() == 0 ? lchown(path, geteuid() + 4242, static_cast<gid_t>(-1)) : -1;
  };
  const std::string keep = dir_.File("keep.txt");
  // A name counts as ours when it starts with a dot and ends in ".tvk-" and exactly six letters or
  // digits: aB3dE9 fits, aB3dE9x has seven and ab-def has a hyphen. The last five cases have
  // well-formed names and are old enough, so the owner, the second link or the kind of entry is
  // the one reason they stay.
  const Case cases[] = {
      {"ours, an hour old", ".plain.txt.tvk-aB3dE9", plain, hour_ago, true},
      {"ours, of a name the run does not write", ".OTHER.DAT.tvk-Q1w2E3", plain, hour_ago, true},
      {"ours, written a moment ago", ".plain.txt.tvk-Xy12zz", plain, time(nullptr), false},
      {"the sysop's hidden backup", ".TOVIK.DAT.backup", plain, hour_ago, false},
      {"six letters without the mark", ".plain.txt.aB3dE9", plain, hour_ago, false},
      {"a longer suffix", ".plain.txt.tvk-aB3dE9x", plain, hour_ago, false},
      {"not a letter or digit", ".plain.txt.tvk-ab-def", plain, hour_ago, false},
      {"not hidden", "plain.txt.tvk-aB3dE9", plain, hour_ago, false},
      {"another owner's", ".plain.txt.tvk-Other1", others, hour_ago, false},
      {"a second name of another file", ".plain.txt.tvk-Hard01",
       [&](const char* path) { return link(keep.c_str(), path); }, hour_ago, false},
      {"a directory", ".plain.txt.tvk-Dir123", [](const char* path) { return mkdir(path, 0755); },
       hour_ago, false},
      {"a symbolic link", ".plain.txt.tvk-Link12",
       [](const char* path) { return symlink("keep.txt", path); }, hour_ago, false},
      {"a FIFO", ".plain.txt.tvk-Fifo12", [](const char* path) { return mkfifo(path, 0600); },
       hour_ago, false},
  };
  // symlink_status looks at the entry itself, so a symbolic link counts as there whatever it
  // points to.
  auto there = [&](const Case& c) {
    return std::filesystem::exists(std::filesystem::symlink_status(dir_.File(c.file)));
  };
  std::vector<const Case*> made;  // another owner's file needs root
  // Can be called again after a clean-up: it makes the entries that are missing and sets the times
  // of all it lists, so every case is back at its starting age.
  auto make_all = [&] {
    made.clear();
    for (const Case& c : cases) {
      const std::string path = dir_.File(c.file);
      if (!there(c) && c.make(path.c_str()) != 0) {
        continue;
      }
      made.push_back(&c);
      // Sets both the access and the modification time. AT_SYMLINK_NOFOLLOW puts them on the link
      // itself and not on keep.txt, which it points to.
      const timespec times[2] = {{c.written, 0}, {c.written, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << c.name;
    }
  };
  // Puts an empty file in place of plain.txt. Its contents do not matter here; a replacement
  // written into the directory is what sets off the clean-up.
  auto replace = [this] {
    AtomicFile replacement;
    DosError err;
    ASSERT_TRUE(replacement.Create(here_, "PLAIN.TXT", &err));
    ASSERT_TRUE(replacement.Commit(Durability::UNFLUSHED, &err));
  };
  make_all();
  // Only while a run holds the board.
  replace();
  for (const Case* c : made) {
    EXPECT_TRUE(there(*c)) << c->name;
  }
  {
    // The run is opened on files_, the session here_ shares, which is how writes made through
    // here_ come to belong to it.
    RunWrites run(files_);
    replace();
    for (const Case* c : made) {
      EXPECT_EQ(there(*c), !c->removed) << c->name;
    }
    EXPECT_EQ(dir_.Read("keep.txt"), "the sysop's");
    // Once per directory in a run, not once for every file it writes there.
    make_all();
    // make_all has just put the removed entries back, as old as before. The second replacement of
    // the same run must pass them by.
    replace();
    EXPECT_TRUE(dir_.Exists(".plain.txt.tvk-aB3dE9"));
  }
  {
    // A new run starts with no directory marked as done, so the entry left over from the last
    // block goes now.
    RunWrites next_run(files_);
    replace();
    EXPECT_FALSE(dir_.Exists(".plain.txt.tvk-aB3dE9"));
  }
}

// A run's files made durable are put in place together at the end, yet every step of the
// run sees what it wrote before.
TEST_F(DosFilesTest, RunWritesPutsItsFilesInPlaceTogetherAndInOrder) {
  // Commits with FLUSHED, the durability that makes a file staged while a run is open.
  auto replace = [this](const std::string& name, const std::string& bytes) {
    AtomicFile replacement;
    DosError err;
    ASSERT_TRUE(replacement.Create(here_, name, &err));
    ASSERT_TRUE(replacement.Write(bytes.data(), bytes.size(), &err));
    ASSERT_TRUE(replacement.Commit(Durability::FLUSHED, &err));
  };
  {
    // The order followed below is the point of the test: each check reads the disk directly
    // through dir_, which does not bring staged files into place as a read through here_ does.
    RunWrites run(files_);
    replace("PLAIN.TXT", "first");
    replace("NEW.TXT", "new");
    EXPECT_EQ(dir_.Read("plain.txt"), "plain");  // staged: the old file still in place
    EXPECT_FALSE(dir_.Exists("NEW.TXT"));
    // Reading a staged file puts the staged files in place first.
    EXPECT_EQ(Read("new.txt"), "new");
    EXPECT_EQ(dir_.Read("plain.txt"), "first");
    // So does replacing one again; a file committed without durability is not staged.
    replace("PLAIN.TXT", "second");
    AtomicFile unflushed;
    DosError err;
    ASSERT_TRUE(unflushed.Create(here_, "A.TXT", &err));
    ASSERT_TRUE(unflushed.Write("now", 3, &err));
    ASSERT_TRUE(unflushed.Commit(Durability::UNFLUSHED, &err));
    EXPECT_EQ(dir_.Read("A.TXT"), "now");
    // Two versions of one name do not wait together. After this call "second" is on disk and
    // "third" is the one staged, which Publish then puts in place.
    replace("PLAIN.TXT", "third");
    EXPECT_EQ(dir_.Read("plain.txt"), "second");
    // Publish does not end the run: the replacement after it is staged anew and reaches the disk
    // when the block destroys run.
    ASSERT_TRUE(run.Publish(&err));
    EXPECT_EQ(dir_.Read("plain.txt"), "third");
    // Ended early, a run leaves what it staged in place, as if it had published.
    replace("NEW.TXT", "left by a run that failed");
  }
  EXPECT_EQ(dir_.Read("NEW.TXT"), "left by a run that failed");
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::vector<std::string>{"A.TXT", "NEW.TXT", "Sub", "a.txt", "plain.txt"}));
}

// A program started with SIGHUP ignored is meant to outlive its terminal. Installing a handler
// over SIG_IGN would end it at the first hang-up, so the child must get past raise and exit with
// 0.
TEST_F(DosFilesTest, AnIgnoredSignalStaysIgnored) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGHUP, SIG_IGN);  // as nohup starts a program
    RemoveTemporariesOnSignals();
    raise(SIGHUP);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DosFilesTest, AtomicFileKeepsPermissionsOrUsesTheUmask) {
  // 0640 is set explicitly so that the mode does not depend on the umask the tests run under; the
  // replacement, a new file underneath, has to take it over.
  ASSERT_EQ(chmod(dir_.File("plain.txt").c_str(), 0640), 0);
  DosError err;
  AtomicFile replacement;
  ASSERT_TRUE(replacement.Create(here_, "PLAIN.TXT", &err));
  ASSERT_TRUE(replacement.Commit(Durability::UNFLUSHED, &err));
  EXPECT_EQ(FileMode(dir_.File("plain.txt")), 0640);

  const mode_t old_mask = umask(027);
  AtomicFile fresh;
  const bool created =
      fresh.Create(here_, "FRESH.TXT", &err) && fresh.Commit(Durability::UNFLUSHED, &err);
  // The umask belongs to the whole process, so it is put back before the ASSERT, which could leave
  // the test early and pass the changed mask on to later tests.
  umask(old_mask);
  ASSERT_TRUE(created);
  EXPECT_EQ(FileMode(dir_.File("FRESH.TXT")), 0640);  // 0666 under umask 027
}

TEST_F(DosFilesTest, AtomicFileWritesThroughASymbolicLink) {
  // The link's text is relative and so is read from the directory the link is in. The new contents
  // must go to Sub/Users.BBS; renaming the temporary over the name as typed would turn the link
  // into a plain file.
  ASSERT_EQ(symlink("Sub/Users.BBS", dir_.File("link.bbs").c_str()), 0);
  DosError err;
  AtomicFile replacement;
  ASSERT_TRUE(replacement.Create(here_, "LINK.BBS", &err));
  ASSERT_TRUE(replacement.Write("via link", 8, &err));
  ASSERT_TRUE(replacement.Commit(Durability::UNFLUSHED, &err));
  EXPECT_EQ(dir_.Read("Sub/Users.BBS"), "via link");
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("link.bbs")));
}

TEST_F(DosFilesTest, ALinkToNothingIsCreatedWhereItPoints) {
  struct Case {
    const char* name;
    const char* link_to;
    const char* created;  // relative to the test directory
  };
  // In the last case dangling.lnk points to second.lnk and that to Sub/second.txt, which does not
  // exist, so the file is made at the end of the chain. The result of each case is at created, and
  // the links on the way stay links.
  const Case cases[] = {
      {"beside the link", "target.txt", "target.txt"},
      {"relative, into a directory", "Sub/Deeper/new.txt", "Sub/Deeper/new.txt"},
      {"through a second link", "second.lnk", "Sub/second.txt"},
  };
  // Made once and kept for all cases, unlike dangling.lnk, which each round makes and unlinks
  // again.
  ASSERT_EQ(symlink("Sub/second.txt", dir_.File("second.lnk").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(symlink(c.link_to, dir_.File("dangling.lnk").c_str()), 0);
    DosError err;
    AtomicFile replacement;
    ASSERT_TRUE(replacement.Create(here_, "DANGLING.LNK", &err)) << err.Code;
    ASSERT_TRUE(replacement.Write("made", 4, &err));
    ASSERT_TRUE(replacement.Commit(Durability::FLUSHED, &err));
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("dangling.lnk")));
    EXPECT_EQ(dir_.Read(c.created), "made");
    ASSERT_EQ(unlink(dir_.File("dangling.lnk").c_str()), 0);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("second.lnk")));
  // A link whose directory is missing is a missing path, as for any other name.
  ASSERT_EQ(symlink("nodir/x.txt", dir_.File("nowhere.lnk").c_str()), 0);
  // Refused at Create, with the number for a missing directory: "nodir" is missing, not just the
  // last name, so there is nowhere to make the file.
  DosError err;
  AtomicFile replacement;
  EXPECT_FALSE(replacement.Create(here_, "NOWHERE.LNK", &err));
  EXPECT_EQ(err.Code, DOS_PATH_NOT_FOUND);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("nowhere.lnk")));
}

// What a lookup must find, read from the directory itself: the exact name, else the smallest
// name equal ignoring case, else the name as given.
std::string FreshLookup(const std::string& dir, const std::string& name) {
  // symlink_status makes a link to nothing count as an existing name too.
  if (std::filesystem::exists(std::filesystem::symlink_status(dir + "/" + name))) {
    return dir + "/" + name;
  }
  std::string found;
  for (const std::string& entry : DirectoryEntries(dir)) {
    std::string a = entry;
    std::string b = name;
    // The parameter is unsigned char because tolower is undefined for negative values other than
    // EOF, which a plain char above 127 can be.
    std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return std::tolower(c); });
    std::transform(b.begin(), b.end(), b.begin(), [](unsigned char c) { return std::tolower(c); });
    // Keeps the smallest match in byte order whatever order the entries come in: with New.Txt and
    // new.TXT both present, "N" (78) is below "n" (110) and New.Txt wins.
    if (a == b && (found.empty() || entry < found)) {
      found = entry;
    }
  }
  return dir + "/" + (found.empty() ? name : found);
}

TEST_F(DosFilesTest, LookupsFollowTheDirectoryAsItChanges) {
  // Each step changes the directory (through the program or behind its back) and then looks
  // up every name: the answers must be those of a fresh read of the directory.
  const std::string dir = dir_.File("Sub");
  // Several spellings of one name are asked for at every step, because an entry may be the exact
  // match of one and the other-case match of the next.
  const std::vector<std::string> names = {"NEW.TXT",   "new.txt",   "Other.Txt", "USERS.BBS",
                                          "users.bbs", "Later.Dat", "LATER.DAT"};
  // The directory is read afresh for each name, so an answer kept from an earlier step shows up as
  // a mismatch, and the trace names the step.
  auto check_all = [&](const char* step) {
    SCOPED_TRACE(step);
    for (const std::string& name : names) {
      EXPECT_EQ(HostPath(here_, dir + "\\" + name), FreshLookup(dir, name)) << name;
    }
  };
  auto replace = [&](const std::string& name) {
    DosError err;
    AtomicFile file;
    ASSERT_TRUE(file.Create(here_, dir + "/" + name, &err));
    ASSERT_TRUE(file.Commit(Durability::UNFLUSHED, &err));
  };
  check_all("as made");
  // None of the spellings of new.txt exists yet, so this one is kept as given. From now on NEW.TXT
  // and new.txt must both lead to New.Txt.
  replace("New.Txt");
  check_all("created through the program");
  dir_.Write("Sub/new.TXT", "behind its back");
  check_all("created by someone else");
  replace("NEW.TXT");  // replaces New.Txt, the smallest of the three spellings
  check_all("replaced through the program");
  // With New.Txt gone, new.TXT is what is left for the other spellings to find. An answer
  // remembered from before would name a file that no longer exists.
  ASSERT_EQ(unlink((dir + "/New.Txt").c_str()), 0);
  check_all("the smallest spelling removed by someone else");
  dir_.Write("Sub/later.dat", "");
  // The program's own change comes between two made by others. Knowing its own change must not
  // lead it to take its picture of the directory as current when the rename follows at once.
  replace("OTHER.TXT");
  ASSERT_EQ(rename((dir + "/later.dat").c_str(), (dir + "/LATER.dat").c_str()), 0);
  check_all("renamed by someone else right after a change of the program's own");
  {
    DosError err;
    AtomicFile aborted;
    // While this object lives a temporary may lie beside the other files; lookups must give the
    // same answers as a fresh read then, and again once the object is destroyed.
    ASSERT_TRUE(aborted.Create(here_, dir + "/ABORTED.TXT", &err));
    check_all("with a temporary file beside the others");
  }
  check_all("after the temporary file went");
  {
    DosError err;
    AtomicFile slow;
    ASSERT_TRUE(slow.Create(here_, dir + "/USERS.BBS", &err));
    // Falls between Create and Commit. When the commit records its own change to Sub, it must not
    // cover up this one: NEW.TXT is now an exact match and must be found as such.
    dir_.Write("Sub/NEW.TXT", "while it was being written");
    ASSERT_TRUE(slow.Commit(Durability::UNFLUSHED, &err));
  }
  check_all("created by someone else while a replacement was being written");
}

// Renaming a temporary over a device name would put a plain file in the device's place, so
// AtomicFile has to open the device and write to it directly.
TEST(AtomicFileDevice, ADeviceIsWrittenToNotReplaced) {
  const DosDirectory here_ = HandleOf("/");
  struct stat st;
  if (stat("/dev/null", &st) != 0 || stat("/dev/full", &st) != 0) {
    GTEST_SKIP() << "needs /dev/null and /dev/full";
  }
  DosError err;
  AtomicFile null_device;
  ASSERT_TRUE(null_device.Create(here_, "C:\\DEV\\NULL", &err));
  ASSERT_TRUE(null_device.Write("gone", 4, &err));
  // Must succeed with FLUSHED although fsync can refuse a special file that does not support
  // synchronization.
  ASSERT_TRUE(null_device.Commit(Durability::FLUSHED, &err));
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  AtomicFile full_device;
  // /dev/full refuses data with "no space left". The failure has to come from Write itself, as
  // there is no temporary that could take the bytes first.
  ASSERT_TRUE(full_device.Create(here_, "/dev/full", &err));
  EXPECT_FALSE(full_device.Write("x", 1, &err));
  EXPECT_EQ(err.Code, DOS_WRITE_FAILED);
}

TEST_F(DosFilesTest, SameFileComparesTheFileNotTheSpelling) {
  // A hard link is a second name of the same file, so HARD.TXT and PLAIN.TXT must compare equal
  // although no spelling rule joins them. a.txt and A.TXT are equal ignoring case yet are two
  // files, and a missing file is not the same as anything, itself included.
  ASSERT_EQ(link(dir_.File("plain.txt").c_str(), dir_.File("hard.txt").c_str()), 0);
  EXPECT_TRUE(SameFile(here_, "PLAIN.TXT", "plain.txt"));
  EXPECT_TRUE(SameFile(here_, "PLAIN.TXT", dir_.path() + "\\SUB\\..\\PLAIN.TXT"));
  EXPECT_TRUE(SameFile(here_, "HARD.TXT", "PLAIN.TXT"));
  EXPECT_FALSE(SameFile(here_, "a.txt", "A.TXT"));
  EXPECT_FALSE(SameFile(here_, "MISSING.TXT", "MISSING.TXT"));
}

// Each write call reaches the steps of the directory the file was opened through, and of
// every directory walked from it: what the budgets count.
TEST_F(DosFilesTest, EveryWriteCallIsShownToTheDirectorysSteps) {
  // Declared before the handle that is given its address, so it is destroyed after it.
  WriteCounter writes;
  DosDirectory dir = dir_.Handle();
  dir.Watch(&writes);
  ASSERT_TRUE(std::filesystem::create_directory(dir_.File("nest")));
  DosError err;
  DosFile file;
  ASSERT_TRUE(file.CreateInPlace(dir, "COUNT.TXT", &err));
  ASSERT_TRUE(file.Write("abc", 3, &err));
  ASSERT_TRUE(file.Write("def", 3, &err));
  // Calls are counted, not bytes: two writes of three bytes make 2. The replacement below adds
  // one, so creating and committing it count as no write.
  EXPECT_EQ(writes.Writes(), 2);
  AtomicFile replacement;
  ASSERT_TRUE(replacement.Create(dir, "NEST\\COUNT2.TXT", &err));
  ASSERT_TRUE(replacement.Write("ghi", 3, &err));
  ASSERT_TRUE(replacement.Commit(Durability::UNFLUSHED, &err));
  EXPECT_EQ(writes.Writes(), 3);
  // Opened through a fresh handle that nobody watches, so the count stays at 3 although the
  // directory is the same.
  DosFile unwatched;
  ASSERT_TRUE(unwatched.CreateInPlace(dir_.Handle(), "OTHER.TXT", &err));
  ASSERT_TRUE(unwatched.Write("jkl", 3, &err));
  EXPECT_EQ(writes.Writes(), 3);
  EXPECT_EQ(dir_.Read("nest/COUNT2.TXT"), "ghi");
}

TEST_F(DosFilesTest, AReadOnlyFileIsAccessDenied) {
  const std::string mount_dir = dir_.File("ro");
  TmpfsMount disk(mount_dir, 64 * 1024);
  std::string name;
  // Root passes over permission bits, so for root just a read-only mount makes the file
  // unwritable; that way is tried first. Other users can fall back on the bits. The contents are
  // written before the remount, as they could not be afterwards.
  if (disk.Mounted()) {
    dir_.Write("ro/LOCKED.TXT", "locked");
    ASSERT_TRUE(disk.RemountReadOnly());
    name = mount_dir + "/LOCKED.TXT";
  } else if (geteuid() != 0) {
    // Without root, permission bits make the file read-only.
    dir_.Write("LOCKED.TXT", "locked");
    ASSERT_EQ(chmod(dir_.File("LOCKED.TXT").c_str(), 0444), 0);
    name = dir_.File("LOCKED.TXT");
  } else {
    GTEST_SKIP() << disk.Reason();
  }
  DosError err;
  DosFile file;
  EXPECT_FALSE(file.OpenAppend(here_, name, &err));
  EXPECT_EQ(err.Code, DOS_ACCESS_DENIED);
  EXPECT_FALSE(file.CreateInPlace(here_, name, &err));
  EXPECT_EQ(err.Code, DOS_ACCESS_DENIED);
  AtomicFile replacement;
  // With permission bits alone the directory is still writable, and a rename over the locked file
  // would succeed. The refusal must therefore come from a check of the file itself, made at
  // Create.
  EXPECT_FALSE(replacement.Create(here_, name, &err));
  EXPECT_EQ(err.Code, DOS_ACCESS_DENIED);
  EXPECT_EQ(Read(name), "locked");
}

TEST_F(DosFilesTest, AFullDiskIsWriteNotCompleted) {
  TmpfsMount disk(dir_.File("full"), 64 * 1024);
  if (!disk.Mounted()) {
    GTEST_SKIP() << disk.Reason();
  }
  // The old file has to be there before the disk is filled, as there would be no room for its
  // contents afterwards.
  dir_.Write("full/OLD.TXT", "old contents");
  ASSERT_TRUE(disk.Fill("filler"));
  const std::string name = disk.path() + "\\OLD.TXT";

  DosError err;
  AtomicFile replacement;
  // Starting a replacement needs no data space, so Create succeeds and the full disk shows up at
  // the first Write.
  ASSERT_TRUE(replacement.Create(here_, name, &err));
  std::string block(8192, 'n');
  EXPECT_FALSE(replacement.Write(block.data(), block.size(), &err));
  EXPECT_EQ(err.Code, DOS_WRITE_FAILED);
  // The name is reported as given, with its backslash, although the bytes were going to a
  // temporary.
  EXPECT_EQ(err.File, name);
  replacement.Abort();
  EXPECT_EQ(dir_.Read("full/OLD.TXT"), "old contents");
  EXPECT_EQ(DirectoryEntries(disk.path()), (std::vector<std::string>{"OLD.TXT", "filler"}));

  DosFile appended;
  // OLD.TXT holds 12 bytes, so with 4096-byte pages 4084 more may still fit in its page. The 8192
  // asked for do not, and a write that goes in just partly has to be reported as failed.
  ASSERT_TRUE(appended.OpenAppend(here_, name, &err));
  EXPECT_FALSE(appended.Write(block.data(), block.size(), &err));
  EXPECT_EQ(err.Code, DOS_WRITE_FAILED);
}

// ---- files shared by several users, links made by others ----

struct Attributes {
  uid_t Owner;
  gid_t Group;
  mode_t Mode;
  // Compares owner, group and mode together, so one EXPECT_EQ checks all three.
  bool operator==(const Attributes&) const = default;
};

// Lets a failed comparison print "owner:group mode" with the mode in octal. The stream is set back
// to decimal, as the numbers printed after it would otherwise come out in octal.
std::ostream& operator<<(std::ostream& out, const Attributes& a) {
  return out << a.Owner << ":" << a.Group << " " << std::oct << a.Mode << std::dec;
}

// Uses lstat, so for a symbolic link it tells the link's own owner. The struct starts zeroed and a
// failed call is not reported: a missing path reads as 0:0 with mode 0. The file type is masked
// off, leaving the permission bits with setuid, setgid and sticky.
Attributes AttributesOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

// "ok", or "error N" with the DOS number. name is absolute.
std::string ReplaceWith(const std::string& name, const std::string& bytes) {
  DosError err;
  AtomicFile file;
  // The handle to "/" is opened here, within the call, so that the walk to the name is made under
  // the user the function is run as. The || stops at the first failure, whose number is the one
  // returned.
  if (!file.Create(HandleOf("/"), name, &err) || !file.Write(bytes.data(), bytes.size(), &err) ||
      !file.Commit(Durability::UNFLUSHED, &err)) {
    return "error " + std::to_string(err.Code);
  }
  return "ok";
}

// Two BBS nodes' users in the group bbs, and a third user outside it. Made as root for each
// test and removed after it.
class SharedFilesTest : public ::testing::Test {
 protected:
  // The groups come before the users that join them, as AddGroup fills in bbs_. GTEST_SKIP and a
  // failed ASSERT leave SetUp at once, and the test body is then not run.
  void SetUp() override {
    if (!accounts_.Ready()) {
      GTEST_SKIP() << accounts_.Reason();
    }
    ASSERT_TRUE(accounts_.AddGroup("bbs", &bbs_)) << accounts_.Reason();
    ASSERT_TRUE(accounts_.AddGroup("oth", &other_group_)) << accounts_.Reason();
    ASSERT_TRUE(accounts_.AddUser("n1", {bbs_}, &node1_)) << accounts_.Reason();
    ASSERT_TRUE(accounts_.AddUser("n2", {bbs_}, &node2_)) << accounts_.Reason();
    ASSERT_TRUE(accounts_.AddUser("out", {}, &outsider_)) << accounts_.Reason();
    // Other users must be able to pass through the temporary directory; otherwise every access
    // would fail there and not at the file a test is about.
    OpenToEveryone(dir_.path());
  }

  // A file owned as given, with the given bits.
  std::string MakeFile(const std::string& name, uid_t owner, gid_t group, mode_t mode,
                       const std::string& bytes = "old") {
    // The owner is set before the mode because chown can clear the setuid and setgid bits. The
    // explicit chmod also makes the mode independent of the umask. Called again for a name, it
    // writes new contents and resets both, which the tables of cases rely on.
    dir_.Write(name, bytes);
    std::string path = dir_.File(name);
    EXPECT_EQ(chown(path.c_str(), owner, group), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }

  std::string MakeDirectory(const std::string& name, uid_t owner, gid_t group, mode_t mode) {
    std::string path = dir_.File(name);
    // EXPECT is used because ASSERT works just in functions returning void. The name must not
    // exist yet. The chmod comes last so that a setgid bit, as in 02775, is still there at the
    // end.
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(chown(path.c_str(), owner, group), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }

  // A symbolic link as made by the given user.
  void MakeLink(const std::string& to, const std::string& name, uid_t maker) {
    const std::string path = dir_.File(name);
    ASSERT_EQ(symlink(to.c_str(), path.c_str()), 0);
    ASSERT_EQ(lchown(path.c_str(), maker, static_cast<gid_t>(-1)), 0);
  }

  TestAccounts accounts_;
  TempDir dir_;
  DosDirectory here_ = dir_.Handle();
  gid_t bbs_ = 0;
  gid_t other_group_ = 0;
  TestUser node1_;
  TestUser node2_;
  TestUser outsider_;
};

TEST_F(SharedFilesTest, AReplacementKeepsTheGroupAndWhereItMayTheOwner) {
  MakeDirectory("bbs", 0, bbs_, 0770);
  MakeDirectory("open", 0, 0, 0777);
  // Stands for the user the tests already run as: ids 0 and the group list {0}.
  const TestUser root{"root", 0, 0, {0}};
  struct Case {
    const char* name;
    const char* file;
    uid_t owner;
    gid_t group;
    mode_t mode;
    const TestUser* runner;
    Attributes after;
  };
  // A replacement is a new file and belongs to whoever makes it; giving it back to its owner takes
  // root, as in the third case. The group can be kept when the user is in it. In the last case the
  // outsider is not in other_group_, so the file gets their own group and the group bits fall to
  // what others had: 0662 becomes 0622. Keeping the 6 would hand another group rights it was not
  // given.
  const Case cases[] = {
      {"root's file, a node replaces it: the group stays",
       "bbs/TOVIK.DAT",
       0,
       bbs_,
       0660,
       &node1_,
       {node1_.Uid, bbs_, 0660}},
      {"the other node's file",
       "bbs/TOVIK.DAT",
       node1_.Uid,
       bbs_,
       0660,
       &node2_,
       {node2_.Uid, bbs_, 0660}},
      {"root keeps owner and group",
       "bbs/TOVIK.DAT",
       node1_.Uid,
       bbs_,
       0640,
       &root,
       {node1_.Uid, bbs_, 0640}},
      {"a group the user is not in: its members get what everyone had",
       "open/TOVIK.DAT",
       0,
       other_group_,
       0662,
       &outsider_,
       {outsider_.Uid, outsider_.Gid, 0622}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = MakeFile(c.file, c.owner, c.group, c.mode);
    EXPECT_EQ(RunAsUser(*c.runner, [&] { return ReplaceWith(path, "new"); }), "ok");
    EXPECT_EQ(AttributesOf(path), c.after);
    EXPECT_EQ(dir_.Read(c.file), "new");
  }
}

TEST_F(SharedFilesTest, NodesTakeTurnsOnOneFile) {
  MakeDirectory("bbs", 0, bbs_, 0770);
  const std::string path = MakeFile("bbs/TOVIK.DAT", 0, bbs_, 0660);
  // Each turn leaves the file owned by the node that wrote it, so the next node can write it just
  // through the group. Losing the group or its write bit in one replacement would stop the
  // following turn.
  for (const TestUser* node : {&node1_, &node2_, &node1_, &node2_}) {
    SCOPED_TRACE(node->Name);
    EXPECT_EQ(RunAsUser(*node, [&] { return ReplaceWith(path, "by " + node->Name); }), "ok");
    EXPECT_EQ(dir_.Read("bbs/TOVIK.DAT"), "by " + node->Name);
    EXPECT_EQ(AttributesOf(path).Group, bbs_);
  }
}

// With mode 0755 and owner root, node1 cannot make or rename entries in this directory, so no
// temporary can be put beside the file. The file itself is writable through its group, and that is
// enough for the save.
TEST_F(SharedFilesTest, AWritableFileInADirectoryThatIsNotIsRewrittenInPlace) {
  MakeDirectory("locked", 0, 0, 0755);
  const std::string path =
      MakeFile("locked/TOVIK.DAT", 0, bbs_, 0660, "old contents, longer than the new");
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  // The old contents are longer than "new", so the rewrite must also shorten the file.
  EXPECT_EQ(RunAsUser(node1_, [&] { return ReplaceWith(path, "new"); }), "ok");
  EXPECT_EQ(dir_.Read("locked/TOVIK.DAT"), "new");
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  // The same inode shows that the file was written in place; that is also how it keeps root as its
  // owner, which a replacement by node1 would not.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(AttributesOf(path), (Attributes{0, bbs_, 0660}));
  EXPECT_EQ(DirectoryEntries(dir_.File("locked")), std::vector<std::string>{"TOVIK.DAT"});

  // Not writable at all: still refused.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  EXPECT_EQ(RunAsUser(node1_, [&] { return ReplaceWith(path, "denied"); }), "error 5");
  EXPECT_EQ(dir_.Read("locked/TOVIK.DAT"), "new");
}

TEST_F(SharedFilesTest, AnInPlaceRewriteThatDoesNotFitPutsTheOldContentsBack) {
  TmpfsMount disk(dir_.File("disk"), 64 * 1024);
  if (!disk.Mounted()) {
    GTEST_SKIP() << disk.Reason();
  }
  // The directory is root's and closed to node1's writing, which forces the rewrite in place. 128
  // KB cannot fit on a 64 KB disk, so the write fails after the file has been touched, and the
  // three old bytes must return.
  ASSERT_EQ(chmod(disk.path().c_str(), 0755), 0);
  const std::string path = MakeFile("disk/SCREEN.ASC", 0, bbs_, 0660);
  ASSERT_TRUE(disk.Fill("filler"));
  const std::string big(128 * 1024, 'n');
  EXPECT_EQ(RunAsUser(node1_, [&] { return ReplaceWith(path, big); }),
            "error " + std::to_string(DOS_WRITE_FAILED));
  EXPECT_EQ(dir_.Read("disk/SCREEN.ASC"), "old");
}

TEST_F(SharedFilesTest, ALinkIsFollowedOnlyWhenItGivesItsMakerNothingMore) {
  const TestUser root{"root", 0, 0, {0}};
  MakeDirectory("sub", 0, 0, 0755);
  struct Case {
    const char* name;
    const TestUser* runner;
    uid_t maker;
    std::string to;    // the link's text, relative to the test directory
    int target_owner;  // -1: the target does not exist
    gid_t target_group;
    const char* result;
  };
  // In these cases a link is followed when its maker is root, the user running, or the owner of
  // the target. Being able to write the target through the group is not enough, as the other
  // node's link shows. Every link on the way counts: root's own link is refused when it leads
  // through node2's "middle". A target that does not exist has no owner to match, so another
  // user's link to it is refused.
  const Case cases[] = {
      {"another user's link to root's file", &root, node2_.Uid, "target", 0, 0, "error 5"},
      {"another user's link to their own file", &root, node2_.Uid, "target",
       static_cast<int>(node2_.Uid), node2_.Gid, "ok"},
      {"root's link to another user's file", &root, 0, "target", static_cast<int>(node2_.Uid),
       node2_.Gid, "ok"},
      {"the user's own link to a shared file", &node1_, node1_.Uid, "target", 0, bbs_, "ok"},
      {"another node's link to a shared file", &node1_, node2_.Uid, "target", 0, bbs_, "error 5"},
      {"root's link through another user's link", &root, 0, "middle", 0, 0, "error 5"},
      {"root's link to nothing: made where it points", &root, 0, "sub/made", -1, 0, "ok"},
      {"another user's link to nothing", &root, node2_.Uid, "sub/made", -1, 0, "error 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The existing target and the one to be made have different names, and the first case's
    // "target" is made anew for each case that has one.
    const std::string target = dir_.File(c.target_owner < 0 ? "sub/made" : "target");
    if (c.target_owner >= 0) {
      MakeFile("target", static_cast<uid_t>(c.target_owner), c.target_group, 0660, "target's");
    }
    // Made in every round though one case goes through it, so that the clean-up below is the same
    // for all.
    MakeLink("target", "middle", node2_.Uid);
    MakeLink(c.to, "TOVIK.ASC", c.maker);
    const std::string link = dir_.File("TOVIK.ASC");
    EXPECT_EQ(RunAsUser(*c.runner, [&] { return ReplaceWith(link, "screen"); }), c.result);
    // Whether followed or refused, the link stays a link: a refusal must not turn into replacing
    // the link by a plain file.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    const bool followed = std::string(c.result) == "ok";
    if (c.target_owner >= 0) {
      EXPECT_EQ(dir_.Read("target"), followed ? "screen" : "target's");
      // Root restores the owner of what it replaces, so writing through a link does not change
      // whose file it is.
      EXPECT_EQ(AttributesOf(target).Owner, static_cast<uid_t>(c.target_owner));
    } else {
      EXPECT_EQ(dir_.Exists("sub/made"), followed);
      EXPECT_EQ(dir_.Read("sub/made"), followed ? "screen" : "");
    }
    // Clears the names for the next round, whose symlink calls would fail on existing ones. remove
    // takes the link and not its target, and a name that was never made is no error.
    std::filesystem::remove(link);
    std::filesystem::remove(dir_.File("middle"));
    std::filesystem::remove(target);
  }
}

// A name that is only read follows a link of someone else's only as far as its maker could
// read: root reads everything, and must not read for another user what that user could not.
TEST_F(SharedFilesTest, AReadFollowsALinkOnlyToWhatItsMakerCouldRead) {
  const TestUser root{"root", 0, 0, {0}};
  MakeDirectory("open", 0, 0, 0755);
  MakeDirectory("closed", 0, 0, 0700);
  MakeFile("open/public", 0, 0, 0644, "everyone's");
  MakeFile("open/private", 0, 0, 0600, "root's");
  // The file itself is readable by all; it is the 0700 on its directory that keeps node1 out.
  // Judging the file's bits alone would let this case through.
  MakeFile("closed/inside", 0, 0, 0644, "behind a closed door");
  MakeFile("open/node2s", node2_.Uid, node2_.Gid, 0600, "node2's");
  struct Case {
    const char* name;
    std::string to;  // the link's text, relative to the test directory
    uid_t maker;
    const char* result;
  };
  const Case cases[] = {
      {"to a file its maker may read", "open/public", node1_.Uid, "everyone's"},
      {"to a file only root may read", "open/private", node1_.Uid, "error 5"},
      {"to a file of its maker's own", "open/node2s", node2_.Uid, "node2's"},
      {"root's own link to root's file", "open/private", 0, "root's"},
      {"through a directory its maker may not search", "closed", node1_.Uid, "error 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The link's text becomes an absolute path here.
    MakeLink(dir_.File(c.to), "LINK", c.maker);
    // For "closed" the link names a directory, so it stands in the middle of the name and the file
    // follows it. The rule has to hold for links on the way and not just for the last component.
    const std::string name = c.to == "closed" ? dir_.File("LINK") + "\\INSIDE" : dir_.File("LINK");
    EXPECT_EQ(RunAsUser(root,
                        [&] {
                          DosFile file;
                          DosError err;
                          if (!file.OpenRead(here_, name, &err)) {
                            return "error " + std::to_string(err.Code);
                          }
                          std::string bytes(64, '\0');
                          std::size_t got = 0;
                          file.Read(bytes.data(), bytes.size(), &got, &err);
                          return bytes.substr(0, got);
                        }),
              c.result);
    std::filesystem::remove(dir_.File("LINK"));
  }
}

// The log is appended to, never replaced, but a link another user made must not let root
// append lines (which carry pick-list names) to a file that user could not write.
TEST_F(SharedFilesTest, ALogLinkIsFollowedOnlyWhenItGivesItsMakerNothingMore) {
  const TestUser root{"root", 0, 0, {0}};
  MakeDirectory("sub", 0, 0, 0755);
  struct Case {
    const char* name;
    uid_t maker;
    bool target_exists;
    const char* result;
  };
  // Both ways of opening the log are covered: an existing one is appended to and a missing one is
  // made. The target's mode 0600 leaves root as the one user who can write it.
  const Case cases[] = {
      {"another user's link to root's file", node2_.Uid, true, "error 5"},
      {"root's own link to root's file", 0, true, "ok"},
      {"another user's link to nothing", node2_.Uid, false, "error 5"},
      {"root's link to nothing: made where it points", 0, false, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir_.File("sub/target");
    if (c.target_exists) {
      MakeFile("sub/target", 0, 0, 0600, "root's\n");
    }
    MakeLink("sub/target", "TOVIK.LOG", c.maker);
    const std::string link = dir_.File("TOVIK.LOG");
    EXPECT_EQ(RunAsUser(root,
                        [&] {
                          DosFile log;
                          DosError err;
                          // OpenAppend does not create files, so the cases without a target have
                          // to go through CreateNew.
                          const bool opened = c.target_exists ? log.OpenAppend(here_, link, &err)
                                                              : log.CreateNew(here_, link, &err);
                          if (!opened || !log.WriteWhole("line\n", 5, &err) || !log.Close(&err)) {
                            return "error " + std::to_string(err.Code);
                          }
                          // Spelled as a std::string because all returns of a lambda without a
                          // stated type must agree, and the one above is a std::string.
                          return std::string("ok");
                        }),
              c.result);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    const bool followed = std::string(c.result) == "ok";
    if (c.target_exists) {
      EXPECT_EQ(dir_.Read("sub/target"), followed ? "root's\nline\n" : "root's\n");
    } else {
      EXPECT_EQ(dir_.Exists("sub/target"), followed);
    }
    std::filesystem::remove(link);
    std::filesystem::remove(target);
  }
}

// A node user who may rename entries in the BBS directory swaps the log, over and over, with
// a link of theirs to a file only root may write. What root then writes through the name must
// never reach that file, however the swaps fall between its checks and its opens.
class SwappedNameTest : public SharedFilesTest {
 protected:
  void SetUp() override {
    SharedFilesTest::SetUp();
    // GTEST_SKIP in the base class returns just from that function, so without this check the
    // setup would go on without users and groups.
    if (IsSkipped()) {
      return;
    }
    // Group-writable, so node1 may rename entries in it, which the swapping needs. The setgid bit
    // gives files made there the group bbs.
    MakeDirectory("bbs", 0, bbs_, 02775);
    MakeDirectory("root", 0, 0, 0755);
    // Seven bytes, ending in the end-of-file mark. The length is given explicitly, and a mark cut
    // away would show as a change just as an added line would.
    secret_ = MakeFile("root/secret", 0, 0, 0600, std::string("root's\x1a", 7));
  }
  // Also runs after a failed ASSERT in the test, so the endless loop of the other process is
  // stopped before the directory is removed.
  void TearDown() override { StopSwapping(); }

  // node1's own entry under name, and node1's link to the secret beside it, exchanged in a
  // loop by a process of node1's until StopSwapping.
  void StartSwapping(const std::string& name, const std::string& contents) {
    const std::string path = MakeFile("bbs/" + name, node1_.Uid, bbs_, 0664, contents);
    const std::string link = dir_.File("bbs/.swap");
    ASSERT_EQ(symlink(secret_.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), node1_.Uid, bbs_), 0);
    // The pipe lets the parent wait until the first exchange has been made; without it a quick
    // test could finish before any swap.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    swapper_ = fork();
    ASSERT_GE(swapper_, 0);
    if (swapper_ == 0) {
      close(ready[0]);
      // The groups are given up before the user id, because after setuid the process no longer has
      // the right to change them. From here on it has node1's rights and no more.
      if (setgroups(node1_.Groups.size(), node1_.Groups.data()) != 0 || setgid(node1_.Gid) != 0 ||
          setuid(node1_.Uid) != 0) {
        _exit(2);
      }
      bool told = false;
      for (;;) {
        // The exchange is atomic, so the log's name exists at every moment, either as node1's file
        // or as the link. That is why the test can demand that a failed open be "access denied"
        // and not "file not found".
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) != 0) {
          _exit(3);
        }
        // One byte after the first successful exchange is enough. Writing in every round would
        // fill the pipe, which is read once, and block the loop.
        if (!told) {
          (void)!write(ready[1], "x", 1);
          told = true;
        }
      }
    }
    // With the parent's writing end closed, the read below returns 0 if the child dies early;
    // otherwise it would wait for ever.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the swapping process did not start";
    close(ready[0]);
  }

  // Whether the process was still swapping when stopped.
  bool StopSwapping() {
    // Guards the calls below: kill with -1 would signal every process it may reach. It also makes
    // the call from TearDown harmless after a test has already stopped the process.
    if (swapper_ <= 0) {
      return false;
    }
    // With WNOHANG, waitpid gives 0 while the child still runs and its pid once it has ended.
    const bool running = waitpid(swapper_, nullptr, WNOHANG) == 0;
    kill(swapper_, SIGKILL);
    waitpid(swapper_, nullptr, 0);
    swapper_ = -1;
    return running;
  }

  // How often the log is opened while the names are being exchanged, so that the swaps fall at
  // many different points of an open.
  static constexpr int RUNS = 400;
  std::string secret_;
  pid_t swapper_ = -1;
};

TEST_F(SwappedNameTest, TheLogNeverReachesTheFileALinkSwappedInPointsAt) {
  StartSwapping("TOVIK.LOG", "node's\n");
  const std::string name = Backslashed(dir_.File("bbs/TOVIK.LOG"));
  for (int run = 0; run < RUNS; ++run) {
    DosFile log;
    DosError err;
    // Refused (5) when the name is the link as it is opened, else appended to node1's file.
    if (log.OpenAppend(here_, name, &err)) {
      EXPECT_TRUE(log.WriteWhole("line\n", 5, &err)) << err.Code;
    } else {
      // Having lost to a swap is allowed, but just in this form; any other number would mean that
      // the exchange showed through as something else.
      EXPECT_EQ(err.Code, DOS_ACCESS_DENIED);
    }
  }
  // Shows that the names were still being exchanged at the end of the loop. Had the process ended
  // early, the check of the secret would prove nothing.
  EXPECT_TRUE(StopSwapping());
  EXPECT_EQ(dir_.Read("root/secret"), std::string("root's\x1a", 7));
  // The name back on node1's file: the log is written as ever.
  if (std::filesystem::is_symlink(dir_.File("bbs/TOVIK.LOG"))) {
    ASSERT_EQ(renameat2(AT_FDCWD, dir_.File("bbs/TOVIK.LOG").c_str(), AT_FDCWD,
                        dir_.File("bbs/.swap").c_str(), RENAME_EXCHANGE),
              0);
  }
  // How many of the lines went in depends on the timing, so the last check compares with the log
  // as it is now.
  const std::string before = dir_.Read("bbs/TOVIK.LOG");
  DosFile log;
  DosError err;
  ASSERT_TRUE(log.OpenAppend(here_, name, &err)) << err.Code;
  ASSERT_TRUE(log.WriteWhole("last\n", 5, &err));
  ASSERT_TRUE(log.Close(&err));
  EXPECT_EQ(dir_.Read("bbs/TOVIK.LOG"), before + "last\n");
}

// The seam that makes the race certain: before the Nth open of the log (counting both the
// open for reading and writing and the one for writing alone), the attacker's link takes the
// log's name, every time.
class SwapsBeforeOpen : public FileSteps {
 public:
  SwapsBeforeOpen(std::string dir, int at_open) : dir_(std::move(dir)), at_open_(at_open) {}
  void BeforeOpen(const std::string& entry) override {
    // opens_ is raised first, so the opens count from 1. Both earlier and later ones pass without
    // a swap.
    if (++opens_ != at_open_) {
      return;
    }
    const std::string name = dir_ + "/" + entry;
    struct stat st {};
    // Swaps just while the name is still a plain entry. A second exchange would put the real log
    // back under its name.
    if (lstat(name.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
      // The attacker's link ".swap", made before, exchanged for the log's name.
      swapped_ = renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, (dir_ + "/.swap").c_str(),
                           RENAME_EXCHANGE) == 0;
    }
  }
  // Lets the test tell a refusal caused by the swap from one that came before the hook ever acted.
  bool Swapped() const { return swapped_; }

 private:
  std::string dir_;
  int at_open_;
  int opens_ = 0;
  bool swapped_ = false;
};

// "ok", or "error N": appending a line to the log as the activity log does, the directory
// watched by steps.
std::string AppendLine(const std::string& dir, const std::string& name, FileSteps* steps) {
  DosDirectory base;
  DosError err;
  if (!base.Open(DosDirectory::Entered(), dir, LinkRule::WRITE, &err)) {
    return "no directory: error " + std::to_string(err.Code);
  }
  // Set after the directory is open, so the opens on the way to it are not counted and at_open_
  // counts from the log's first one.
  base.Watch(steps);
  DosFile log;
  if (!log.OpenAppend(base, name, &err) || !log.WriteWhole("line\n", 5, &err)) {
    return "error " + std::to_string(err.Code);
  }
  return "ok";
}

TEST_F(SharedFilesTest, ALogLinkSwappedInBetweenTheCheckAndTheOpenIsNeverFollowed) {
  const TestUser root{"root", 0, 0, {0}};
  MakeDirectory("bbs", 0, bbs_, 02775);
  MakeDirectory("private", node1_.Uid, node1_.Gid, 0700);
  struct Case {
    const char* name;
    const TestUser* runner;
    const TestUser* attacker;
    // Belongs to the runner with mode 0600, so the system itself would let the runner open it. The
    // refusal can then come just from the rule about links.
    std::string secret;  // what the attacker's link points at: the runner's, not theirs
    mode_t log_mode;
    int swap_at_open;
  };
  // With mode 0664 the first open, for reading and writing, is the one that matters. With 0220 the
  // owner may not read, so that open fails and a second one, for writing alone, follows; the swap
  // comes just before it, after the first has already looked at the real log.
  const Case cases[] = {
      {"root's run, swapped before the open", &root, &node1_, "root/secret", 0664, 1},
      {"a node whose log is write-only, swapped before the open for writing alone", &node1_,
       &node2_, "private/secret", 0220, 2},
  };
  MakeDirectory("root", 0, 0, 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string secret = MakeFile(c.secret, c.runner->Uid, c.runner->Gid, 0600, "secret\n");
    MakeFile("bbs/TOVIK.LOG", c.runner->Uid, bbs_, c.log_mode, "log\n");
    MakeLink(secret, "bbs/.swap", c.attacker->Uid);
    const std::string dir = Backslashed(dir_.File("bbs"));
    const std::string result = RunAsUser(*c.runner, [&] {
      SwapsBeforeOpen steps(dir_.File("bbs"), c.swap_at_open);
      const std::string appended = AppendLine(dir, "TOVIK.LOG", &steps);
      // A run in which no swap took place must not pass, so it returns a text that cannot equal
      // the expected one.
      return steps.Swapped() ? appended : "the seam did not swap";
    });
    EXPECT_EQ(result, "error 5");
    EXPECT_EQ(dir_.Read(c.secret), "secret\n");
    // The name now holds the link, which shows that the swap lasted and that the append did not
    // replace the link by a file of its own.
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("bbs/TOVIK.LOG")));
    std::filesystem::remove(dir_.File("bbs/TOVIK.LOG"));
    std::filesystem::remove(dir_.File("bbs/.swap"));
  }
}

// A file system without unnamed temporaries: every temporary is a hidden, marked file beside
// the target; however a save ends before its commit, none is left.
class NoUnnamedTemporaries : public FileSteps {
 public:
  // Answering false puts saves on the named way whatever the real file system can do.
  bool UnnamedTemporaries() const override { return false; }
};

TEST_F(DosFilesTest, ASaveAbortedOnTheNamedTemporaryPathLeavesNoTemporary) {
  NoUnnamedTemporaries steps;
  // Opens a directory and sets the steps on it. steps is declared before the directories that
  // point to it and so outlives them.
  auto watched = [&](const std::string& dir, DosDirectory* base) {
    DosError err;
    ASSERT_TRUE(base->Open(DosDirectory::Entered(), dir, LinkRule::WRITE, &err)) << err.Code;
    base->Watch(&steps);
  };
  DosDirectory base;
  watched(dir_.path(), &base);
  // Named, hidden and marked while it is written; put in place by the commit.
  {
    AtomicFile replacement;
    DosError err;
    ASSERT_TRUE(replacement.Create(base, "PLAIN.TXT", &err));
    ASSERT_TRUE(replacement.Write("named", 5, &err));
    std::vector<std::string> hidden;
    for (const std::string& entry : DirectoryEntries(dir_.path())) {
      if (IsTemporaryName(entry)) {
        hidden.push_back(entry);
      }
    }
    ASSERT_EQ(hidden.size(), 1u);
    // rfind with position 0 tests for a prefix. The temporary is named after the entry that was
    // found, plain.txt, and not after the spelling asked for, PLAIN.TXT.
    EXPECT_EQ(hidden[0].rfind(".plain.txt.tvk-", 0), 0u) << hidden[0];
    ASSERT_TRUE(replacement.Commit(Durability::FLUSHED, &err));
  }
  EXPECT_EQ(dir_.Read("plain.txt"), "named");
  // Taken after the commit, as the state that each later failed save has to return to.
  const std::vector<std::string> clean = DirectoryEntries(dir_.path());
  // Dropped before its commit.
  {
    AtomicFile dropped;
    DosError err;
    ASSERT_TRUE(dropped.Create(base, "PLAIN.TXT", &err));
    ASSERT_TRUE(dropped.Write("dropped", 7, &err));
  }
  EXPECT_EQ(DirectoryEntries(dir_.path()), clean);
  // A signal mid-save.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child works through the base handle it got from the fork, already set to the named way.
  // With a name in the directory, the file goes away just if the handler removes it.
  if (child == 0) {
    RemoveTemporariesOnSignals();
    AtomicFile replacement;
    DosError err;
    if (!replacement.Create(base, "PLAIN.TXT", &err) || !replacement.Write("half", 4, &err)) {
      _exit(2);
    }
    raise(SIGTERM);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
  EXPECT_EQ(DirectoryEntries(dir_.path()), clean);
  EXPECT_EQ(dir_.Read("plain.txt"), "named");
  // A full disk.
  TmpfsMount disk(dir_.File("full"), 64 * 1024);
  // Comes last for two reasons: "full" is one more entry in dir_, so the list in clean no longer
  // fits, and a skip here ends the test when the other ways of failing have already been checked.
  if (!disk.Mounted()) {
    GTEST_SKIP() << disk.Reason();
  }
  dir_.Write("full/OLD.TXT", "old contents");
  DosDirectory full;
  watched(disk.path(), &full);
  ASSERT_TRUE(disk.Fill("filler"));
  AtomicFile replacement;
  DosError err;
  // A named temporary needs an entry but no data space, so it can be made on the full disk. It is
  // there when Write fails, and Abort has to take it away.
  ASSERT_TRUE(replacement.Create(full, "OLD.TXT", &err));
  const std::string block(8192, 'n');
  EXPECT_FALSE(replacement.Write(block.data(), block.size(), &err));
  EXPECT_EQ(err.Code, DOS_WRITE_FAILED);
  replacement.Abort();
  EXPECT_EQ(DirectoryEntries(disk.path()), (std::vector<std::string>{"OLD.TXT", "filler"}));
  EXPECT_EQ(dir_.Read("full/OLD.TXT"), "old contents");
}

// Without /proc a signal handler reaches a named temporary by its path from the process's
// current directory: a directory entered by a relative name, as -C enters the board, must give
// the path from there, not from itself.
TEST_F(DosFilesTest, WithoutProcASignalStillFindsTheTemporaryOfADirectoryEntered) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "hiding /proc needs a mount namespace: root";
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The tree of mounts is made private first, so that covering /proc does not spread back to the
  // system's own namespace. The tmpfs over /proc hides it, and the mounts end with the child, so
  // nothing has to be undone. The chdir makes "SUB" below a name relative to the test directory.
  // The exit codes 2 to 5 tell which step failed.
  if (child == 0) {
    // /proc hidden in a mount namespace of the child's own.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0 || chdir(dir_.path().c_str()) != 0) {
      _exit(2);
    }
    RemoveTemporariesOnSignals();
    NoUnnamedTemporaries named;
    DosDirectory board;
    DosError err;
    if (!EnterDirectory(DosDirectory::Entered(), "SUB", &board, &err)) {
      _exit(3);
    }
    // Without this the temporary could be an unnamed one, and there would be no path for the
    // handler to find.
    board.Watch(&named);
    AtomicFile replacement;
    if (!replacement.Create(board, "USERS.BBS", &err) || !replacement.Write("half", 4, &err)) {
      _exit(4);
    }
    // The child's current directory is still the one above Sub, so the path kept for the handler
    // must begin with "Sub/". A bare file name would be looked for one level too high and the
    // temporary would stay.
    raise(SIGTERM);
    _exit(5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
  EXPECT_EQ(DirectoryEntries(dir_.File("Sub")), (std::vector<std::string>{"Deeper", "Users.BBS"}));
  EXPECT_EQ(dir_.Read("Sub/Users.BBS"), "users");
}

}  // namespace
}  // namespace tovik::test
