#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/files/dos_files.h"
#include "platform/files/listing_cache.h"

namespace tovik {

namespace {

std::atomic<uint64_t> write_calls{0};

bool Exists(const std::string& host) {
  struct stat st;
  return lstat(host.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Listings of the directories searched ignoring case, so that a run resolving many names
// that do not exist yet reads each directory once rather than once per name.
ListingCache listings;

bool StampOf(const std::string& dir, DirectoryStamp* stamp) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return false;
  }
  // The status-change time, which every entry added or removed moves and no one can set back.
  *stamp = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            static_cast<int64_t>(st.st_ctim.tv_sec), static_cast<int64_t>(st.st_ctim.tv_nsec)};
  return true;
}

bool ReadNames(const std::string& dir, std::vector<std::string>* names) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    return false;
  }
  while (const dirent* entry = readdir(d)) {
    names->emplace_back(entry->d_name);
  }
  closedir(d);
  return true;
}

// The entry of dir whose name equals component ignoring ASCII case; the smallest such name
// when several match, so the choice does not depend on the directory's order.
bool FindIgnoringCase(const std::string& host_dir, const std::string& component,
                      std::string* found) {
  const std::string dir = host_dir.empty() ? "." : host_dir;
  DirectoryStamp stamp;
  if (!StampOf(dir, &stamp)) {
    return false;
  }
  if (listings.Find(dir, stamp, component, found)) {
    return !found->empty();
  }
  std::vector<std::string> names;
  if (!ReadNames(dir, &names)) {
    return false;
  }
  // Kept only when the directory did not change while it was read.
  DirectoryStamp after;
  if (StampOf(dir, &after) && after == stamp) {
    listings.Keep(dir, stamp, names);
  }
  *found = ListingCache::Smallest(names, component);
  return !found->empty();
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

// The program's own change to a directory (entries removed or added by name), made between
// the two stamps, keeps the directory's listing up to date without reading it again.
class DirectoryChange {
 public:
  explicit DirectoryChange(std::string dir) : dir_(std::move(dir)) {
    valid_ = StampOf(dir_, &before_);
  }
  void Done(const std::string& removed, const std::string& added) {
    DirectoryStamp after;
    if (valid_ && StampOf(dir_, &after)) {
      listings.NoteChange(dir_, before_, removed, added, after);
    } else {
      listings.Forget(dir_);
    }
  }

 private:
  std::string dir_;
  DirectoryStamp before_;
  bool valid_ = false;
};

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

// Every signal that a program can catch and that by default ends it, sent from outside. The
// faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) are left to their defaults and sanitizers.
constexpr int ENDING_SIGNALS[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
    SIGVTALRM, SIGPROF, SIGIO,   SIGXCPU, SIGXFSZ, SIGPIPE,
#ifdef SIGPWR
    SIGPWR,
#endif
};

void (*temporary_created_hook)() = nullptr;

// Holds the ending signals back while a temporary file exists but is not yet in the table
// the handlers clean up; a signal sent meanwhile arrives as soon as it is.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int sig : ENDING_SIGNALS) {
      sigaddset(&held, sig);
    }
    sigprocmask(SIG_BLOCK, &held, &old_);
  }
  ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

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

constexpr int MAX_LINK_HOPS = 40;

