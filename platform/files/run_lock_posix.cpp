#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/access_rules.h"
#include "platform/files/dos_files.h"
#include "platform/files/dos_files_host.h"
#include "platform/files/posix_files.h"
#include "platform/files/run_lock.h"

namespace tovik {

namespace {

// The wait ends after its seconds by the monotonic clock or after as many naps, whichever
// comes first: naps alone stretch on a busy machine, and a clock that stands still (faketime)
// alone would make the wait endless.
constexpr long NAP_NANOSECONDS = 20 * 1000 * 1000;
constexpr unsigned NAPS_PER_SECOND = 50;
// How often the lock file is looked at again when another program makes or removes it
// between our look and our open.
constexpr int OPEN_ATTEMPTS = 10;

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

// Reading and writing for the classes that may write the guarded file (of these bits), and
// for no one else; its owner always.
mode_t LockModeFor(mode_t guarded) {
  const mode_t writers = guarded & 0222;
  return (writers | writers << 1 | S_IRUSR | S_IWUSR) & 0666;
}

// An existing lock file's bits cut to what a new one would have (for a guarded file of these
// bits), read bits kept only where the lock file may be written too.
mode_t Narrowed(mode_t lock, mode_t guarded) {
  const mode_t kept = lock & (LockModeFor(guarded) | ~static_cast<mode_t>(0666));
  const mode_t readers = ((kept & 0222) << 1) | S_IRUSR;
  return kept & ~(0444 & ~readers);
}

// A lock file that is no plain file: a directory or a link is refused as a file we may not
// open would be; a device, a FIFO or a socket is no file to lock.
int CodeForNonFile(mode_t mode) {
  return S_ISDIR(mode) || S_ISLNK(mode) ? DOS_ACCESS_DENIED : DOS_GENERAL_FAILURE;
}

int CodeForOpen(int host_errno) {
  switch (host_errno) {
    case ELOOP:  // a link swapped in since we looked
    case EISDIR:
      return DOS_ACCESS_DENIED;
    case ENXIO:  // a socket
    case EWOULDBLOCK:
      return DOS_GENERAL_FAILURE;
    default:
      return DosErrorFromErrno(host_errno);
  }
}

struct LockFileOpen {
  int Fd = -1;
  int Code = 0;  // the DOS number when it failed
  const char* Operation = "open";
};

// Opens the lock file for reading and writing, making it when it is missing. A new one takes
// the guarded file's owner and group where that file exists, and the bits of LockModeFor;
// an existing one of ours is narrowed to them. Nothing is opened that is not a plain file:
// a device's open alone may do something.
LockFileOpen OpenLockFile(int dir, const std::string& name, const struct stat* guarded) {
  LockFileOpen result;
  for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISREG(st.st_mode)) {
        result.Code = CodeForNonFile(st.st_mode);
        return result;
      }
      result.Fd = openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (result.Fd < 0 && errno == ENOENT) {
        continue;  // removed a moment ago
      }
      if (result.Fd < 0) {
        result.Code = CodeForOpen(errno);
        return result;
      }
      if (fstat(result.Fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(result.Fd);
        result.Fd = -1;
        result.Code = DOS_GENERAL_FAILURE;
        return result;
      }
      if (st.st_uid == geteuid()) {
        const mode_t narrowed =
            Narrowed(st.st_mode & 07777, guarded != nullptr ? guarded->st_mode : st.st_mode);
        if (narrowed != (st.st_mode & 07777)) {
          fchmod(result.Fd, narrowed);
        }
      }
      return result;
    }
    if (errno != ENOENT) {
      result.Code = DosErrorFromErrno(errno);
      return result;
    }
    result.Operation = "create";
    const mode_t mode =
        LockModeFor(guarded != nullptr ? guarded->st_mode : 0666 & ~files::CurrentUmask());
    result.Fd = openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (result.Fd < 0 && errno == EEXIST) {
      result.Operation = "open";
      continue;  // another program made it a moment ago
    }
    if (result.Fd < 0) {
      result.Code = DosErrorFromErrno(errno);
      return result;
    }
    if (guarded != nullptr) {
      struct stat model = *guarded;
      model.st_mode = (model.st_mode & ~static_cast<mode_t>(07777)) | mode;
      files::KeepOwnerAndMode(result.Fd, model);  // as far as the user may set them
    }
    return result;
  }
  result.Code = DOS_ACCESS_DENIED;  // it keeps changing under us
  return result;
}

