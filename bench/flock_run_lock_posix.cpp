// The run lock that TOVIK.LCK's record lock replaced, kept for bench/run_lock_budget.sh alone:
// flock on the guarded file's directory, behind today's interface, so that the two programs
// the budget compares differ in the lock and nothing else. Not built by the project.
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/dos_files.h"
#include "platform/files/posix_files.h"
#include "platform/files/run_lock.h"

namespace tovik {

namespace {

constexpr long NAP_NANOSECONDS = 20 * 1000 * 1000;
constexpr unsigned NAPS_PER_SECOND = 50;

void Nap() {
  timespec nap{0, NAP_NANOSECONDS};
  while (nanosleep(&nap, &nap) != 0 && errno == EINTR) {
  }
}

}  // namespace

RunLock::~RunLock() { Release(); }

bool RunLock::Acquire(const DosDirectory& base, const std::string& dos_name, unsigned wait_seconds,
                      DosError* err, const LockWaitObserver& /*keep_waiting*/) {
  Release();
  const std::string dir = files::DirectoryOfHost(HostPath(base, dos_name));
  const int fd =
      openat(DosDirectoryAccess::Fd(base), dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return true;
  }
  const unsigned long naps = static_cast<unsigned long>(wait_seconds) * NAPS_PER_SECOND;
  for (unsigned long nap = 0;; ++nap) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      handle_ = fd;
      held_ = true;
      return true;
    }
    if (errno != EWOULDBLOCK || nap >= naps) {
      close(fd);
      return errno != EWOULDBLOCK ? true : FailWithCode(err, dos_name, "lock", DOS_LOCK_VIOLATION);
    }
    Nap();
  }
}

void RunLock::Release() {
  if (handle_ >= 0) {
    close(static_cast<int>(handle_));
  }
  handle_ = -1;
  held_ = false;
}

}  // namespace tovik
