#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/ascii_case.h"

namespace tovik {

namespace {

std::atomic<uint64_t> write_calls{0};

bool SameIgnoringCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size(); ++i) {
    if (b[i] == '\0' || AsciiLower(a[i]) != AsciiLower(b[i])) {
      return false;
    }
  }
  return b[i] == '\0';
}

bool Exists(const std::string& host) {
  struct stat st;
  return lstat(host.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of dir whose name equals component ignoring ASCII case; the smallest such name
// when several match, so the choice does not depend on the directory's order.
bool FindIgnoringCase(const std::string& dir, const std::string& component, std::string* found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    return false;
  }
  bool any = false;
  while (const dirent* entry = readdir(d)) {
    if (!SameIgnoringCase(component, entry->d_name)) {
      continue;
    }
    if (!any || *found > entry->d_name) {
      *found = entry->d_name;
    }
    any = true;
  }
  closedir(d);
  return any;
}

std::string Join(const std::string& prefix, const std::string& component) {
  if (prefix.empty()) {
    return component;
  }
  if (prefix.back() == '/') {
    return prefix + component;
  }
  return prefix + "/" + component;
}

std::string DirectoryOf(const std::string& host) {
  const std::size_t slash = host.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  if (slash == 0) {
    return "/";
  }
  return host.substr(0, slash);
}

std::string BaseOf(const std::string& host) {
  const std::size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

// DOS says "path not found" when a directory of the name is missing, "file not found" when
// only the file itself is.
bool FailOpen(DosError* err, const std::string& dos_name, const std::string& host,
              const char* operation) {
  const int host_errno = errno;
  int code = DosErrorFromErrno(host_errno);
  if (host_errno == ENOENT && !IsDirectory(DirectoryOf(host))) {
    code = DOS_PATH_NOT_FOUND;
  }
  return FailWithErrno(err, dos_name, operation, code);
}

bool FailNotOpen(DosError* err, const std::string& name, const char* operation) {
  return FailWithErrno(err, name, operation, DOS_INVALID_HANDLE);
}

// Directories are not files to DOS: opening one is "access denied".
bool RejectDirectory(int* fd, DosError* err, const std::string& dos_name, const char* operation) {
  struct stat st;
  if (fstat(*fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(*fd);
    *fd = -1;
    return FailWithErrno(err, dos_name, operation, DOS_ACCESS_DENIED);
  }
  return true;
}

bool WriteOnce(int fd, const void* data, std::size_t count, DosError* err,
               const std::string& name) {
  if (fd < 0) {
    return FailNotOpen(err, name, "write");
  }
  if (count == 0) {
    return true;
  }
  ssize_t written;
  do {
    ++write_calls;
    written = write(fd, data, count);
  } while (written < 0 && errno == EINTR);
  if (written < 0) {
    return FailWithErrno(err, name, "write");
  }
  if (static_cast<std::size_t>(written) != count) {
    return FailWithErrno(err, name, "write", DOS_WRITE_FAILED);
  }
  return true;
}

// Temporary files being written, for RemovePendingTemporaries. A slot's path is complete
// before its flag is set, so a handler never reads a half-written one.
constexpr int PENDING_SLOTS = 16;
struct PendingTemporary {
  volatile sig_atomic_t Used = 0;
  char Path[PATH_MAX] = {};
};
PendingTemporary pending[PENDING_SLOTS];

int RegisterPending(const std::string& path) {
  if (path.size() >= PATH_MAX) {
    return -1;  // best effort: such a file is only left on a signal
  }
  for (int i = 0; i < PENDING_SLOTS; ++i) {
    if (pending[i].Used) {
      continue;
    }
    path.copy(pending[i].Path, path.size());
    pending[i].Path[path.size()] = '\0';
    pending[i].Used = 1;
    return i;
  }
  return -1;
}

void ReleasePending(int* slot) {
  if (*slot >= 0) {
    pending[*slot].Used = 0;
  }
  *slot = -1;
}

extern "C" void RemoveTemporariesAndEnd(int sig) {
  RemovePendingTemporaries();
  signal(sig, SIG_DFL);
  raise(sig);
}

// rename that fails with EEXIST rather than replace; where the file system cannot do that,
// a hard link, which cannot replace either, and then the temporary name goes.
bool PlaceWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return false;
  }
  if (link(from.c_str(), to.c_str()) != 0) {
    return false;
  }
  unlink(from.c_str());
  return true;
}

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

std::string HostPath(const std::string& dos_name) {
  std::string rest = dos_name;
  std::string host;
  bool absolute = false;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    rest.erase(0, 2);
    absolute = true;
  }
  if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
    absolute = true;
  }
  if (absolute) {
    host = "/";
  }

  bool matching = true;  // false once a component is missing: nothing below it exists
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find_first_of("\\/", start);
    if (end == std::string::npos) {
      end = rest.size();
    }
    std::string component = rest.substr(start, end - start);
    start = end + 1;
    if (component.empty()) {
      continue;
    }
    if (matching && component != "." && component != "..") {
      if (!Exists(Join(host, component))) {
        std::string found;
        if (FindIgnoringCase(host, component, &found)) {
          component = found;
        } else {
          matching = false;
        }
      }
    }
    host = Join(host, component);
  }
  if (host.empty() && !dos_name.empty()) {
    host = ".";
  }
  return host;
}

