#include "platform/files/run_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/fault_fs.h"
#include "tests/support/temp_dir.h"

namespace tovik::test {
namespace {

// Another process that takes the lock, says so on a pipe and holds it until told to end (or
// is killed).
class Holder {
 public:
  explicit Holder(const std::string& dos_name) {
    int ready[2];
    int go[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(go), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(go[1]);
      RunLock lock;
      DosError err;
      const char held = lock.Acquire(dos_name, 0, &err) && lock.Held() ? 'y' : 'n';
      (void)!write(ready[1], &held, 1);
      char c;
      (void)!read(go[0], &c, 1);  // until the test writes or closes its end
      _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    char held = 0;
    EXPECT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    held_ = held == 'y';
  }
  ~Holder() { End(0); }

  bool Held() const { return held_; }
  void End(int sig) {
    if (pid_ <= 0) {
      return;
    }
    if (sig != 0) {
      kill(pid_, sig);
    }
    close(go_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool held_ = false;
};

TEST(RunLock, ASecondProcessWaitsThenGivesUpWithLockViolation) {
  TempDir dir;
  const std::string guarded = dir.File("TOVIK.DAT");
  Holder other(guarded);
  ASSERT_TRUE(other.Held());

  RunLock lock;
  DosError err;
  EXPECT_FALSE(lock.Acquire(guarded, 1, &err));
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(err.Code, DOS_LOCK_VIOLATION);
  EXPECT_EQ(FormatErrorReport(err), "*** Error 33 (lock violation) locking " + guarded);

  other.End(0);
  EXPECT_TRUE(lock.Acquire(guarded, 1, &err));
  EXPECT_TRUE(lock.Held());
  EXPECT_EQ(lock.Problem(), "");
  // The lock leaves its empty lock file beside the guarded one, which need not exist.
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"TOVIK.LCK"});
  EXPECT_EQ(dir.Read("TOVIK.LCK"), "");
}

TEST(RunLock, TheWaitEndsWhenTheObserverSaysSo) {
  TempDir dir;
  const std::string guarded = dir.File("TOVIK.DAT");
  Holder other(guarded);
  ASSERT_TRUE(other.Held());
  RunLock lock;
  DosError err;
  unsigned asked = 0;
  EXPECT_FALSE(lock.Acquire(guarded, 30, &err, [&](unsigned waited) {
    EXPECT_EQ(waited, 0u);
    return ++asked < 3;
  }));
  EXPECT_EQ(asked, 3u);
  EXPECT_EQ(err.Code, DOS_LOCK_VIOLATION);
  EXPECT_FALSE(lock.Held());
}

// Another process's lock on the same byte by the older process-wide record locks, which is
// what Wine's server and some network clients take for LockFileEx: the two kinds meet.
TEST(RunLock, MeetsAProcessWideRecordLockOnTheSameByte) {
  TempDir dir;
  const std::string guarded = dir.File("TOVIK.DAT");
  RunLock first;
  DosError err;
  ASSERT_TRUE(first.Acquire(guarded, 0, &err));
  first.Release();  // the lock file is there now
  int ready[2];
  int go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(go[1]);
    const int fd = open(dir.File("TOVIK.LCK").c_str(), O_RDWR);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    const char held = fd >= 0 && fcntl(fd, F_SETLK, &range) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &held, 1);
    char c;
    (void)!read(go[0], &c, 1);
    _exit(0);
  }
  close(ready[1]);
  close(go[0]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  ASSERT_EQ(held, 'y');
  RunLock lock;
  EXPECT_FALSE(lock.Acquire(guarded, 0, &err));
  EXPECT_EQ(err.Code, DOS_LOCK_VIOLATION);
  close(go[1]);
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(lock.Acquire(guarded, 0, &err));
  EXPECT_TRUE(lock.Held());
}

// Every name that reaches the real file meets one lock: the lock file lies where the links
// end, named as the guarded file's DOS name gives it, found in any letter case.
TEST(RunLock, EveryNameOfTheRealFileMeetsOneLock) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("shared"));
  std::filesystem::create_directories(dir.File("node1"));
  std::filesystem::create_directories(dir.File("node2"));
  dir.Write("shared/tovik.dat", "");
  std::filesystem::create_symlink("../shared/tovik.dat", dir.File("node1/TOVIK.DAT"));
  std::filesystem::create_symlink(dir.File("shared/tovik.dat"), dir.File("node2/TOVIK.DAT"));
  std::filesystem::create_symlink("node2/TOVIK.DAT", dir.File("TOVIK.DAT"));
  dir.Write("shared/tovik.lck", "");
  const struct {
    const char* Holder;
    const char* Waiter;
  } cases[] = {
      {"node1/TOVIK.DAT", "node2/TOVIK.DAT"},
      {"node2\\tovik.dat", "TOVIK.DAT"},
      {"shared/TOVIK.DAT", "node1/TOVIK.DAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Holder);
    Holder other(dir.File(c.Holder));
    ASSERT_TRUE(other.Held());
    RunLock lock;
    DosError err;
    EXPECT_FALSE(lock.Acquire(dir.File(c.Waiter), 0, &err));
    EXPECT_TRUE(std::filesystem::equivalent(lock.LockFile(), dir.File("shared/tovik.lck")));
  }
  EXPECT_EQ(DirectoryEntries(dir.File("shared")),
            (std::vector<std::string>{"tovik.dat", "tovik.lck"}));
  EXPECT_EQ(DirectoryEntries(dir.File("node1")), std::vector<std::string>{"TOVIK.DAT"});
}

// A new lock file takes TOVIK.DAT's group and bits, so every node's user may open it; one
// that is there is used as it is, never replaced.
TEST(RunLock, TheLockFileTakesTheGroupAndBitsOfTheGuardedFileAndStays) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "giving a file another group needs root";
  }
  TempDir dir;
  const std::string guarded = dir.File("TOVIK.DAT");
  dir.Write("TOVIK.DAT", "");
  ASSERT_EQ(chown(guarded.c_str(), 4321, 4322), 0);
  ASSERT_EQ(chmod(guarded.c_str(), 0660), 0);
  const mode_t mask = umask(077);  // a strict umask must not decide the lock file's bits
  RunLock lock;
  DosError err;
  ASSERT_TRUE(lock.Acquire(guarded, 0, &err));
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(dir.File("TOVIK.LCK").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  lock.Release();

  dir.Write("TOVIK.LCK", "kept");
  ASSERT_EQ(stat(dir.File("TOVIK.LCK").c_str(), &st), 0);
  ASSERT_TRUE(lock.Acquire(guarded, 0, &err));
  struct stat again;
  ASSERT_EQ(stat(dir.File("TOVIK.LCK").c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, st.st_ino);
  EXPECT_EQ(dir.Read("TOVIK.LCK"), "kept");
}

// Where no lock can be had the run goes on, and the lock says why.
TEST(RunLock, WithoutALockFileTheLockSaysWhy) {
  TempDir dir;
  TmpfsMount disk(dir.File("disk"), 64 * 1024);
  if (!disk.Mounted()) {
    GTEST_SKIP() << disk.Reason();
  }
  const std::string guarded = disk.path() + "/TOVIK.DAT";
  dir.Write("disk/TOVIK.DAT", "");
  ASSERT_TRUE(disk.RemountReadOnly());
  RunLock lock;
  DosError err;
  EXPECT_TRUE(lock.Acquire(guarded, 0, &err));
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(lock.Problem(), "error 5 (access denied) creating " + disk.path() + "/TOVIK.LCK");

  std::filesystem::create_directory(dir.File("TOVIK.LCK"));
  EXPECT_TRUE(lock.Acquire(dir.File("TOVIK.DAT"), 0, &err));
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(lock.Problem(), "error 5 (access denied) opening " + dir.File("TOVIK.LCK"));
}

TEST(RunLock, AKilledHolderLeavesNoStaleLock) {
  TempDir dir;
  const std::string guarded = dir.File("TOVIK.DAT");
  Holder other(guarded);
  ASSERT_TRUE(other.Held());
  other.End(SIGKILL);

  RunLock lock;
  DosError err;
  EXPECT_TRUE(lock.Acquire(guarded, 0, &err));
  EXPECT_TRUE(lock.Held());
}

TEST(RunLock, ReleasedWhenReleasedOrDestroyed) {
  TempDir dir;
  const std::string guarded = dir.File("TOVIK.DAT");
  DosError err;
  {
    RunLock lock;
    ASSERT_TRUE(lock.Acquire(guarded, 0, &err));
    lock.Release();
    EXPECT_FALSE(lock.Held());
    Holder after_release(guarded);
    EXPECT_TRUE(after_release.Held());
  }
  {
    RunLock lock;
    ASSERT_TRUE(lock.Acquire(guarded, 0, &err));
  }
  Holder after_destruction(guarded);
  EXPECT_TRUE(after_destruction.Held());
}

}  // namespace
}  // namespace tovik::test
