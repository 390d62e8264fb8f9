#include "platform/dos_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/fault_fs.h"
#include "tests/support/temp_dir.h"

namespace tovik::test {
namespace {

std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

class DosFilesTest : public ::testing::Test {
 protected:
  DosFilesTest() {
    std::filesystem::create_directories(dir_.File("Sub/Deeper"));
    dir_.Write("Sub/Users.BBS", "users");
    dir_.Write("Sub/Deeper/file.txt", "deep");
    dir_.Write("plain.txt", "plain");
    dir_.Write("a.txt", "lower");
    dir_.Write("A.TXT", "upper");
  }

  std::string Read(const std::string& dos_name) {
    DosFile file;
    DosError err;
    if (!file.OpenRead(dos_name, &err)) {
      return "<error " + std::to_string(err.Code) + ">";
    }
    std::string bytes(64, '\0');
    std::size_t got = 0;
    if (!file.Read(bytes.data(), bytes.size(), &got, &err)) {
      return "<read error>";
    }
    bytes.resize(got);
    return bytes;
  }

  TempDir dir_;
};

TEST_F(DosFilesTest, HostPathFindsEachComponentIgnoringCaseExactMatchFirst) {
  const std::string root = dir_.path();
  struct Case {
    const char* name;
    std::string dos;
    std::string host;
  };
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
      {"trailing separator", root + "\\SUB\\", root + "/Sub"},
      {"dot components", root + "\\SUB\\.\\..\\PLAIN.TXT", root + "/Sub/./../plain.txt"},
      {"drive alone", "C:", "/"},
      {"drive and root", "C:\\", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HostPath(c.dos), c.host);
  }
}

TEST_F(DosFilesTest, RelativeNamesResolveInTheCurrentDirectory) {
  ScopedChdir here(dir_.path());
  EXPECT_EQ(HostPath("SUB\\USERS.BBS"), "Sub/Users.BBS");
  EXPECT_EQ(HostPath("PLAIN.TXT"), "plain.txt");
  EXPECT_EQ(HostPath("NEW.TXT"), "NEW.TXT");
  EXPECT_EQ(Read("sub\\users.bbs"), "users");
  EXPECT_TRUE(FileExists("SUB\\DEEPER\\FILE.TXT"));
  EXPECT_FALSE(FileExists("SUB\\DEEPER"));  // a directory is not a file
  EXPECT_FALSE(FileExists("MISSING.TXT"));
}

TEST_F(DosFilesTest, OpenFailuresGiveDosNumbers) {
  ScopedChdir here(dir_.path());
  struct Case {
    const char* name;
    const char* dos;
    int code;
  };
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
    EXPECT_FALSE(file.OpenRead(c.dos, &err));
    EXPECT_EQ(err.Code, c.code);
    EXPECT_EQ(err.File, c.dos);
    EXPECT_FALSE(file.IsOpen());

    DosError append_err;
    EXPECT_FALSE(file.OpenAppend(c.dos, &append_err));
    EXPECT_EQ(append_err.Code, c.code);
  }
  DosError err;
  DosFile created;
  EXPECT_FALSE(created.CreateInPlace("NODIR\\NEW.TXT", &err));
  EXPECT_EQ(err.Code, DOS_PATH_NOT_FOUND);
  AtomicFile replacement;
  EXPECT_FALSE(replacement.Create("NODIR\\NEW.TXT", &err));
  EXPECT_EQ(err.Code, DOS_PATH_NOT_FOUND);
  EXPECT_FALSE(replacement.Create("SUB", &err));
  EXPECT_EQ(err.Code, DOS_ACCESS_DENIED);
}