// ---- DosFile ----

DosFile::~DosFile() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

DosFile::DosFile(DosFile&& other) noexcept : fd_(other.fd_), name_(std::move(other.name_)) {
  other.fd_ = -1;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      close(fd_);
    }
    fd_ = other.fd_;
    name_ = std::move(other.name_);
    other.fd_ = -1;
  }
  return *this;
}

bool DosFile::OpenRead(const std::string& dos_name, DosError* err) {
  if (fd_ >= 0) {
    Close(nullptr);
  }
  name_ = dos_name;
  const std::string host = HostPath(dos_name);
  // O_NONBLOCK keeps a FIFO under a file's name from stalling the open; reads block again.
  fd_ = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0 && errno == EWOULDBLOCK) {
    // A lease (a file server's oplock) is being broken: the open waits for that, as ever.
    fd_ = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd_ < 0) {
    return FailOpen(err, dos_name, host, "open");
  }
  if (!RejectDirectory(&fd_, err, dos_name, "open")) {
    return false;
  }
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) {
    fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  }
  return true;
}

bool DosFile::OpenAppend(const std::string& dos_name, DosError* err) {
  if (fd_ >= 0) {
    Close(nullptr);
  }
  name_ = dos_name;
  const std::string host = HostPath(dos_name);
  fd_ = open(host.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd_ < 0) {
    return FailOpen(err, dos_name, host, "open");
  }
  return RejectDirectory(&fd_, err, dos_name, "open");
}

bool DosFile::CreateInPlace(const std::string& dos_name, DosError* err) {
  if (fd_ >= 0) {
    Close(nullptr);
  }
  name_ = dos_name;
  const std::string host = HostPath(dos_name);
  fd_ = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    return FailOpen(err, dos_name, host, "create");
  }
  return true;
}

bool DosFile::IsRegularFile() const {
  struct stat st;
  return fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

bool DosFile::Read(void* buffer, std::size_t count, std::size_t* got, DosError* err) {
  *got = 0;
  if (fd_ < 0) {
    return FailNotOpen(err, name_, "read");
  }
  char* out = static_cast<char*>(buffer);
  while (*got < count) {
    const ssize_t n = read(fd_, out + *got, count - *got);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return FailWithErrno(err, name_, "read");
    }
    if (n == 0) {
      break;
    }
    *got += static_cast<std::size_t>(n);
  }
  return true;
}

bool DosFile::ReadExact(void* buffer, std::size_t count, DosError* err) {
  std::size_t got = 0;
  if (!Read(buffer, count, &got, err)) {
    return false;
  }
  if (got != count) {
    return FailWithErrno(err, name_, "read", DOS_READ_PAST_END);
  }
  return true;
}

bool DosFile::Write(const void* data, std::size_t count, DosError* err) {
  return WriteOnce(fd_, data, count, err, name_);
}

bool DosFile::Seek(uint64_t position, DosError* err) {
  if (fd_ < 0) {
    return FailNotOpen(err, name_, "seek");
  }
  if (position > static_cast<uint64_t>(LLONG_MAX)) {
    return FailWithErrno(err, name_, "seek", DOS_INVALID_ACCESS);
  }
  if (lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) {
    return FailWithErrno(err, name_, "seek");
  }
  return true;
}

bool DosFile::Size(uint64_t* size, DosError* err) {
  *size = 0;
  if (fd_ < 0) {
    return FailNotOpen(err, name_, "size");
  }
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    return FailWithErrno(err, name_, "size");
  }
  *size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return true;
}

bool DosFile::Truncate(uint64_t size, DosError* err) {
  if (fd_ < 0) {
    return FailNotOpen(err, name_, "truncate");
  }
  if (size > static_cast<uint64_t>(LLONG_MAX)) {
    return FailWithErrno(err, name_, "truncate", DOS_INVALID_ACCESS);
  }
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    return FailWithErrno(err, name_, "truncate");
  }
  return true;
}

bool DosFile::Close(DosError* err) {
  if (fd_ < 0) {
    return FailNotOpen(err, name_, "close");
  }
  const int fd = fd_;
  fd_ = -1;
  // Linux releases the descriptor even when close reports an error: never retry it.
  if (close(fd) != 0 && errno != EINTR) {
    return FailWithErrno(err, name_, "close");
  }
  return true;
}

// ---- AtomicFile ----

AtomicFile::~AtomicFile() { Abort(); }

