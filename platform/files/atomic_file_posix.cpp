#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/base/signals.h"
#include "platform/files/access_rules.h"
#include "platform/files/dos_files.h"
#include "platform/files/dos_files_host.h"
#include "platform/files/posix_files.h"

// Replacements on a POSIX host, every step taken in the directory held since the target's
// name was walked and judged: the temporary made there (unnamed, O_TMPFILE, where the file
// system can), named there (linkat) and renamed over the target there (renameat).
namespace tovik {

namespace {

using files::DirectoryChange;
using files::FailNotOpen;
using files::Fd;
using files::WriteOnce;

int DirFd(const DosDirectory& dir) { return DosDirectoryAccess::Fd(dir); }

// A rename that fails with EEXIST rather than replace; where the file system cannot do that,
// a hard link, which cannot replace either, and then the temporary name goes.
bool PlaceWithoutReplacing(int dir, const std::string& from, const std::string& to) {
  if (renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return false;
  }
  if (linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) {
    return false;
  }
  unlinkat(dir, from.c_str(), 0);
  return true;
}

// Writes all of bytes at offset 0.
bool WriteAllAt(int fd, const std::string& bytes, FileSteps* steps) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (steps != nullptr) {
      steps->BeforeWrite();
    }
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

namespace {

// The steps of a replacement that need the AtomicFile's private parts are its members; these
// are what they share.
struct Judged {
  struct stat Target {};
  bool Replacing = false;
  struct stat Directory {};
};

}  // namespace

bool AtomicFile::Open(const DosDirectory& base, const std::string& dos_name, const DosFile* source,
                      CopyRefusal* refused, DosError* err) {
  Abort();
  name_ = dos_name;
  files::WalkedEntry walked;
  if (!files::Walk(base, dos_name, LinkRule::WRITE, "create", &walked, err)) {
    return false;
  }
  if (walked.Entry.Name.empty() || walked.Entry.IsDirectory) {
    return FailWithCode(err, dos_name, "create", DOS_ACCESS_DENIED);
  }
  dir_ = std::move(walked.Entry.Directory);
  if (!DosDirectoryAccess::Own(&dir_)) {
    return FailWithErrno(err, dos_name, "create");
  }
  const int dir = DirFd(dir_);
  target_ = walked.Entry.Name;
  Judged judged;
  judged.Replacing = walked.Entry.Exists;
  judged.Target = walked.Status;
  if (walked.HaveDirectoryStatus) {
    judged.Directory = walked.DirectoryStatus;
  } else if (!files::StatFd(dir, &judged.Directory)) {
    return FailWithErrno(err, dos_name, "create");
  }
  new_target_ = !judged.Replacing;
  judged_ = {static_cast<uint64_t>(judged.Target.st_dev),
             static_cast<uint64_t>(judged.Target.st_ino)};
  dir_id_ = {static_cast<uint64_t>(judged.Directory.st_dev),
             static_cast<uint64_t>(judged.Directory.st_ino)};
  signal_dir_ = DosDirectoryAccess::Origin(dir_);

  struct stat source_st;
  const int source_fd = source != nullptr ? Fd(source->handle_) : -1;
  if (source != nullptr && fstat(source_fd, &source_st) != 0) {
    return FailWithErrno(err, source->Name(), "open");
  }
  // Replacing the destination would replace the source before it is read.
  if (source != nullptr && judged.Replacing && judged.Target.st_dev == source_st.st_dev &&
      judged.Target.st_ino == source_st.st_ino) {
    *refused = CopyRefusal::ONTO_ITSELF;
    return FailWithCode(err, source->Name(), "open", DOS_ACCESS_DENIED);
  }
  // A new file's bits before the umask, which the kernel takes off an unnamed temporary
  // itself; new_mode() with it, where it is needed.
  const mode_t asked_mode = source != nullptr ? source_st.st_mode & 0777 : 0666;
  auto new_mode = [asked_mode] { return asked_mode & ~files::CurrentUmask(); };
  // Root reads everything: a copy it makes must not hand that on to whoever set it up.
  if (source != nullptr && geteuid() == 0) {
    const bool shows_no_more =
        judged.Replacing
            ? files::CopyShowsNoMore(source_st, judged.Target.st_uid, judged.Target.st_gid,
                                     judged.Target.st_mode)
            : files::CopyShowsNoMore(
                  source_st, judged.Directory.st_uid,
                  (judged.Directory.st_mode & S_ISGID) != 0 ? judged.Directory.st_gid : getegid(),
                  new_mode());
    if (!shows_no_more) {
      *refused = CopyRefusal::SOURCE_WITHHELD;
      return FailWithCode(err, source->Name(), "open", DOS_ACCESS_DENIED);
    }
  }
  if (judged.Replacing) {
    // A device or FIFO is written to, never replaced by a plain file (think of /dev/null).
    if (!S_ISREG(judged.Target.st_mode)) {
      return OpenDevice(err);
    }
    // A file the user may not write stays protected, as it would against open(O_TRUNC).
    if (faccessat(dir, target_.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
      return FailWithErrno(err, dos_name, "create");
    }
  }
  if (files::FirstWriteIn(dir_.Session(), dir_id_.Device, dir_id_.Inode)) {
    RemoveStaleTemporaries(dir_);
  }
  if (FileSteps* steps = dir_.Steps()) {
    steps->BeforeOpen(target_);
  }
  // Unnamed until it is put in place, where the file system can: a run killed meanwhile
  // leaves nothing behind. Elsewhere a hidden, marked name beside the target.
  const FileSteps* steps = dir_.Steps();
  if (steps == nullptr || steps->UnnamedTemporaries()) {
    // Unnamed, so no one can open it meanwhile: a new file's own bits from the start.
    handle_.Value =
        openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, judged.Replacing ? 0600 : asked_mode);
  } else {
    handle_.Value = -1;
    errno = EOPNOTSUPP;
  }
  unnamed_ = handle_.IsOpen();
  if (!unnamed_ && errno != EACCES && errno != EPERM && errno != EROFS) {
    MakeNamedTemporary();
  }
  if (!handle_.IsOpen()) {
    if (judged.Replacing && (errno == EACCES || errno == EPERM)) {
      return OpenInPlace(err);
    }
    return FailWithErrno(err, dos_name, "create");
  }
  const bool kept = judged.Replacing ? files::KeepOwnerAndMode(Fd(handle_), judged.Target)
                    : unnamed_       ? true
                                     : fchmod(Fd(handle_), new_mode()) == 0;
  if (!kept) {
    FailWithErrno(err, dos_name, "create");
    Abort();
    return false;
  }
  return true;
}

void AtomicFile::MakeNamedTemporary() {
  const int dir = DirFd(dir_);
  DirectoryChange change(dir, files::ListingsOf(dir_.Session()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = files::TemporaryNameFor(target_);
    pending_slot_ = CreatePendingTemporary([&] {
      handle_.Value =
          openat(dir, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      temporary_ = handle_.IsOpen() ? candidate : "";
      return handle_.IsOpen() ? files::SignalPathOf(dir, candidate, signal_dir_) : std::string();
    });
    if (handle_.IsOpen()) {
      const int failure = errno;
      change.Done("", temporary_);
      errno = failure;
      return;
    }
    if (errno != EEXIST) {
      return;
    }
  }
}

bool AtomicFile::NameUnnamed(const std::string& name) {
  const int fd = Fd(handle_);
  const int dir = DirFd(dir_);
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  // Through /proc, where it is mounted; else by the descriptor itself, which needs the right
  // to look past directories' permissions.
  if (linkat(AT_FDCWD, proc, dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  if (errno == EEXIST) {
    return false;
  }
  return linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0;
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
  return fchmod(Fd(handle_), st.st_mode & 07777) == 0 &&
         WriteAllAt(Fd(handle_), bytes, dir_.Steps());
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
  handle_.Value =
      openat(DirFd(dir_), target_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (!handle_.IsOpen()) {
    return FailWithErrno(err, name_, "create");
  }
  if (!OpenedAsJudged(err)) {
    return false;
  }
  device_ = true;
  const int flags = fcntl(Fd(handle_), F_GETFL);
  if (flags >= 0) {
    fcntl(Fd(handle_), F_SETFL, flags & ~O_NONBLOCK);
  }
  return true;
}

bool AtomicFile::OpenInPlace(DosError* err) {
  // Read access too, to put the old contents back should the new ones not fit.
  const int dir = DirFd(dir_);
  handle_.Value = openat(dir, target_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (!handle_.IsOpen()) {
    handle_.Value = openat(dir, target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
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
  return WriteOnce(handle_, data, count, err, name_, dir_.Steps());
}

bool AtomicFile::CommitInPlace(Durability durability, DosError* err) {
  // No signal ends the program between the first byte and the last.
  sigset_t all;
  sigset_t old_mask;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old_mask);
  std::string previous;
  const bool have_previous = ReadAllAt(Fd(handle_), &previous);
  bool ok = WriteAllAt(Fd(handle_), contents_, dir_.Steps()) &&
            ftruncate(Fd(handle_), static_cast<off_t>(contents_.size())) == 0;
  int failure = errno;
  if (ok && durability == Durability::FLUSHED && fsync(Fd(handle_)) != 0) {
    ok = false;
    failure = errno;
  }
  if (!ok && have_previous && WriteAllAt(Fd(handle_), previous, dir_.Steps())) {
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

void AtomicFile::StartWriteBack() {
  // Only started: the data is awaited later, with the other files' (AwaitData).
  if (handle_.IsOpen()) {
    sync_file_range(Fd(handle_), 0, 0, SYNC_FILE_RANGE_WRITE);
  }
}

bool AtomicFile::AwaitData(DosError* err) {
  if (fdatasync(Fd(handle_)) != 0) {
    FailWithErrno(err, name_, "write");
    Abort();
    return false;
  }
  return true;
}

bool AtomicFile::CloseTemporary(DosError* err) {
  const int fd = Fd(handle_);
  handle_ = HostHandle{};
  unnamed_ = false;
  if (close(fd) != 0 && errno != EINTR) {
    FailWithErrno(err, name_, "close");
    Abort();
    return false;
  }
  return true;
}

bool AtomicFile::RenameUnnamed(int* failure) {
  // Named and renamed over the target one right after the other, with the ending signals held
  // back: only a run killed outright between the two system calls leaves the name behind.
  bool renamed = false;
  *failure = 0;
  CreatePendingTemporary([&] {
    const int dir = DirFd(dir_);
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string candidate = files::TemporaryNameFor(target_);
      if (!NameUnnamed(candidate)) {
        if (errno == EEXIST) {
          continue;
        }
        *failure = errno;
        break;
      }
      renamed = renameat(dir, candidate.c_str(), dir, target_.c_str()) == 0;
      if (!renamed) {
        *failure = errno;
        unlinkat(dir, candidate.c_str(), 0);
      }
      break;
    }
    return std::string();  // nothing left to remove
  });
  return renamed;
}

bool AtomicFile::PutInPlace(Durability durability, DosError* err) {
  const int dir = DirFd(dir_);
  DirectoryChange change(dir, files::ListingsOf(dir_.Session()));
  // A file that did not exist yet is linked straight to its name: no temporary name, no
  // rename. One made by another program meanwhile is replaced as ever.
  if (unnamed_ && new_target_ && NameUnnamed(target_)) {
    change.Done("", target_);
    close(Fd(handle_));
    handle_ = HostHandle{};
    unnamed_ = false;
    return true;
  }
  if (unnamed_) {
    int failure = 0;
    if (RenameUnnamed(&failure)) {
      change.Done("", target_);
      close(Fd(handle_));  // in place already: nothing a close could still report
      handle_ = HostHandle{};
      unnamed_ = false;
      return true;
    }
    if (failure != ENOENT && failure != EPERM && failure != EACCES && failure != EXDEV &&
        failure != EOPNOTSUPP) {
      errno = failure;
      FailWithErrno(err, name_, "rename");
      Abort();
      return false;
    }
    // The unnamed file cannot be linked (no /proc, and no right to link by descriptor): its
    // contents go to a named temporary.
    if (!CopyUnnamedToNamed() ||
        (durability == Durability::FLUSHED && fdatasync(Fd(handle_)) != 0)) {
      FailWithErrno(err, name_, "create");
      Abort();
      return false;
    }
  }
  // A temporary that has a name of its own is closed before it is put in place: a network
  // file system reports what it could not write at the close.
  if (!CloseTemporary(err)) {
    return false;
  }
  if (renameat(dir, temporary_.c_str(), dir, target_.c_str()) != 0) {
    FailWithErrno(err, name_, "rename");
    Abort();
    return false;
  }
  ReleasePendingTemporary(&pending_slot_);
  temporary_.clear();
  change.Done("", target_);
  return true;
}

bool AtomicFile::PutNew(bool* existed, DosError* err) {
  const int dir = DirFd(dir_);
  DirectoryChange change(dir, files::ListingsOf(dir_.Session()));
  if (unnamed_) {
    if (NameUnnamed(target_)) {
      change.Done("", target_);
      return CloseTemporary(err);
    }
    if (errno == EEXIST) {
      *existed = true;
      Abort();
      return true;
    }
    if (!CopyUnnamedToNamed()) {
      FailWithErrno(err, name_, "create");
      Abort();
      return false;
    }
  }
  if (!CloseTemporary(err)) {
    return false;
  }
  if (!PlaceWithoutReplacing(dir, temporary_, target_)) {
    if (errno == EEXIST) {
      *existed = true;
      Abort();
      return true;
    }
    FailWithErrno(err, name_, "create");
    Abort();
    return false;
  }
  ReleasePendingTemporary(&pending_slot_);
  temporary_.clear();
  change.Done("", target_);
  return true;
}

bool AtomicFile::SyncDirectory() {
  // Makes the rename itself durable. The file is already in place, so a directory that
  // cannot be synced (some file systems refuse, one we may not read cannot be opened) is not
  // a failure of the save.
  const int fd = openat(DirFd(dir_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

bool AtomicFile::Place(Durability durability, Placement placement, bool* existed, DosError* err) {
  bool existed_here = false;
  bool* found = existed != nullptr ? existed : &existed_here;
  if (in_place_) {
    // Only an existing file is rewritten in place.
    *found = true;
    if (placement == Placement::ONLY_IF_ABSENT) {
      Abort();
      return true;
    }
    return CommitInPlace(durability, err);
  }
  if (device_) {
    *found = true;
    return CloseTemporary(err);
  }
  if (durability == Durability::FLUSHED && !AwaitData(err)) {
    return false;
  }
  const bool placed =
      placement == Placement::REPLACE ? PutInPlace(durability, err) : PutNew(found, err);
  if (placed && !*found && durability == Durability::FLUSHED) {
    SyncDirectory();
  }
  return placed;
}

void AtomicFile::Abort() {
  if (handle_.IsOpen()) {
    close(Fd(handle_));
    handle_ = HostHandle{};
  }
  unnamed_ = false;
  device_ = false;
  in_place_ = false;
  contents_.clear();
  if (!temporary_.empty() && dir_.IsOpen()) {
    DirectoryChange change(DirFd(dir_), files::ListingsOf(dir_.Session()));
    unlinkat(DirFd(dir_), temporary_.c_str(), 0);
    change.Done(temporary_, "");
  }
  ReleasePendingTemporary(&pending_slot_);
  temporary_.clear();
  dir_.Close();
}

}  // namespace tovik