TEST_F(DosFilesTest, ReadingAndWritingAnOpenFile) {
  ScopedChdir here(dir_.path());
  DosFile file;
  DosError err;
  ASSERT_TRUE(file.OpenRead("PLAIN.TXT", &err));
  uint64_t size = 0;
  ASSERT_TRUE(file.Size(&size, &err));
  EXPECT_EQ(size, 5u);
  char bytes[8] = {};
  ASSERT_TRUE(file.ReadExact(bytes, 3, &err));
  EXPECT_EQ(std::string(bytes, 3), "pla");
  // Past the end: the DOS number, naming the file.
  EXPECT_FALSE(file.ReadExact(bytes, 3, &err));
  EXPECT_EQ(err.Code, DOS_READ_PAST_END);
  EXPECT_EQ(err.File, "PLAIN.TXT");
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
  EXPECT_FALSE(file.Close(&err));
  EXPECT_EQ(err.Code, DOS_INVALID_HANDLE);

  ASSERT_TRUE(file.OpenAppend("plain.TXT", &err));
  ASSERT_TRUE(file.Write("+more", 5, &err));
  ASSERT_TRUE(file.Truncate(7, &err));
  ASSERT_TRUE(file.Close(&err));
  EXPECT_EQ(dir_.Read("plain.txt"), "plain+m");
}

TEST_F(DosFilesTest, ACreatedFileTakesTheSpellingOfAnExistingEntry) {
  ScopedChdir here(dir_.path());
  DosError err;
  DosFile in_place;
  ASSERT_TRUE(in_place.CreateInPlace("SUB\\USERS.BBS", &err));
  ASSERT_TRUE(in_place.Write("new", 3, &err));
  ASSERT_TRUE(in_place.Close(&err));
  EXPECT_EQ(dir_.Read("Sub/Users.BBS"), "new");

  AtomicFile replacement;
  ASSERT_TRUE(replacement.Create("sub\\deeper\\FILE.TXT", &err));
  ASSERT_TRUE(replacement.Write("atomic", 6, &err));
  ASSERT_TRUE(replacement.Commit(false, &err));
  EXPECT_EQ(dir_.Read("Sub/Deeper/file.txt"), "atomic");
  EXPECT_EQ(DirectoryEntries(dir_.File("Sub/Deeper")), std::vector<std::string>{"file.txt"});

  // A new name is kept as given, in the directory's existing spelling.
  ASSERT_TRUE(in_place.CreateInPlace("SUB\\NEW.TXT", &err));
  ASSERT_TRUE(in_place.Close(&err));
  EXPECT_TRUE(dir_.Exists("Sub/NEW.TXT"));
}

TEST_F(DosFilesTest, AtomicFileReplacesOnlyAtCommit) {
  ScopedChdir here(dir_.path());
  DosError err;
  {
    AtomicFile replacement;
    ASSERT_TRUE(replacement.Create("PLAIN.TXT", &err));
    ASSERT_TRUE(replacement.Write("replaced", 8, &err));
    EXPECT_EQ(dir_.Read("plain.txt"), "plain");           // the old file until Commit
    EXPECT_EQ(DirectoryEntries(dir_.path()).size(), 5u);  // the temporary is beside it
  }
  // Destroyed uncommitted: the old file as it was, no temporary.
  EXPECT_EQ(dir_.Read("plain.txt"), "plain");
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::vector<std::string>{"A.TXT", "Sub", "a.txt", "plain.txt"}));

  AtomicFile aborted;
  ASSERT_TRUE(aborted.Create("PLAIN.TXT", &err));
  aborted.Abort();
  EXPECT_FALSE(aborted.IsOpen());
  EXPECT_EQ(DirectoryEntries(dir_.path()).size(), 4u);

  AtomicFile committed;
  ASSERT_TRUE(committed.Create("PLAIN.TXT", &err));
  ASSERT_TRUE(committed.Write("replaced", 8, &err));
  ASSERT_TRUE(committed.Commit(true, &err));
  EXPECT_FALSE(committed.IsOpen());
  EXPECT_EQ(dir_.Read("plain.txt"), "replaced");
  EXPECT_EQ(DirectoryEntries(dir_.path()).size(), 4u);
  EXPECT_FALSE(committed.Commit(true, &err));  // nothing left to commit
  EXPECT_EQ(err.Code, DOS_INVALID_HANDLE);
}

