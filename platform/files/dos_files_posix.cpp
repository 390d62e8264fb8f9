#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/files/dos_files.h"
#include "platform/files/dos_files_host.h"
#include "platform/files/posix_files.h"

namespace tovik {

namespace files {

bool WriteOnce(const HostHandle& handle, const void* data, std::size_t count, DosError* err,
               const std::string& name, FileSteps* steps) {
  if (!handle.IsOpen()) {
    return FailNotOpen(err, name, "write");
  }
  if (count == 0) {
    return true;
  }
  ssize_t written;
  do {
    if (steps != nullptr) {
      steps->BeforeWrite();
    }
    written = write(Fd(handle), data, count);
  } while (written < 0 && errno == EINTR);
  if (written < 0) {
    return FailWithErrno(err, name, "write");
  }
  if (static_cast<std::size_t>(written) != count) {
    return FailWithCode(err, name, "write", DOS_WRITE_FAILED);
  }
  return true;
}

bool SeekHost(const HostHandle& handle, uint64_t position, const std::string& name, DosError* err) {
  if (lseek(Fd(handle), static_cast<off_t>(position), SEEK_SET) < 0) {
    return FailWithErrno(err, name, "seek");
  }
  return true;
}

bool SizeOfHost(const HostHandle& handle, uint64_t* size, const std::string& name, DosError* err) {
  struct stat st;
  if (fstat(Fd(handle), &st) != 0) {
    return FailWithErrno(err, name, "size");
  }
  *size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return true;
}

bool TruncateHost(const HostHandle& handle, uint64_t size, const std::string& name, DosError* err) {
  if (ftruncate(Fd(handle), static_cast<off_t>(size)) != 0) {
    return FailWithErrno(err, name, "truncate");
  }
  return true;
}

void CloseHostHandle(const HostHandle& handle) { close(Fd(handle)); }

}  // namespace files

namespace {

using files::FailNotOpen;
using files::Fd;
using files::WriteOnce;

// How often a name whose entry changes between its walk and its open is walked again.
constexpr int OPEN_ATTEMPTS = 3;

// What an open of a walked entry asks.
struct EntryOpen {
  LinkRule Rule;
  int Flags;          // the open's flags; O_NOFOLLOW and O_CLOEXEC are added
  int FallbackFlags;  // tried when Flags are denied (EACCES); 0 for none
  bool MustExist;     // a missing entry is 2
  const char* Operation;
};

void BeforeOpen(const files::WalkedEntry& walked) {
  if (FileSteps* steps = walked.Entry.Directory.Steps()) {
    steps->BeforeOpen(walked.Entry.Name);
  }
}

// Opens the entry the name is walked to, never following a link, and makes sure it is the
// entry that was judged: a name swapped in between is walked again, one that keeps changing
// refused. Gives the descriptor, -1 on failure (err filled).
int OpenEntry(const DosDirectory& base, const std::string& dos_name, const EntryOpen& how,
              DosError* err) {
  const bool creating = (how.Flags & O_CREAT) != 0;
  for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
    files::WalkedEntry walked;
    if (!files::Walk(base, dos_name, how.Rule, how.Operation, &walked, err)) {
      return -1;
    }
    const DosEntry& entry = walked.Entry;
    // Directories are not files to DOS: opening one is "access denied".
    if (entry.Name.empty() || entry.IsDirectory) {
      FailWithCode(err, dos_name, how.Operation, DOS_ACCESS_DENIED);
      return -1;
    }
    if (!entry.Exists && how.MustExist) {
      FailWithCode(err, dos_name, how.Operation, DOS_FILE_NOT_FOUND);
      return -1;
    }
    if (entry.Exists && (how.Flags & O_EXCL) != 0) {
      FailWithCode(err, dos_name, how.Operation, DOS_FILE_EXISTS);
      return -1;
    }
    const int dir = DosDirectoryAccess::Fd(entry.Directory);
    BeforeOpen(walked);
    int fd = openat(dir, entry.Name.c_str(), how.Flags | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EACCES && how.FallbackFlags != 0) {
      BeforeOpen(walked);
      fd = openat(dir, entry.Name.c_str(), how.FallbackFlags | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
      // A link swapped in, or the file gone or made meanwhile: walked again.
      if (errno == ELOOP || (errno == ENOENT && entry.Exists)) {
        continue;
      }
      FailWithErrno(err, dos_name, how.Operation);
      return -1;
    }
    struct stat opened;
    if (!files::StatFd(fd, &opened)) {
      FailWithErrno(err, dos_name, how.Operation);
      close(fd);
      return -1;
    }
    // What was missing is ours when we made it; what the walk found must be what is open.
    if ((!entry.Exists && creating) || files::SameAsWalked(walked, opened)) {
      if (S_ISDIR(opened.st_mode)) {
        close(fd);
        FailWithCode(err, dos_name, how.Operation, DOS_ACCESS_DENIED);
        return -1;
      }
      return fd;
    }
    close(fd);
  }
  errno = EACCES;
  FailWithCode(err, dos_name, how.Operation, DOS_ACCESS_DENIED);
  return -1;
}

}  // namespace

bool DosFile::OpenRead(const DosDirectory& base, const std::string& dos_name, DosError* err) {
  StartOpen(base, dos_name);
  // O_NONBLOCK keeps a FIFO under a file's name from stalling the open; reads block again.
  handle_.Value =
      OpenEntry(base, dos_name, {LinkRule::READ, O_RDONLY | O_NONBLOCK, 0, true, "open"}, err);
  if (!handle_.IsOpen() && errno == EWOULDBLOCK) {
    // A lease (a file server's oplock) is being broken: the open waits for that, as ever.
    handle_.Value = OpenEntry(base, dos_name, {LinkRule::READ, O_RDONLY, 0, true, "open"}, err);
  }
  if (!handle_.IsOpen()) {
    return false;
  }
  fcntl(Fd(handle_), F_SETFL, 0);  // its reads block again: none of the flags was set but that
  return true;
}

bool DosFile::OpenAppend(const DosDirectory& base, const std::string& dos_name, DosError* err) {
  StartOpen(base, dos_name);
  // Read access too, where given: what is read of the file (its end) is then of the file
  // that was judged and is written.
  handle_.Value = OpenEntry(
      base, dos_name, {LinkRule::WRITE, O_RDWR | O_APPEND, O_WRONLY | O_APPEND, true, "open"}, err);
  handle_.Append = handle_.IsOpen();
  return handle_.IsOpen();
}

bool DosFile::CreateInPlace(const DosDirectory& base, const std::string& dos_name, DosError* err) {
  StartOpen(base, dos_name);
  handle_.Value = OpenEntry(
      base, dos_name, {LinkRule::WRITE, O_WRONLY | O_CREAT | O_TRUNC, 0, false, "create"}, err);
  return handle_.IsOpen();
}

bool DosFile::CreateNew(const DosDirectory& base, const std::string& dos_name, DosError* err) {
  StartOpen(base, dos_name);
  // A link to nothing is followed: the file is made where it points, and the link stays.
  handle_.Value =
      OpenEntry(base, dos_name,
                {LinkRule::WRITE, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0, false, "create"}, err);
  handle_.Append = handle_.IsOpen();
  return handle_.IsOpen();
}

bool DosFile::WriteWhole(const void* data, std::size_t count, DosError* err) {
  if (!handle_.IsOpen() || count == 0) {
    return WriteOnce(handle_, data, count, err, name_, steps_);
  }
  ssize_t written;
  do {
    if (steps_ != nullptr) {
      steps_->BeforeWrite();
    }
    written = write(Fd(handle_), data, count);
  } while (written < 0 && errno == EINTR);
  if (written >= 0 && static_cast<std::size_t>(written) == count) {
    return true;
  }
  const int write_errno = written < 0 ? errno : ENOSPC;
  if (written > 0) {
    // Our part ends where the file offset now stands; cut it off unless something was
    // appended after it meanwhile, which would then be lost with it.
    const off_t end = lseek(Fd(handle_), 0, SEEK_CUR);
    struct stat st;
    if (end >= written && fstat(Fd(handle_), &st) == 0 && st.st_size == end) {
      (void)!ftruncate(Fd(handle_), end - written);
    }
  }
  errno = write_errno;
  return written < 0 ? FailWithErrno(err, name_, "write")
                     : FailWithCode(err, name_, "write", DOS_WRITE_FAILED);
}

bool DosFile::IsRegularFile() const {
  struct stat st;
  return handle_.IsOpen() && fstat(Fd(handle_), &st) == 0 && S_ISREG(st.st_mode);
}

bool DosFile::Stamp(FileStamp* stamp, DosError* err) const {
  *stamp = {};
  if (!handle_.IsOpen()) {
    return FailNotOpen(err, name_, "stat");
  }
  struct stat st;
  if (fstat(Fd(handle_), &st) != 0) {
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
  if (!handle_.IsOpen()) {
    return FailNotOpen(err, name_, "read");
  }
  char* out = static_cast<char*>(buffer);
  while (*got < count) {
    const ssize_t n = read(Fd(handle_), out + *got, count - *got);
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

bool DosFile::Close(DosError* err) {
  if (!handle_.IsOpen()) {
    return FailNotOpen(err, name_, "close");
  }
  const int fd = Fd(handle_);
  handle_ = HostHandle{};
  // Linux releases the descriptor even when close reports an error: never retry it.
  if (close(fd) != 0 && errno != EINTR) {
    return FailWithErrno(err, name_, "close");
  }
  return true;
}

}  // namespace tovik
