#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/base/signals.h"
#include "platform/files/access_rules.h"
#include "platform/files/dos_files.h"
#include "platform/files/dos_files_host.h"
#include "platform/files/posix_files.h"

namespace tovik {

namespace {

using files::BaseOfHost;
using files::DirectoryChange;
using files::DirectoryOfHost;
using files::FailNotOpen;
using files::Fd;
using files::IsHostDirectory;
using files::JoinHost;
using files::WriteOnce;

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

// Writes all of bytes at offset 0.
bool WriteAllAt(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    files::CountWriteCall();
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

// The hidden names of a file's temporaries: "." and the file's name and ".", then six letters
// or digits.
std::string TemporaryPrefix(const std::string& host) {
  std::string prefix(1, '.');
  prefix += BaseOfHost(host);
  prefix += '.';
  return prefix;
}

std::string RandomSuffix() {
  static constexpr char LETTERS[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static unsigned counter = 0;
    const auto mix = static_cast<unsigned long>(time(nullptr)) * 2654435761u ^
                     static_cast<unsigned long>(getpid()) << 8 ^ ++counter;
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
      bytes[i] = static_cast<unsigned char>(mix >> (i * 5));
    }
  }
  std::string suffix;
  for (const unsigned char b : bytes) {
    suffix += LETTERS[b % (sizeof LETTERS - 1)];
  }
  return suffix;
}

// Whether name is prefix and six letters or digits, as mkostemp and RandomSuffix make them.
bool IsTemporaryName(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

void RemoveStaleTemporariesOf(const std::string& host) {
  const std::string dir = DirectoryOfHost(host);
  const std::string prefix = TemporaryPrefix(host);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    return;
  }
  const int dir_fd = dirfd(d);
  const time_t now = time(nullptr);
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(d)) {
    struct stat st;
    if (IsTemporaryName(entry->d_name, prefix) &&
        fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == geteuid() && now - st.st_mtime > STALE_TEMPORARY_SECONDS) {
      stale.emplace_back(entry->d_name);
    }
  }
  DirectoryChange change(dir);
  for (const std::string& name : stale) {
    if (unlinkat(dir_fd, name.c_str(), 0) == 0) {
      change.Done(name, "");
      change = DirectoryChange(dir);
    }
  }
  closedir(d);
}

}  // namespace

void RemoveStaleTemporaries(const std::string& dos_name) {
  std::string host = HostPath(dos_name);
  struct stat st;
  bool exists = false;
  int code = 0;
  // Where a replacement of the name would make its temporaries: past the links it follows.
  if (!host.empty() && host.back() != '/' &&
      files::FollowWrittenLinks(&host, &st, &exists, &code)) {
    RemoveStaleTemporariesOf(host);
  }
}

AtomicFile::~AtomicFile() { Abort(); }

bool AtomicFile::Create(const std::string& dos_name, DosError* err) {
  return Open(dos_name, -1, "", nullptr, err);
}

bool AtomicFile::CreateCopyOf(const std::string& dos_name, const DosFile& source,
                              bool* source_refused, DosError* err) {
  *source_refused = false;
  return Open(dos_name, Fd(source.handle_), source.Name(), source_refused, err);
}