// Follows the symbolic links at *path to what they point to (which may not exist yet), as
// writing through them would. A link made by someone else than the user, root or the owner of
// what it points to would let its maker have a file replaced or appended to that they could
// not write themselves (think of root running where others may write): such a chain is
// refused.
bool FollowWrittenLinks(std::string* path, int* code) {
  std::vector<uid_t> makers;
  for (;;) {
    struct stat st;
    if (lstat(path->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      break;
    }
    if (makers.size() == MAX_LINK_HOPS) {
      *code = DosErrorFromErrno(ELOOP);
      return false;
    }
    makers.push_back(st.st_uid);
    std::vector<char> text(PATH_MAX);
    const ssize_t n = readlink(path->c_str(), text.data(), text.size());
    if (n < 0 || static_cast<std::size_t>(n) >= text.size()) {
      *code = n < 0 ? DosErrorFromErrno(errno) : DOS_PATH_NOT_FOUND;
      return false;
    }
    const std::string to(text.data(), static_cast<std::size_t>(n));
    *path = to[0] == '/' ? to : Join(DirectoryOf(*path), to);
  }
  struct stat target;
  const bool exists = lstat(path->c_str(), &target) == 0;
  for (const uid_t maker : makers) {
    if (maker != geteuid() && maker != 0 && !(exists && maker == target.st_uid)) {
      errno = EACCES;
      *code = DOS_ACCESS_DENIED;
      return false;
    }
  }
  return true;
}

// The host path a file written through a DOS name goes to, past the links it may follow.
bool WrittenHostPath(const std::string& dos_name, const char* operation, std::string* host,
                     DosError* err) {
  *host = HostPath(dos_name);
  int link_code = 0;
  if (!FollowWrittenLinks(host, &link_code)) {
    return FailWithErrno(err, dos_name, operation, link_code);
  }
  return true;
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
  // Characters assigned rather than literals, and strings appended rather than "." + name:
  // GCC 12's -Wrestrict misreads those (a false positive, fatal with -Werror).
  if (absolute) {
    host.assign(1, '/');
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
    host.assign(1, '.');
  }
  return host;
}

// ---- DosFile ----

DosFile::~DosFile() {
  if (fd_ >= 0) {
    close(fd_);
  }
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
  std::string host;
  if (!WrittenHostPath(dos_name, "open", &host, err)) {
    return false;
  }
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

bool DosFile::CreateNew(const std::string& dos_name, DosError* err) {
  if (fd_ >= 0) {
    Close(nullptr);
  }
  name_ = dos_name;
  // A link to nothing is followed: the file is made where it points, and the link stays.
  std::string host;
  if (!WrittenHostPath(dos_name, "create", &host, err)) {
    return false;
  }
  fd_ = open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    return FailOpen(err, dos_name, host, "create");
  }
  return true;
}

bool DosFile::WriteWhole(const void* data, std::size_t count, DosError* err) {
  if (fd_ < 0 || count == 0) {
    return WriteOnce(fd_, data, count, err, name_);
  }
  ssize_t written;
  do {
    ++write_calls;
    written = write(fd_, data, count);
  } while (written < 0 && errno == EINTR);
  if (written >= 0 && static_cast<std::size_t>(written) == count) {
    return true;
  }
  const int write_errno = written < 0 ? errno : ENOSPC;
  if (written > 0) {
    // Our part ends where the file offset now stands; cut it off unless something was
    // appended after it meanwhile, which would then be lost with it.
    const off_t end = lseek(fd_, 0, SEEK_CUR);
    struct stat st;
    if (end >= written && fstat(fd_, &st) == 0 && st.st_size == end) {
      (void)!ftruncate(fd_, end - written);
    }
  }
  errno = write_errno;
  return FailWithErrno(err, name_, "write", written < 0 ? 0 : DOS_WRITE_FAILED);
}

bool DosFile::IsRegularFile() const {
  struct stat st;
  return fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

bool DosFile::Stamp(FileStamp* stamp, DosError* err) const {
  *stamp = {};
  if (fd_ < 0) {
    return FailNotOpen(err, name_, "stat");
  }
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    return FailWithErrno(err, name_, "stat");
  }
  stamp->Device = static_cast<uint64_t>(st.st_dev);
  stamp->Inode = static_cast<uint64_t>(st.st_ino);
  stamp->Size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  stamp->WrittenSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  stamp->WrittenNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  return true;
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

namespace {

// Whether the user uid could read a file as st describes it (permission bits, not ACLs).
bool UserCouldRead(uid_t uid, const struct stat& st) {
  if (uid == 0) {
    return true;
  }
  if (uid == st.st_uid) {
    return (st.st_mode & S_IRUSR) != 0;
  }
  if (const passwd* user = getpwuid(uid)) {
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
      groups.resize(static_cast<std::size_t>(count));
      getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count);
    }
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    for (const gid_t group : groups) {
      if (group == st.st_gid) {
        return (st.st_mode & S_IRGRP) != 0;
      }
    }
  }
  return (st.st_mode & S_IROTH) != 0;
}

// Whether a copy of source into a file of this owner (the one to ask), group and mode shows
// no one what they could not read in the source.
bool CopyShowsNoMore(const struct stat& source, uid_t owner, gid_t group, mode_t mode) {
  const bool everyone_reads_source = (source.st_mode & S_IROTH) != 0;
  if ((mode & S_IROTH) != 0 && !everyone_reads_source) {
    return false;
  }
  if ((mode & S_IRGRP) != 0 && !everyone_reads_source &&
      !(group == source.st_gid && (source.st_mode & S_IRGRP) != 0)) {
    return false;
  }
  return UserCouldRead(owner, source);
}

// The replacement keeps the old file's owner where we may set it, else its group where we
// may (any group we are in), so those who shared the file keep their access. A group that
// cannot be kept gets no more than everyone else had.
bool KeepOwnerAndMode(int fd, const struct stat& old) {
  mode_t mode = old.st_mode & 07777;
  struct stat mine;
  if (fstat(fd, &mine) != 0) {
    return false;
  }
  if (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    if (fstat(fd, &mine) != 0) {
      return false;
    }
    if (mine.st_gid != old.st_gid) {
      mode &= ~(S_IRWXG & ~((mode & S_IRWXO) << 3)) & ~S_ISGID;
    }
  }
  return fchmod(fd, mode) == 0;
}

// Writes all of bytes at offset 0.
bool WriteAllAt(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ++write_calls;
    const ssize_t n =
        pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      if (n == 0) {
        errno = ENOSPC;
      }
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAllAt(int fd, std::string* bytes) {
  bytes->clear();
  char block[8192];
  for (;;) {
    const ssize_t n = pread(fd, block, sizeof block, static_cast<off_t>(bytes->size()));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return false;
    }
    if (n == 0) {
      return true;
    }
    bytes->append(block, static_cast<std::size_t>(n));
  }
}

}  // namespace

