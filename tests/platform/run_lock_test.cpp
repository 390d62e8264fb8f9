#include "platform/files/run_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "tests/support/fault_fs.h"
#include "tests/support/temp_dir.h"

namespace tovik::test {
namespace {

// The guarded files' names below are absolute: walked from the root, as any directory given
// would have them (HandleOf("/")).

// A test of the lock that waits for ever fails in seconds, not at ctest's timeout: the wait
// a test asks for is never longer than a few seconds.
class LockDeadline {
 public:
  static constexpr unsigned SECONDS = 20;
  LockDeadline() {
    signal(SIGALRM, [](int) {
      static const char said[] = "a lock test ran past its deadline\n";
      (void)!write(2, said, sizeof said - 1);
      _exit(1);
    });
    alarm(SECONDS);
  }
  ~LockDeadline() { alarm(0); }
  LockDeadline(const LockDeadline&) = delete;
  LockDeadline& operator=(const LockDeadline&) = delete;
};

class RunLockTest : public ::testing::Test {
 protected:
  LockDeadline deadline_;
};

// Another process that takes a lock, says so on a pipe and holds it until told to end (or is
// killed): the run lock of a guarded file, or a process's record lock on a lock file's byte.
class Holder {
 public:
  explicit Holder(const std::string& dos_name)
      : Holder([&dos_name] {
          static RunLock lock;  // the child's, held until it ends
          DosError err;
          return lock.Acquire(HandleOf("/"), dos_name, 0, &err) && lock.Held();
        }) {}

  // A process-wide record lock (F_SETLK) on byte 0 of lock_file, as another program may take.
  static Holder RecordLock(const std::string& lock_file) {
    return Holder([&lock_file] {
      const int fd = open(lock_file.c_str(), O_RDWR);
      struct flock range {};
      range.l_type = F_WRLCK;
      range.l_whence = SEEK_SET;
      range.l_start = 0;
      range.l_len = 1;
      return fd >= 0 && fcntl(fd, F_SETLK, &range) == 0;
    });
  }

  Holder(Holder&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), go_(other.go_), held_(other.held_) {}
  Holder& operator=(Holder&&) = delete;
  ~Holder() { End(0); }