TEST_F(DosFilesTest, CommitNewNeverReplacesAFileThatAppeared) {
  ScopedChdir here(dir_.path());
  DosError err;
  bool existed = true;
  AtomicFile fresh;
  ASSERT_TRUE(fresh.Create("NEW.DAT", &err));
  ASSERT_TRUE(fresh.Write("defaults", 8, &err));
  ASSERT_TRUE(fresh.CommitNew(true, &existed, &err));
  EXPECT_FALSE(existed);
  EXPECT_EQ(dir_.Read("NEW.DAT"), "defaults");

  // Another program makes the file between our create and our commit: its file stays.
  AtomicFile late;
  ASSERT_TRUE(late.Create("LATE.DAT", &err));
  ASSERT_TRUE(late.Write("defaults", 8, &err));
  dir_.Write("LATE.DAT", "history");
  ASSERT_TRUE(late.CommitNew(true, &existed, &err));
  EXPECT_TRUE(existed);
  EXPECT_FALSE(late.IsOpen());
  EXPECT_EQ(dir_.Read("LATE.DAT"), "history");
  EXPECT_EQ(DirectoryEntries(dir_.path()), (std::vector<std::string>{"A.TXT", "LATE.DAT", "NEW.DAT",
                                                                     "Sub", "a.txt", "plain.txt"}));
}

TEST_F(DosFilesTest, ASignalMidSaveLeavesTheOldFileAndNoTemporary) {
  ScopedChdir here(dir_.path());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RemoveTemporariesOnSignals();
    DosError err;
    AtomicFile replacement;
    if (!replacement.Create("PLAIN.TXT", &err) || !replacement.Write("half", 4, &err)) {
      _exit(2);
    }
    raise(SIGTERM);  // ends here, with no destructor run
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(dir_.Read("plain.txt"), "plain");
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::vector<std::string>{"A.TXT", "Sub", "a.txt", "plain.txt"}));
}

TEST_F(DosFilesTest, AtomicFileKeepsPermissionsOrUsesTheUmask) {
  ScopedChdir here(dir_.path());
  ASSERT_EQ(chmod("plain.txt", 0640), 0);
  DosError err;
  AtomicFile replacement;
  ASSERT_TRUE(replacement.Create("PLAIN.TXT", &err));
  ASSERT_TRUE(replacement.Commit(false, &err));
  EXPECT_EQ(FileMode("plain.txt"), 0640);

  const mode_t old_mask = umask(027);
  AtomicFile fresh;
  const bool created = fresh.Create("FRESH.TXT", &err) && fresh.Commit(false, &err);
  umask(old_mask);
  ASSERT_TRUE(created);
  EXPECT_EQ(FileMode("FRESH.TXT"), 0640);  // 0666 under umask 027
}

TEST_F(DosFilesTest, AtomicFileWritesThroughASymbolicLink) {
  ScopedChdir here(dir_.path());
  ASSERT_EQ(symlink("Sub/Users.BBS", "link.bbs"), 0);
  DosError err;
  AtomicFile replacement;
  ASSERT_TRUE(replacement.Create("LINK.BBS", &err));
  ASSERT_TRUE(replacement.Write("via link", 8, &err));
  ASSERT_TRUE(replacement.Commit(false, &err));
  EXPECT_EQ(dir_.Read("Sub/Users.BBS"), "via link");
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("link.bbs")));
}