AtomicFile::~AtomicFile() { Abort(); }

bool AtomicFile::Create(const std::string& dos_name, DosError* err) {
  return Open(dos_name, -1, "", nullptr, err);
}

bool AtomicFile::CreateCopyOf(const std::string& dos_name, const DosFile& source,
                              bool* source_refused, DosError* err) {
  *source_refused = false;
  return Open(dos_name, source.fd_, source.Name(), source_refused, err);
}

bool AtomicFile::Open(const std::string& dos_name, int source_fd, const std::string& source_name,
                      bool* source_refused, DosError* err) {
  Abort();
  name_ = dos_name;
  target_ = HostPath(dos_name);
  if (target_.empty()) {
    return FailWithErrno(err, dos_name, "create", DOS_FILE_NOT_FOUND);
  }
  int link_code = 0;
  if (!FollowWrittenLinks(&target_, &link_code)) {
    return FailWithErrno(err, dos_name, "create", link_code);
  }
  const std::string dir = DirectoryOf(target_);
  struct stat st;
  const bool replacing = stat(target_.c_str(), &st) == 0;
  if (!replacing && !IsDirectory(dir)) {
    errno = ENOENT;
    return FailWithErrno(err, dos_name, "create", DOS_PATH_NOT_FOUND);
  }
  if (replacing && S_ISDIR(st.st_mode)) {
    return FailWithErrno(err, dos_name, "create", DOS_ACCESS_DENIED);
  }
  struct stat source;
  if (source_fd >= 0 && fstat(source_fd, &source) != 0) {
    return FailWithErrno(err, source_name, "open");
  }
  const mode_t new_mode = (source_fd >= 0 ? source.st_mode & 0777 : 0666) & ~CurrentUmask();
  // Root reads everything: a copy it makes must not hand that on to whoever set it up.
  if (source_fd >= 0 && geteuid() == 0) {
    bool shows_no_more = false;
    if (replacing) {
      shows_no_more = CopyShowsNoMore(source, st.st_uid, st.st_gid, st.st_mode);
    } else {
      struct stat dir_st;
      shows_no_more =
          stat(dir.c_str(), &dir_st) == 0 &&
          CopyShowsNoMore(source, dir_st.st_uid,
                          (dir_st.st_mode & S_ISGID) != 0 ? dir_st.st_gid : getegid(), new_mode);
    }
    if (!shows_no_more) {
      *source_refused = true;
      return FailWithErrno(err, source_name, "open", DOS_ACCESS_DENIED);
    }
  }
  if (replacing) {
    // A device or FIFO is written to, never replaced by a plain file (think of /dev/null).
    if (!S_ISREG(st.st_mode)) {
      return OpenDevice(err);
    }
    // A file the user may not write stays protected, as it would against open(O_TRUNC).
    if (faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
      return FailWithErrno(err, dos_name, "create");
    }
  }
  std::string hidden(1, '.');
  hidden += BaseOf(target_);
  hidden += ".XXXXXX";
  std::string pattern = Join(dir, hidden);
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  DirectoryChange change(dir);
  {
    EndingSignalsHeld held;
    fd_ = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd_ >= 0) {
      if (temporary_created_hook != nullptr) {
        temporary_created_hook();
      }
      temporary_ = buffer.data();
      pending_slot_ = RegisterPending(temporary_);
    }
  }
  if (fd_ < 0) {
    if (replacing && (errno == EACCES || errno == EPERM)) {
      return OpenInPlace(err);
    }
    return FailWithErrno(err, dos_name, "create");
  }
  change.Done("", BaseOf(temporary_));
  const bool kept = replacing ? KeepOwnerAndMode(fd_, st) : fchmod(fd_, new_mode) == 0;
  if (!kept) {
    FailWithErrno(err, dos_name, "create");
    Abort();
    return false;
  }
  return true;
}