  bool Held() const { return held_; }
  pid_t Pid() const { return pid_; }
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
  explicit Holder(const std::function<bool()>& take) {
    int ready[2];
    int go[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(go), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(go[1]);
      const char held = take() ? 'y' : 'n';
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

  pid_t pid_ = -1;
  int go_ = -1;
  bool held_ = false;
};

TEST_F(RunLockTest, ASecondProcessWaitsThenGivesUpWithLockViolation) {
  TempDir dir;
  const std::string guarded = dir.File("TOVIK.DAT");
  Holder other(guarded);
  ASSERT_TRUE(other.Held());

  RunLock lock;
  DosError err;
  EXPECT_FALSE(lock.Acquire(HandleOf("/"), guarded, 1, &err));
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(err.Code, DOS_LOCK_VIOLATION);
  EXPECT_EQ(FormatErrorReport(err), "*** Error 33 (lock violation) locking " + guarded);

  other.End(0);
  EXPECT_TRUE(lock.Acquire(HandleOf("/"), guarded, 1, &err));
  EXPECT_TRUE(lock.Held());
  EXPECT_EQ(lock.Problem(), "");
  // The lock leaves its empty lock file beside the guarded one, which need not exist.
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"TOVIK.LCK"});
  EXPECT_EQ(dir.Read("TOVIK.LCK"), "");
}

TEST_F(RunLockTest, TheWaitEndsWhenTheObserverSaysSo) {
  TempDir dir;
  const std::string guarded = dir.File("TOVIK.DAT");
  Holder other(guarded);
  ASSERT_TRUE(other.Held());
  RunLock lock;
  DosError err;
  unsigned asked = 0;
  EXPECT_FALSE(lock.Acquire(HandleOf("/"), guarded, 30, &err, [&](unsigned waited) {
    EXPECT_EQ(waited, 0u);
    return ++asked < 3;
  }));
  EXPECT_EQ(asked, 3u);
  EXPECT_EQ(err.Code, DOS_LOCK_VIOLATION);
  EXPECT_FALSE(lock.Held());
}

// Another process's lock on the same byte by the older process-wide record locks, which is
// what Wine's server and some network clients take for LockFileEx: the two kinds meet.
TEST_F(RunLockTest, MeetsAProcessWideRecordLockOnTheSameByte) {
  TempDir dir;
  const std::string guarded = dir.File("TOVIK.DAT");
  RunLock first;
  DosError err;
  ASSERT_TRUE(first.Acquire(HandleOf("/"), guarded, 0, &err));
  first.Release();  // the lock file is there now
  Holder other = Holder::RecordLock(dir.File("TOVIK.LCK"));
  ASSERT_TRUE(other.Held());
  RunLock lock;
  EXPECT_FALSE(lock.Acquire(HandleOf("/"), guarded, 0, &err));
  EXPECT_EQ(err.Code, DOS_LOCK_VIOLATION);
  other.End(0);
  EXPECT_TRUE(lock.Acquire(HandleOf("/"), guarded, 0, &err));
  EXPECT_TRUE(lock.Held());
}

// Every name that reaches the real file meets one lock: the lock file lies where the links
// end, named as the guarded file's DOS name gives it, found in any letter case.
TEST_F(RunLockTest, EveryNameOfTheRealFileMeetsOneLock) {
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
    EXPECT_FALSE(lock.Acquire(HandleOf("/"), dir.File(c.Waiter), 0, &err));
    EXPECT_TRUE(std::filesystem::equivalent(lock.LockFile(), dir.File("shared/tovik.lck")));
  }
  EXPECT_EQ(DirectoryEntries(dir.File("shared")),
            (std::vector<std::string>{"tovik.dat", "tovik.lck"}));
  EXPECT_EQ(DirectoryEntries(dir.File("node1")), std::vector<std::string>{"TOVIK.DAT"});
}

// A new lock file takes TOVIK.DAT's group and bits, so every node's user may open it; one
// that is there is used as it is, never replaced.
TEST_F(RunLockTest, TheLockFileTakesTheGroupAndBitsOfTheGuardedFileAndStays) {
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
  ASSERT_TRUE(lock.Acquire(HandleOf("/"), guarded, 0, &err));
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(dir.File("TOVIK.LCK").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  lock.Release();

  dir.Write("TOVIK.LCK", "kept");
  ASSERT_EQ(stat(dir.File("TOVIK.LCK").c_str(), &st), 0);
  ASSERT_TRUE(lock.Acquire(HandleOf("/"), guarded, 0, &err));
  struct stat again;
  ASSERT_EQ(stat(dir.File("TOVIK.LCK").c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, st.st_ino);
  EXPECT_EQ(dir.Read("TOVIK.LCK"), "kept");
}

// The lock fails closed: a lock file that cannot carry the lock is the run's error, and the
// run changes nothing, the lock file included.
TEST_F(RunLockTest, ALockFileThatIsNoFileToLockIsAnError) {
  TempDir dir;
  dir.Write("target", "someone's");
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    int code;
  };
  const Case cases[] = {
      {"a directory", [](const std::string& at) { mkdir(at.c_str(), 0755); }, DOS_ACCESS_DENIED},
      {"a link to a file",
       [&](const std::string& at) {
         ASSERT_EQ(symlink(dir.File("target").c_str(), at.c_str()), 0);
       },
       DOS_ACCESS_DENIED},
      {"a link to nothing",
       [&](const std::string& at) { ASSERT_EQ(symlink(dir.File("none").c_str(), at.c_str()), 0); },
       DOS_ACCESS_DENIED},
      {"a FIFO", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0666), 0); },
       DOS_GENERAL_FAILURE},
      {"a socket",
       [](const std::string& at) {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(at.size(), sizeof address.sun_path);
         std::memcpy(address.sun_path, at.c_str(), at.size() + 1);
         ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         close(fd);
       },
       DOS_GENERAL_FAILURE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string lock_file = dir.File("TOVIK.LCK");
    c.make(lock_file);
    struct stat before;
    ASSERT_EQ(lstat(lock_file.c_str(), &before), 0);
    RunLock lock;
    DosError err;
    EXPECT_FALSE(lock.Acquire(HandleOf("/"), dir.File("TOVIK.DAT"), 0, &err));
    EXPECT_FALSE(lock.Held());
    EXPECT_EQ(err.Code, c.code);
    EXPECT_EQ(err.File, lock_file);
    EXPECT_EQ(err.Operation, "open");
    struct stat after;
    ASSERT_EQ(lstat(lock_file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(dir.Read("target"), "someone's");
    EXPECT_FALSE(dir.Exists("TOVIK.DAT"));
    std::filesystem::remove(lock_file);
  }
}

TEST_F(RunLockTest, ALockFileThatCannotBeMadeIsAnError) {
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
  EXPECT_FALSE(lock.Acquire(HandleOf("/"), guarded, 0, &err));
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(FormatErrorReport(err),
            "*** Error 5 (access denied) creating " + disk.path() + "/TOVIK.LCK");
}

// Who may hold the lock: those who may write the board. A new lock file takes read bits only
// where TOVIK.DAT has write bits, and one of ours that shows more is narrowed.
TEST_F(RunLockTest, OnlyThoseWhoMayWriteTheBoardMayReadItsLockFile) {
  struct Case {
    const char* name;
    int guarded_mode;  // -1: no TOVIK.DAT yet
    mode_t mask;
    int lock_mode;  // -1: no lock file yet
    mode_t after;
  };
  const Case cases[] = {
      {"a board its group writes", 0664, 022, -1, 0660},
      {"a board only its owner writes", 0644, 022, -1, 0600},
      {"a board everyone writes", 0666, 022, -1, 0666},
      {"a group that may only read", 0640, 022, -1, 0600},
      {"a new board, the umask's", -1, 002, -1, 0660},
      {"a new board, a strict umask", -1, 022, -1, 0600},
      {"an old lock file read by everyone", 0664, 022, 0666, 0660},
      {"an old lock file its group reads but may not write", 0664, 022, 0644, 0600},
      {"a lock file that is narrow already", 0666, 022, 0600, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.guarded_mode >= 0) {
      dir.Write("TOVIK.DAT", "");
      ASSERT_EQ(chmod(dir.File("TOVIK.DAT").c_str(), static_cast<mode_t>(c.guarded_mode)), 0);
    }
    if (c.lock_mode >= 0) {
      dir.Write("TOVIK.LCK", "");
      ASSERT_EQ(chmod(dir.File("TOVIK.LCK").c_str(), static_cast<mode_t>(c.lock_mode)), 0);
    }
    const mode_t old_mask = umask(c.mask);
    RunLock lock;
    DosError err;
    const bool taken = lock.Acquire(HandleOf("/"), dir.File("TOVIK.DAT"), 0, &err);
    umask(old_mask);
    ASSERT_TRUE(taken) << err.Code;
    EXPECT_TRUE(lock.Held());
    EXPECT_EQ(FileMode(dir.File("TOVIK.LCK")), static_cast<int>(c.after));
  }
}

// Where the system tells who holds the lock (a process's record lock; an open file
// description's lock is no process's), a wait that runs out says who.
TEST_F(RunLockTest, AWaitThatRunsOutTellsWhoHeldTheLockWhereTheSystemSays) {
  TempDir dir;
  const std::string guarded = dir.File("TOVIK.DAT");
  {
    Holder other(guarded);
    ASSERT_TRUE(other.Held());
    RunLock lock;
    DosError err;
    EXPECT_FALSE(lock.Acquire(HandleOf("/"), guarded, 0, &err));
    EXPECT_EQ(lock.Holder(), 0);
  }
  Holder other = Holder::RecordLock(dir.File("TOVIK.LCK"));
  ASSERT_TRUE(other.Held());
  RunLock lock;
  DosError err;
  EXPECT_FALSE(lock.Acquire(HandleOf("/"), guarded, 0, &err));
  EXPECT_EQ(err.Code, DOS_LOCK_VIOLATION);
  EXPECT_EQ(lock.Holder(), static_cast<long>(other.Pid()));
}

TEST_F(RunLockTest, AKilledHolderLeavesNoStaleLock) {
  TempDir dir;
  const std::string guarded = dir.File("TOVIK.DAT");
  Holder other(guarded);
  ASSERT_TRUE(other.Held());
  other.End(SIGKILL);

  RunLock lock;
  DosError err;
  EXPECT_TRUE(lock.Acquire(HandleOf("/"), guarded, 0, &err));
  EXPECT_TRUE(lock.Held());
}

TEST_F(RunLockTest, ReleasedWhenReleasedOrDestroyed) {
  TempDir dir;
  const std::string guarded = dir.File("TOVIK.DAT");
  DosError err;
  {
    RunLock lock;
    ASSERT_TRUE(lock.Acquire(HandleOf("/"), guarded, 0, &err));
    lock.Release();
    EXPECT_FALSE(lock.Held());
    Holder after_release(guarded);
    EXPECT_TRUE(after_release.Held());
  }
  {
    RunLock lock;
    ASSERT_TRUE(lock.Acquire(HandleOf("/"), guarded, 0, &err));
  }
  Holder after_destruction(guarded);
  EXPECT_TRUE(after_destruction.Held());
}

}  // namespace
}  // namespace tovik::test