enum class Attempt { TAKEN, BUSY, NO_RECORD_LOCKS, FAILED };

// One attempt on the lock's byte. Open file description locks belong to this open alone;
// where the kernel has none, the process's record locks do as well, since the program opens
// the lock file once. Only when both are refused as unknown to the file system
// (*failure: why) may the caller go on without a lock.
Attempt TryLock(int fd, int* failure) {
  int refusal = 0;
  for (const int command : {F_OFD_SETLK, F_SETLK}) {
    int result;
    do {
      struct flock range {};
      range.l_type = F_WRLCK;
      range.l_whence = SEEK_SET;
      range.l_start = 0;
      range.l_len = 1;
      result = fcntl(fd, command, &range);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
      return Attempt::TAKEN;
    }
    if (errno == EAGAIN || errno == EACCES) {
      return Attempt::BUSY;
    }
    if (errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL) {
      *failure = errno;
      return Attempt::FAILED;
    }
    refusal = errno;
  }
  *failure = refusal;
  return Attempt::NO_RECORD_LOCKS;
}

// The process that holds the byte, where the system says: 0 for an open file description's
// lock, which is no process's.
long HolderOf(int fd) {
  for (const int command : {F_OFD_GETLK, F_GETLK}) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    if (fcntl(fd, command, &range) == 0) {
      return range.l_type != F_UNLCK && range.l_pid > 0 ? static_cast<long>(range.l_pid) : 0;
    }
  }
  return 0;
}

}  // namespace

RunLock::~RunLock() { Release(); }

bool RunLock::Acquire(const DosDirectory& base, const std::string& dos_name, unsigned wait_seconds,
                      DosError* err, const LockWaitObserver& keep_waiting) {
  Release();
  problem_.clear();
  lock_file_.clear();
  holder_ = 0;
  files::WalkedEntry guarded;
  if (!files::Walk(base, dos_name, LinkRule::WRITE, "open", &guarded, err)) {
    return false;
  }
  const int dir = DosDirectoryAccess::Fd(guarded.Entry.Directory);
  const std::string name = LockFileNameFor(DosBaseName(dos_name));
  std::string spelled = name;
  struct stat st;
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
      !files::FindIgnoringCase(dir, files::ListingsOf(guarded.Entry.Directory.Session()), name,
                               &spelled)) {
    spelled = name;
  }
  // A name without a directory keeps the lock file's without one too, in reports as well.
  const std::string walked_dir = files::DirectoryOfHost(guarded.HostPath);
  lock_file_ = guarded.HostPath.find('/') == std::string::npos
                   ? spelled
                   : files::JoinHost(walked_dir, spelled);
  const bool model = guarded.Entry.IsRegularFile;
  const LockFileOpen opened = OpenLockFile(dir, spelled, model ? &guarded.Status : nullptr);
  if (opened.Fd < 0) {
    return FailWithCode(err, lock_file_, opened.Operation, opened.Code);
  }
  const int fd = opened.Fd;
  const unsigned long naps = static_cast<unsigned long>(wait_seconds) * NAPS_PER_SECOND;
  const double start = MonotonicSeconds();
  for (unsigned long nap = 0;; ++nap) {
    int failure = 0;
    switch (TryLock(fd, &failure)) {
      case Attempt::TAKEN:
        handle_ = fd;
        held_ = true;
        return true;
      case Attempt::NO_RECORD_LOCKS:
        close(fd);
        problem_ = lock_file_ + " takes no record locks (" + std::strerror(failure) + ")";
        return true;
      case Attempt::FAILED:
        close(fd);
        errno = failure;
        return FailWithErrno(err, lock_file_, "lock");
      case Attempt::BUSY:
        break;
    }
    const double waited = MonotonicSeconds() - start;
    if (nap >= naps || waited >= wait_seconds ||
        (keep_waiting && !keep_waiting(static_cast<unsigned>(waited)))) {
      holder_ = HolderOf(fd);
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