TEST(AtomicFileDevice, ADeviceIsWrittenToNotReplaced) {
  struct stat st;
  if (stat("/dev/null", &st) != 0 || stat("/dev/full", &st) != 0) {
    GTEST_SKIP() << "needs /dev/null and /dev/full";
  }
  DosError err;
  AtomicFile null_device;
  ASSERT_TRUE(null_device.Create("C:\\DEV\\NULL", &err));
  ASSERT_TRUE(null_device.Write("gone", 4, &err));
  ASSERT_TRUE(null_device.Commit(true, &err));
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  AtomicFile full_device;
  ASSERT_TRUE(full_device.Create("/dev/full", &err));
  EXPECT_FALSE(full_device.Write("x", 1, &err));
  EXPECT_EQ(err.Code, DOS_WRITE_FAILED);
}

TEST_F(DosFilesTest, SameFileComparesTheFileNotTheSpelling) {
  ScopedChdir here(dir_.path());
  ASSERT_EQ(link("plain.txt", "hard.txt"), 0);
  EXPECT_TRUE(SameFile("PLAIN.TXT", "plain.txt"));
  EXPECT_TRUE(SameFile("PLAIN.TXT", dir_.path() + "\\SUB\\..\\PLAIN.TXT"));
  EXPECT_TRUE(SameFile("HARD.TXT", "PLAIN.TXT"));
  EXPECT_FALSE(SameFile("a.txt", "A.TXT"));
  EXPECT_FALSE(SameFile("MISSING.TXT", "MISSING.TXT"));
}

TEST_F(DosFilesTest, EveryWriteCallIsCounted) {
  ScopedChdir here(dir_.path());
  DosError err;
  DosFile file;
  ASSERT_TRUE(file.CreateInPlace("COUNT.TXT", &err));
  const uint64_t before = WriteCallCount();
  ASSERT_TRUE(file.Write("abc", 3, &err));
  ASSERT_TRUE(file.Write("def", 3, &err));
  AtomicFile replacement;
  ASSERT_TRUE(replacement.Create("COUNT2.TXT", &err));
  ASSERT_TRUE(replacement.Write("ghi", 3, &err));
  EXPECT_EQ(WriteCallCount() - before, 3u);
}

TEST_F(DosFilesTest, AReadOnlyFileIsAccessDenied) {
  const std::string mount_dir = dir_.File("ro");
  TmpfsMount disk(mount_dir, 64 * 1024);
  std::string name;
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
  EXPECT_FALSE(file.OpenAppend(name, &err));
  EXPECT_EQ(err.Code, DOS_ACCESS_DENIED);
  EXPECT_FALSE(file.CreateInPlace(name, &err));
  EXPECT_EQ(err.Code, DOS_ACCESS_DENIED);
  AtomicFile replacement;
  EXPECT_FALSE(replacement.Create(name, &err));
  EXPECT_EQ(err.Code, DOS_ACCESS_DENIED);
  EXPECT_EQ(Read(name), "locked");
}

TEST_F(DosFilesTest, AFullDiskIsWriteNotCompleted) {
  TmpfsMount disk(dir_.File("full"), 64 * 1024);
  if (!disk.Mounted()) {
    GTEST_SKIP() << disk.Reason();
  }
  dir_.Write("full/OLD.TXT", "old contents");
  ASSERT_TRUE(disk.Fill("filler"));
  const std::string name = disk.path() + "\\OLD.TXT";

  DosError err;
  AtomicFile replacement;
  ASSERT_TRUE(replacement.Create(name, &err));
  std::string block(8192, 'n');
  EXPECT_FALSE(replacement.Write(block.data(), block.size(), &err));
  EXPECT_EQ(err.Code, DOS_WRITE_FAILED);
  EXPECT_EQ(err.File, name);
  replacement.Abort();
  EXPECT_EQ(dir_.Read("full/OLD.TXT"), "old contents");
  EXPECT_EQ(DirectoryEntries(disk.path()), (std::vector<std::string>{"OLD.TXT", "filler"}));

  DosFile appended;
  ASSERT_TRUE(appended.OpenAppend(name, &err));
  EXPECT_FALSE(appended.Write(block.data(), block.size(), &err));
  EXPECT_EQ(err.Code, DOS_WRITE_FAILED);
}

}  // namespace
}  // namespace tovik::test