bool AtomicFile::Open(const std::string& dos_name, int source_fd, const std::string& source_name,
                      bool* source_refused, DosError* err) {
  Abort();
  name_ = dos_name;
  target_ = HostPath(dos_name);
  if (target_.empty()) {
    return FailWithCode(err, dos_name, "create", DOS_FILE_NOT_FOUND);
  }
  int link_code = 0;
  struct stat st;
  bool replacing = false;
  if (!files::FollowWrittenLinks(&target_, &st, &replacing, &link_code)) {
    return FailWithCode(err, dos_name, "create", link_code);
  }
  judged_ = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  const std::string dir = DirectoryOfHost(target_);
  if (!replacing && !IsHostDirectory(dir)) {
    errno = ENOENT;
    return FailWithCode(err, dos_name, "create", DOS_PATH_NOT_FOUND);
  }
  if (replacing && S_ISDIR(st.st_mode)) {
    return FailWithCode(err, dos_name, "create", DOS_ACCESS_DENIED);
  }
  struct stat source;
  if (source_fd >= 0 && fstat(source_fd, &source) != 0) {
    return FailWithErrno(err, source_name, "open");
  }
  const mode_t new_mode = (source_fd >= 0 ? source.st_mode & 0777 : 0666) & ~files::CurrentUmask();
  // Root reads everything: a copy it makes must not hand that on to whoever set it up.
  if (source_fd >= 0 && geteuid() == 0) {
    bool shows_no_more = false;
    if (replacing) {
      shows_no_more = files::CopyShowsNoMore(source, st.st_uid, st.st_gid, st.st_mode);
    } else {
      struct stat dir_st;
      shows_no_more = stat(dir.c_str(), &dir_st) == 0 &&
                      files::CopyShowsNoMore(
                          source, dir_st.st_uid,
                          (dir_st.st_mode & S_ISGID) != 0 ? dir_st.st_gid : getegid(), new_mode);
    }
    if (!shows_no_more) {
      *source_refused = true;
      return FailWithCode(err, source_name, "open", DOS_ACCESS_DENIED);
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
  if (files::RemovingStaleTemporaries()) {
    RemoveStaleTemporariesOf(target_);
  }
  // Unnamed until it is put in place, where the file system can: a run killed meanwhile
  // leaves nothing behind. Elsewhere a hidden name beside the target.
  handle_.Value = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  unnamed_ = handle_.IsOpen();
  if (!unnamed_ && errno != EACCES && errno != EPERM && errno != EROFS) {
    MakeNamedTemporary();
  }
  if (!handle_.IsOpen()) {
    if (replacing && (errno == EACCES || errno == EPERM)) {
      return OpenInPlace(err);
    }
    return FailWithErrno(err, dos_name, "create");
  }
  const bool kept =
      replacing ? files::KeepOwnerAndMode(Fd(handle_), st) : fchmod(Fd(handle_), new_mode) == 0;
  if (!kept) {
    FailWithErrno(err, dos_name, "create");
    Abort();
    return false;
  }
  return true;
}

void AtomicFile::MakeNamedTemporary() {
  const std::string dir = DirectoryOfHost(target_);
  std::string pattern = JoinHost(dir, TemporaryPrefix(target_));
  pattern += "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  DirectoryChange change(dir);
  pending_slot_ = CreatePendingTemporary([&] {
    handle_.Value = mkostemp(buffer.data(), O_CLOEXEC);
    temporary_ = handle_.IsOpen() ? buffer.data() : "";
    return temporary_;
  });
  if (handle_.IsOpen()) {
    const int failure = errno;
    change.Done("", BaseOfHost(temporary_));
    errno = failure;
  }
}

bool AtomicFile::NameUnnamed(const std::string& name) {
  const int fd = Fd(handle_);
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  // Through /proc, where it is mounted; else by the descriptor itself, which needs the right
  // to look past directories' permissions.
  if (linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  if (errno == EEXIST) {
    return false;
  }
  return linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

bool AtomicFile::GiveUnnamedAName() {
  const std::string prefix = JoinHost(DirectoryOfHost(target_), TemporaryPrefix(target_));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = prefix + RandomSuffix();
    pending_slot_ = CreatePendingTemporary([&] {
      temporary_ = NameUnnamed(candidate) ? candidate : "";
      return temporary_;
    });
    if (!temporary_.empty()) {
      return true;
    }
    if (errno != EEXIST) {
      return false;
    }
  }
  return false;
}

bool AtomicFile::CopyUnnamedToNamed() {
  // The unnamed file cannot be linked: its contents go to a named temporary made as ever,
  // which takes its owner and bits.
  const int unnamed = Fd(handle_);
  struct stat st;
  std::string bytes;
  if (fstat(unnamed, &st) != 0 || !ReadAllAt(unnamed, &bytes)) {
    return false;
  }
  handle_ = HostHandle{};
  unnamed_ = false;
  MakeNamedTemporary();
  const int failure = errno;
  close(unnamed);
  if (!handle_.IsOpen()) {
    errno = failure;
    return false;
  }
  if (fchown(Fd(handle_), st.st_uid, st.st_gid) != 0) {
    (void)!fchown(Fd(handle_), static_cast<uid_t>(-1), st.st_gid);
  }
  return fchmod(Fd(handle_), st.st_mode & 07777) == 0 && WriteAllAt(Fd(handle_), bytes);
}

bool AtomicFile::OpenedAsJudged(DosError* err) {
  // Another file under the name since it was judged (its links, its owner, its bits): the
  // name was swapped, and what it names now is not written.
  struct stat st;
  if (fstat(Fd(handle_), &st) == 0 && static_cast<uint64_t>(st.st_dev) == judged_.Device &&
      static_cast<uint64_t>(st.st_ino) == judged_.Inode) {
    return true;
  }
  close(Fd(handle_));
  handle_ = HostHandle{};
  return FailWithCode(err, name_, "create", DOS_ACCESS_DENIED);
}

bool AtomicFile::OpenDevice(DosError* err) {
  // O_NONBLOCK: a FIFO without a reader fails at once instead of waiting for one.
  handle_.Value = open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (!handle_.IsOpen()) {
    return FailWithErrno(err, name_, "create");
  }
  if (!OpenedAsJudged(err)) {
    return false;
  }
  const int flags = fcntl(Fd(handle_), F_GETFL);
  if (flags >= 0) {
    fcntl(Fd(handle_), F_SETFL, flags & ~O_NONBLOCK);
  }
  return true;
}

bool AtomicFile::OpenInPlace(DosError* err) {
  // Read access too, to put the old contents back should the new ones not fit.
  handle_.Value = open(target_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (!handle_.IsOpen()) {
    handle_.Value = open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (!handle_.IsOpen()) {
    return FailWithErrno(err, name_, "create");
  }
  struct stat st;
  if (fstat(Fd(handle_), &st) != 0 || !S_ISREG(st.st_mode)) {
    close(Fd(handle_));
    handle_ = HostHandle{};
    return FailWithCode(err, name_, "create", DOS_ACCESS_DENIED);
  }
  if (!OpenedAsJudged(err)) {
    return false;
  }
  in_place_ = true;
  contents_.clear();
  return true;
}

bool AtomicFile::Write(const void* data, std::size_t count, DosError* err) {
  if (in_place_ && handle_.IsOpen()) {
    contents_.append(static_cast<const char*>(data), count);
    return true;
  }
  return WriteOnce(handle_, data, count, err, name_);
}

bool AtomicFile::CommitInPlace(bool sync, DosError* err) {
  // No signal ends the program between the first byte and the last.
  sigset_t all;
  sigset_t old_mask;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old_mask);
  std::string previous;
  const bool have_previous = ReadAllAt(Fd(handle_), &previous);
  bool ok = WriteAllAt(Fd(handle_), contents_) &&
            ftruncate(Fd(handle_), static_cast<off_t>(contents_.size())) == 0;
  int failure = errno;
  if (ok && sync && fsync(Fd(handle_)) != 0) {
    ok = false;
    failure = errno;
  }
  if (!ok && have_previous && WriteAllAt(Fd(handle_), previous)) {
    // The new contents did not fit: the old ones, which did, go back.
    (void)!ftruncate(Fd(handle_), static_cast<off_t>(previous.size()));
  }
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  const int fd = Fd(handle_);
  handle_ = HostHandle{};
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
  if (!handle_.IsOpen()) {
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
  const bool device = !unnamed_ && temporary_.empty();
  if (sync && !device && fsync(Fd(handle_)) != 0) {
    FailWithErrno(err, name_, "write");
    Abort();
    return false;
  }
  DirectoryChange change(DirectoryOfHost(target_));
  bool placed = false;  // a new file linked straight to its name
  if (unnamed_) {
    if (!replace && NameUnnamed(target_)) {
      placed = true;
    } else if (!replace && errno == EEXIST) {
      *existed = true;
      Abort();
      return true;
    } else if (!(replace && GiveUnnamedAName()) &&
               (!CopyUnnamedToNamed() || (sync && fsync(Fd(handle_)) != 0))) {
      FailWithErrno(err, name_, "create");
      Abort();
      return false;
    }
  }
  const int fd = Fd(handle_);
  handle_ = HostHandle{};
  unnamed_ = false;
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
  if (placed) {
  } else if (replace) {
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
  change.Done(placed ? "" : BaseOfHost(temporary_), BaseOfHost(target_));
  ReleasePendingTemporary(&pending_slot_);
  temporary_.clear();
  if (sync) {
    // Makes the rename itself durable. The file is already in place, so a directory that
    // cannot be synced (some file systems refuse) is not a failure of the save.
    const int dir_fd = open(DirectoryOfHost(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
      fsync(dir_fd);
      close(dir_fd);
    }
  }
  return true;
}

void AtomicFile::Abort() {
  if (handle_.IsOpen()) {
    close(Fd(handle_));
    handle_ = HostHandle{};
  }
  unnamed_ = false;
  in_place_ = false;
  contents_.clear();
  if (!temporary_.empty()) {
    DirectoryChange change(DirectoryOfHost(temporary_));
    unlink(temporary_.c_str());
    change.Done(BaseOfHost(temporary_), "");
    ReleasePendingTemporary(&pending_slot_);
    temporary_.clear();
  }
}

}  // namespace tovik
