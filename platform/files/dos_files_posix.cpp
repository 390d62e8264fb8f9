#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/files/access_rules.h"
#include "platform/files/dos_files.h"
#include "platform/files/dos_files_host.h"
#include "platform/files/posix_files.h"

namespace tovik {

namespace files {

bool WriteOnce(const HostHandle& handle, const void* data, std::size_t count, DosError* err,
               const std::string& name) {
  if (!handle.IsOpen()) {
    return FailNotOpen(err, name, "write");
  }
  if (count == 0) {
    return true;
  }
  ssize_t written;
  do {
    CountWriteCall();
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

using files::CountWriteCall;
using files::DirectoryOfHost;
using files::FailNotOpen;
using files::Fd;
using files::IsHostDirectory;
using files::WriteOnce;

// DOS says "path not found" when a directory of the name is missing, "file not found" when
// only the file itself is.
bool FailOpen(DosError* err, const std::string& dos_name, const std::string& host,
              const char* operation) {
  const int host_errno = errno;
  int code = DosErrorFromErrno(host_errno);
  if (host_errno == ENOENT && !IsHostDirectory(DirectoryOfHost(host))) {
    code = DOS_PATH_NOT_FOUND;
  }
  return FailWithCode(err, dos_name, operation, code);
}

// Directories are not files to DOS: opening one is "access denied".
bool RejectDirectory(HostHandle* handle, DosError* err, const std::string& dos_name,
                     const char* operation) {
  struct stat st;
  if (fstat(Fd(*handle), &st) == 0 && S_ISDIR(st.st_mode)) {
    close(Fd(*handle));
    handle->Value = -1;
    return FailWithCode(err, dos_name, operation, DOS_ACCESS_DENIED);
  }
  return true;
}

}  // namespace

bool DosFile::OpenWritten(const std::string& dos_name, int flags, int read_flags,
                          const char* operation, DosError* err) {
  std::string host = HostPath(dos_name);
  int code = 0;
  handle_.Value = files::OpenWritten(&host, flags, read_flags, &code);
  if (!handle_.IsOpen()) {
    return code != 0 ? FailWithCode(err, dos_name, operation, code)
                     : FailOpen(err, dos_name, host, operation);
  }
  handle_.Append = true;
  return true;
}

bool DosFile::OpenRead(const std::string& dos_name, DosError* err) {
  StartOpen(dos_name);
  const std::string host = HostPath(dos_name);
  // O_NONBLOCK keeps a FIFO under a file's name from stalling the open; reads block again.
  handle_.Value = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (!handle_.IsOpen() && errno == EWOULDBLOCK) {
    // A lease (a file server's oplock) is being broken: the open waits for that, as ever.
    handle_.Value = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (!handle_.IsOpen()) {
    return FailOpen(err, dos_name, host, "open");
  }
  if (!RejectDirectory(&handle_, err, dos_name, "open")) {
    return false;
  }
  const int flags = fcntl(Fd(handle_), F_GETFL);
  if (flags >= 0) {
    fcntl(Fd(handle_), F_SETFL, flags & ~O_NONBLOCK);
  }
  return true;
}

bool DosFile::OpenAppend(const std::string& dos_name, DosError* err) {
  StartOpen(dos_name);
  // Read access too, where given: what is read of the file (its end) is then of the file
  // that was judged and is written.
  return OpenWritten(dos_name, O_WRONLY | O_APPEND, O_RDWR | O_APPEND, "open", err) &&
         RejectDirectory(&handle_, err, dos_name, "open");
}

bool DosFile::CreateInPlace(const std::string& dos_name, DosError* err) {
  StartOpen(dos_name);
  const std::string host = HostPath(dos_name);
  handle_.Value = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (!handle_.IsOpen()) {
    return FailOpen(err, dos_name, host, "create");
  }
  return true;
}

bool DosFile::CreateNew(const std::string& dos_name, DosError* err) {
  StartOpen(dos_name);
  // A link to nothing is followed: the file is made where it points, and the link stays.
  return OpenWritten(dos_name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0, "create", err);
}

bool DosFile::WriteWhole(const void* data, std::size_t count, DosError* err) {
  if (!handle_.IsOpen() || count == 0) {
    return WriteOnce(handle_, data, count, err, name_);
  }
  ssize_t written;
  do {
    CountWriteCall();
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