bool AtomicFile::Create(const std::string& dos_name, DosError* err) {
  Abort();
  name_ = dos_name;
  target_ = HostPath(dos_name);
  if (target_.empty()) {
    return FailWithErrno(err, dos_name, "create", DOS_FILE_NOT_FOUND);
  }
  // Replacing a symbolic link replaces what it points to, as writing through it would.
  struct stat link_st;
  if (lstat(target_.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode)) {
    if (char* real = realpath(target_.c_str(), nullptr)) {
      target_ = real;
      free(real);
    }
  }
  const std::string dir = DirectoryOf(target_);
  struct stat st;
  const bool replacing = stat(target_.c_str(), &st) == 0;
  if (replacing) {
    if (S_ISDIR(st.st_mode)) {
      return FailWithErrno(err, dos_name, "create", DOS_ACCESS_DENIED);
    }
    // A device or FIFO is written to, never replaced by a plain file (think of /dev/null).
    if (!S_ISREG(st.st_mode)) {
      return OpenDevice(err);
    }
    // A file the user may not write stays protected, as it would against open(O_TRUNC).
    if (faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
      return FailWithErrno(err, dos_name, "create");
    }
  } else if (!IsDirectory(dir)) {
    errno = ENOENT;
    return FailWithErrno(err, dos_name, "create", DOS_PATH_NOT_FOUND);
  }
  std::string pattern = Join(dir, "." + BaseOf(target_) + ".XXXXXX");
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  fd_ = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd_ < 0) {
    return FailWithErrno(err, dos_name, "create");
  }
  temporary_ = buffer.data();
  pending_slot_ = RegisterPending(temporary_);
  // The replacement keeps the old file's permissions (and owner, when we may set it); a new
  // file gets what open(0666) would give under the umask.
  if (replacing) {
    if (fchmod(fd_, st.st_mode & 07777) != 0) {
      FailWithErrno(err, dos_name, "create");
      Abort();
      return false;
    }
    struct stat mine;
    if (fstat(fd_, &mine) == 0 && (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid)) {
      (void)!fchown(fd_, st.st_uid, st.st_gid);
    }
  } else if (fchmod(fd_, 0666 & ~CurrentUmask()) != 0) {
    FailWithErrno(err, dos_name, "create");
    Abort();
    return false;
  }
  return true;
}

bool AtomicFile::OpenDevice(DosError* err) {
  // O_NONBLOCK: a FIFO without a reader fails at once instead of waiting for one.
  fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    return FailWithErrno(err, name_, "create");
  }
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) {
    fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  }
  return true;
}

bool AtomicFile::Write(const void* data, std::size_t count, DosError* err) {
  return WriteOnce(fd_, data, count, err, name_);
}

bool AtomicFile::Commit(bool sync, DosError* err) { return Place(sync, true, nullptr, err); }

bool AtomicFile::CommitNew(bool sync, bool* existed, DosError* err) {
  *existed = false;
  return Place(sync, false, existed, err);
}

bool AtomicFile::Place(bool sync, bool replace, bool* existed, DosError* err) {
  if (fd_ < 0) {
    return FailNotOpen(err, name_, "close");
  }
  const bool device = temporary_.empty();
  if (sync && !device && fsync(fd_) != 0) {
    FailWithErrno(err, name_, "write");
    Abort();
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0 && errno != EINTR) {
    FailWithErrno(err, name_, "close");
    Abort();
    return false;
  }
  if (device) {
    if (existed != nullptr) {
      *existed = true;
    }
    return true;
  }
  if (replace) {
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
      FailWithErrno(err, name_, "rename");
      Abort();
      return false;
    }
  } else if (!PlaceWithoutReplacing(temporary_, target_)) {
    if (errno == EEXIST) {
      *existed = true;
      Abort();
      return true;
    }
    FailWithErrno(err, name_, "create");
    Abort();
    return false;
  }
  ReleasePending(&pending_slot_);
  temporary_.clear();
  if (sync) {
    // Makes the rename itself durable. The file is already in place, so a directory that
    // cannot be synced (some file systems refuse) is not a failure of the save.
    const int dir_fd = open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
      fsync(dir_fd);
      close(dir_fd);
    }
  }
  return true;
}

void AtomicFile::Abort() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    ReleasePending(&pending_slot_);
    temporary_.clear();
  }
}

// ---- queries ----

bool FileExists(const std::string& dos_name) {
  struct stat st;
  return stat(HostPath(dos_name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool ChangeDirectory(const std::string& dos_name, DosError* err) {
  if (chdir(HostPath(dos_name).c_str()) != 0) {
    return FailWithErrno(err, dos_name, "enter", DOS_PATH_NOT_FOUND);
  }
  return true;
}

bool SameFile(const std::string& dos_name_a, const std::string& dos_name_b) {
  struct stat a;
  struct stat b;
  if (stat(HostPath(dos_name_a).c_str(), &a) != 0) {
    return false;
  }
  if (stat(HostPath(dos_name_b).c_str(), &b) != 0) {
    return false;
  }
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void RemovePendingTemporaries() noexcept {
  for (PendingTemporary& slot : pending) {
    if (slot.Used) {
      unlink(slot.Path);
    }
  }
}

void RemoveTemporariesOnSignals() {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndEnd;
    sigfillset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

uint64_t WriteCallCount() { return write_calls.load(); }

}  // namespace tovik
