#include "platform/files/run_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
  // The lock leaves nothing in the directory, and its file need not exist.
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{});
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