bool AtomicFile::OpenDevice(DosError* err) {
  // O_NONBLOCK: a FIFO without a reader fails at once instead of waiting for one.
  fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd_ < 0) {
    return FailWithErrno(err, name_, "create");
  }
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) {
    fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  }
  return true;
}

bool AtomicFile::OpenInPlace(DosError* err) {
  // Read access too, to put the old contents back should the new ones not fit.
  fd_ = open(target_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0) {
    fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd_ < 0) {
    return FailWithErrno(err, name_, "create");
  }
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd_);
    fd_ = -1;
    return FailWithErrno(err, name_, "create", DOS_ACCESS_DENIED);
  }
  in_place_ = true;
  contents_.clear();
  return true;
}

bool AtomicFile::Write(const void* data, std::size_t count, DosError* err) {
  if (in_place_ && fd_ >= 0) {
    contents_.append(static_cast<const char*>(data), count);
    return true;
  }
  return WriteOnce(fd_, data, count, err, name_);
}

bool AtomicFile::CommitInPlace(bool sync, DosError* err) {
  // No signal ends the program between the first byte and the last.
  sigset_t all;
  sigset_t old_mask;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old_mask);
  std::string previous;
  const bool have_previous = ReadAllAt(fd_, &previous);
  bool ok = WriteAllAt(fd_, contents_) && ftruncate(fd_, static_cast<off_t>(contents_.size())) == 0;
  int failure = errno;
  if (ok && sync && fsync(fd_) != 0) {
    ok = false;
    failure = errno;
  }
  if (!ok && have_previous && WriteAllAt(fd_, previous)) {
    // The new contents did not fit: the old ones, which did, go back.
    (void)!ftruncate(fd_, static_cast<off_t>(previous.size()));
  }
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  const int fd = fd_;
  fd_ = -1;
  in_place_ = false;
  contents_.clear();
  contents_.shrink_to_fit();
  if (!ok) {
    close(fd);
    errno = failure;
    return FailWithErrno(err, name_, "write");
  }
  if (close(fd) != 0 && errno != EINTR) {
    return FailWithErrno(err, name_, "close");
  }
  return true;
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
  if (in_place_) {
    // Only an existing file is rewritten in place.
    if (existed != nullptr) {
      *existed = true;
    }
    if (!replace) {
      Abort();
      return true;
    }
    return CommitInPlace(sync, err);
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
  DirectoryChange change(DirectoryOf(target_));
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
  change.Done(BaseOf(temporary_), BaseOf(target_));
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
  in_place_ = false;
  contents_.clear();
  if (!temporary_.empty()) {
    DirectoryChange change(DirectoryOf(temporary_));
    unlink(temporary_.c_str());
    change.Done(BaseOf(temporary_), "");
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
  for (const int sig : ENDING_SIGNALS) {
    struct sigaction previous {};
    // An ignored signal stays ignored (nohup, a batch file's trap, our own SIGPIPE).
    if (sigaction(sig, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndEnd;
    sigfillset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

void SetTemporaryCreatedHookForTest(void (*hook)()) { temporary_created_hook = hook; }

uint64_t WriteCallCount() { return write_calls.load(); }

}  // namespace tovik
