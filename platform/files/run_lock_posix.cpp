#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/access_rules.h"
#include "platform/files/dos_files.h"
#include "platform/files/posix_files.h"
#include "platform/files/run_lock.h"

namespace tovik {

namespace {

// The wait ends after its seconds by the monotonic clock or after as many naps, whichever
// comes first: naps alone stretch on a busy machine, and a clock that stands still (faketime)
// alone would make the wait endless.
constexpr long NAP_NANOSECONDS = 20 * 1000 * 1000;
constexpr unsigned NAPS_PER_SECOND = 50;

double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void Nap() {
  timespec nap{0, NAP_NANOSECONDS};
  while (nanosleep(&nap, &nap) != 0 && errno == EINTR) {
  }
}

// Opens the lock file for writing, making it when it is missing. A new one takes the guarded
// file's owner, group and bits where that file exists, so that every node may open it.
int OpenLockFile(const std::string& lock_file, const struct stat* model, int* host_errno,
                 bool* creating) {
  for (;;) {
    *creating = false;
    int fd = open(lock_file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) {
      *host_errno = errno;
      return fd;
    }
    *creating = true;
    const mode_t mode = model != nullptr ? model->st_mode & 0666 : 0666;
    fd = open(lock_file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) {
      continue;  // another program made it a moment ago
    }
    if (fd >= 0 && model != nullptr) {
      files::KeepOwnerAndMode(fd, *model);  // the bits, as far as the user may set them
    }
    *host_errno = errno;
    return fd;
  }
}

// One attempt on the lock's byte: 0 taken, EAGAIN held by another, else the host's refusal.
// Open file description locks belong to this open alone; where the kernel has none, the
// process's record locks do as well, since the program opens the lock file once.
int TryLock(int fd) {
  static bool ofd_locks = true;
  for (;;) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    if (fcntl(fd, ofd_locks ? F_OFD_SETLK : F_SETLK, &range) == 0) {
      return 0;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN || errno == EACCES) {
      return EAGAIN;
    }
    if (errno == EINVAL && ofd_locks) {
      ofd_locks = false;
      continue;
    }
    return errno;
  }
}

}  // namespace

RunLock::~RunLock() { Release(); }

bool RunLock::Acquire(const std::string& dos_name, unsigned wait_seconds, DosError* err,
                      const LockWaitObserver& keep_waiting) {
  Release();
  problem_.clear();
  std::string guarded = HostPath(dos_name);
  int link_code = 0;
  struct stat reached {};
  bool exists = false;
  if (!files::FollowWrittenLinks(&guarded, &reached, &exists, &link_code)) {
    DosError refused;
    FailWithCode(&refused, dos_name, "open", link_code);
    lock_file_.clear();
    problem_ = DescribeError(refused);
    return true;
  }
  // A name without a directory keeps the lock file's without one too, in reports as well.
  const std::string dir =
      guarded.find('/') == std::string::npos ? "" : files::DirectoryOfHost(guarded);
  lock_file_ = files::EntryOfHost(dir, LockFileNameFor(DosBaseName(dos_name)));
  int host_errno = 0;
  bool creating = false;
  const struct stat* model = exists && S_ISREG(reached.st_mode) ? &reached : nullptr;
  const int fd = OpenLockFile(lock_file_, model, &host_errno, &creating);
  if (fd < 0) {
    DosError failed;
    errno = host_errno;
    FailWithErrno(&failed, lock_file_, creating ? "create" : "open");
    problem_ = DescribeError(failed);
    return true;
  }
  const unsigned long naps = static_cast<unsigned long>(wait_seconds) * NAPS_PER_SECOND;
  const double start = MonotonicSeconds();
  for (unsigned long nap = 0;; ++nap) {
    const int got = TryLock(fd);
    if (got == 0) {
      handle_ = fd;
      held_ = true;
      return true;
    }
    if (got != EAGAIN) {
      close(fd);
      problem_ = lock_file_ + " takes no record locks (" + std::strerror(got) + ")";
      return true;
    }
    const double waited = MonotonicSeconds() - start;
    if (nap >= naps || waited >= wait_seconds ||
        (keep_waiting && !keep_waiting(static_cast<unsigned>(waited)))) {
      close(fd);
      return FailWithCode(err, dos_name, "lock", DOS_LOCK_VIOLATION);
    }
    Nap();
  }
}

void RunLock::Release() {
  if (handle_ >= 0) {
    close(static_cast<int>(handle_));  // closing the only descriptor lets the lock go
  }
  handle_ = -1;
  held_ = false;
}

}  // namespace tovik
