#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/dos_files.h"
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

std::string DirectoryOfHost(const std::string& host) {
  const std::size_t slash = host.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : host.substr(0, slash);
}

}  // namespace

RunLock::~RunLock() { Release(); }

// The guarded file's directory is what is locked: it is there already, it is not replaced,
// and locking it adds no file to the BBS's directory.
bool RunLock::Acquire(const std::string& dos_name, unsigned wait_seconds, DosError* err) {
  Release();
  const std::string dir = DirectoryOfHost(HostPath(dos_name));
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return true;  // a directory we may not read: its files are handled (and reported) as ever
  }
  const unsigned long naps = static_cast<unsigned long>(wait_seconds) * NAPS_PER_SECOND;
  const double start = MonotonicSeconds();
  for (unsigned long nap = 0;; ++nap) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      handle_ = fd;
      held_ = true;
      return true;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EWOULDBLOCK) {
      close(fd);  // no such locks here (some network file systems)
      return true;
    }
    if (nap >= naps || MonotonicSeconds() - start >= wait_seconds) {
      close(fd);
      return FailWithCode(err, dos_name, "lock", DOS_LOCK_VIOLATION);
    }
    Nap();
  }
}

void RunLock::Release() {
  if (handle_ >= 0) {
    close(static_cast<int>(handle_));  // closing the last descriptor lets the lock go
  }
  handle_ = -1;
  held_ = false;
}

}  // namespace tovik
