// Files on Windows: a DOS name is a native name there (drive letters are drives, '\' and '/'
// both separate, the file system ignores case), and Windows' error numbers are DOS's own.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <set>
#include <string>

#include "platform/base/cp437.h"
#include "platform/files/dos_files.h"

namespace tovik {

namespace {

std::atomic<uint64_t> write_calls{0};

// Windows' numbers are DOS's; a full disk is the write that did not complete, as on every
// host. Numbers beyond a byte would not survive as a batch file's ERRORLEVEL.
int DosCodeOf(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return DOS_GENERAL_FAILURE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return DOS_WRITE_FAILED;
    case ERROR_HANDLE_EOF:
      return DOS_READ_PAST_END;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_BAD_PATHNAME:
      return DOS_PATH_NOT_FOUND;
    case ERROR_ALREADY_EXISTS:
      return DOS_FILE_EXISTS;
    default:
      return error <= 255 ? static_cast<int>(error) : DOS_GENERAL_FAILURE;
  }
}

bool Fail(DosError* err, const std::string& name, const char* operation,
          DWORD error = GetLastError()) {
  return FailWithErrno(err, name, operation, DosCodeOf(error));
}

bool FailNotOpen(DosError* err, const std::string& name, const char* operation) {
  return FailWithErrno(err, name, operation, DOS_INVALID_HANDLE);
}

// The name's bytes are code page 437; Windows names are UTF-16.
std::wstring Wide(const std::string& name) {
  std::wstring wide;
  wide.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<uint8_t>(c);
    wide += byte < 128 ? static_cast<wchar_t>(byte) : static_cast<wchar_t>(Cp437ToUnicode(byte));
  }
  return wide;
}

std::wstring DirectoryOf(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) {
    // "C:NAME" is in the current directory of drive C.
    return path.size() >= 2 && path[1] == L':' ? path.substr(0, 2) : L".";
  }
  if (cut == 0 || (cut == 2 && path[1] == L':')) {
    return path.substr(0, cut + 1);  // the root
  }
  return path.substr(0, cut);
}

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// A handle as a C runtime descriptor, which the file classes keep; closing it closes both.
bool Adopt(HANDLE handle, int flags, int* fd, DosError* err, const std::string& name,
           const char* operation) {
  *fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (*fd < 0) {
    CloseHandle(handle);
    return FailWithErrno(err, name, operation, DOS_TOO_MANY_OPEN_FILES);
  }
  return true;
}

bool Open(const std::string& dos_name, DWORD access, DWORD disposition, int flags, int* fd,
          DosError* err, const char* operation) {
  // Others may read and write beside us, as the BBS does with its own files.
  const HANDLE handle =
      CreateFileW(Wide(HostPath(dos_name)).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return Fail(err, dos_name, operation);
  }
  return Adopt(handle, flags, fd, err, dos_name, operation);
}

// Descriptors opened at their end: every write goes to the end as it is then, whoever else
// appends (the handles also have write access, so that a cut-off line can be cut away again).
std::set<int> appending;
void (*temporary_created_hook)() = nullptr;

bool WriteOnce(int fd, const void* data, std::size_t count, DosError* err,
               const std::string& name) {
  if (fd < 0) {
    return FailNotOpen(err, name, "write");
  }
  if (count == 0) {
    return true;
  }
  if (count > 0xFFFFFFFFu) {
    return FailWithErrno(err, name, "write", DOS_WRITE_FAILED);
  }
  ++write_calls;
  DWORD written = 0;
  OVERLAPPED at_end{};
  at_end.Offset = 0xFFFFFFFF;
  at_end.OffsetHigh = 0xFFFFFFFF;
  const bool append = appending.count(fd) != 0;
  if (!WriteFile(HandleOf(fd), data, static_cast<DWORD>(count), &written,
                 append ? &at_end : nullptr)) {
    return Fail(err, name, "write");
  }
  if (written != count) {
    return FailWithErrno(err, name, "write", DOS_WRITE_FAILED);
  }
  return true;
}

// Temporary files being written, for RemovePendingTemporaries (which the console's control
// handler calls from its own thread). A slot's path is complete before its flag is set.
constexpr int PENDING_SLOTS = 16;
constexpr std::size_t PENDING_PATH = 32768;
struct PendingTemporary {
  std::atomic<bool> Used{false};
  wchar_t Path[PENDING_PATH] = {};
};
PendingTemporary pending[PENDING_SLOTS];

int RegisterPending(const std::wstring& path) {
  if (path.size() >= PENDING_PATH) {
    return -1;
  }
  for (int i = 0; i < PENDING_SLOTS; ++i) {
    if (pending[i].Used.load()) {
      continue;
    }
    path.copy(pending[i].Path, path.size());
    pending[i].Path[path.size()] = L'\0';
    pending[i].Used.store(true);
    return i;
  }
  return -1;
}

void ReleasePending(int* slot) {
  if (*slot >= 0) {
    pending[*slot].Used.store(false);
  }
  *slot = -1;
}

BOOL WINAPI RemoveTemporariesAndEnd(DWORD /*event*/) {
  RemovePendingTemporaries();
  return FALSE;  // the next handler, in the end Windows' own, ends the program
}

// Whether another program holds the file open so that it cannot be replaced now.
bool HeldByAnother(const std::wstring& target) {
  const HANDLE probe = CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

bool FileId(const std::string& dos_name, BY_HANDLE_FILE_INFORMATION* info) {
  const HANDLE handle = CreateFileW(Wide(HostPath(dos_name)).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool ok = GetFileInformationByHandle(handle, info) != 0;
  CloseHandle(handle);
  return ok;
}

}  // namespace

std::string HostPath(const std::string& dos_name) { return dos_name; }

// ---- DosFile ----

DosFile::~DosFile() {
  if (fd_ >= 0) {
    appending.erase(fd_);
    _close(fd_);
  }
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      appending.erase(fd_);
      _close(fd_);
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
  return Open(dos_name, GENERIC_READ, OPEN_EXISTING, _O_RDONLY | _O_BINARY, &fd_, err, "open");
}

bool DosFile::OpenAppend(const std::string& dos_name, DosError* err) {
  if (fd_ >= 0) {
    Close(nullptr);
  }
  name_ = dos_name;
  if (!Open(dos_name, GENERIC_WRITE, OPEN_EXISTING, _O_APPEND | _O_BINARY, &fd_, err, "open")) {
    return false;
  }
  appending.insert(fd_);
  return true;
}

bool DosFile::CreateInPlace(const std::string& dos_name, DosError* err) {
  if (fd_ >= 0) {
    Close(nullptr);
  }
  name_ = dos_name;
  return Open(dos_name, GENERIC_WRITE, CREATE_ALWAYS, _O_WRONLY | _O_BINARY, &fd_, err, "create");
}

bool DosFile::CreateNew(const std::string& dos_name, DosError* err) {
  if (fd_ >= 0) {
    Close(nullptr);
  }
  name_ = dos_name;
  if (!Open(dos_name, GENERIC_WRITE, CREATE_NEW, _O_APPEND | _O_BINARY, &fd_, err, "create")) {
    return false;
  }
  appending.insert(fd_);
  return true;
}

bool DosFile::IsRegularFile() const {
  return fd_ >= 0 && GetFileType(HandleOf(fd_)) == FILE_TYPE_DISK;
}

bool DosFile::WriteWhole(const void* data, std::size_t count, DosError* err) {
  if (fd_ < 0) {
    return FailNotOpen(err, name_, "write");
  }
  LARGE_INTEGER before{};
  const bool sized = GetFileSizeEx(HandleOf(fd_), &before) != 0;
  if (WriteOnce(fd_, data, count, err, name_)) {
    return true;
  }
  // The part that was written goes again: the file still ends with a whole line.
  if (sized && GetFileType(HandleOf(fd_)) == FILE_TYPE_DISK &&
      SetFilePointerEx(HandleOf(fd_), before, nullptr, FILE_BEGIN)) {
    SetEndOfFile(HandleOf(fd_));
  }
  return false;
}

bool DosFile::Stamp(FileStamp* stamp, DosError* err) const {
  *stamp = {};
  if (fd_ < 0) {
    return FailNotOpen(err, name_, "stat");
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(HandleOf(fd_), &info)) {
    return Fail(err, name_, "stat");
  }
  stamp->Device = info.dwVolumeSerialNumber;
  stamp->Inode = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  stamp->Size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  const uint64_t ticks = static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                         info.ftLastWriteTime.dwLowDateTime;  // 100 ns since 1601
  stamp->WrittenSeconds = static_cast<int64_t>(ticks / 10000000u);
  stamp->WrittenNanoseconds = static_cast<int64_t>(ticks % 10000000u) * 100;
  return true;
}

bool DosFile::Read(void* buffer, std::size_t count, std::size_t* got, DosError* err) {
  *got = 0;
  if (fd_ < 0) {
    return FailNotOpen(err, name_, "read");
  }
  char* out = static_cast<char*>(buffer);
  while (*got < count) {
    const std::size_t left = count - *got;
    const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!ReadFile(HandleOf(fd_), out + *got, chunk, &n, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) {
        break;
      }
      return Fail(err, name_, "read", error);
    }
    if (n == 0) {
      break;
    }
    *got += n;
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
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(position);
  if (!SetFilePointerEx(HandleOf(fd_), to, nullptr, FILE_BEGIN)) {
    return Fail(err, name_, "seek");
  }
  return true;
}

bool DosFile::Size(uint64_t* size, DosError* err) {
  *size = 0;
  if (fd_ < 0) {
    return FailNotOpen(err, name_, "size");
  }
  LARGE_INTEGER bytes;
  if (!GetFileSizeEx(HandleOf(fd_), &bytes)) {
    return Fail(err, name_, "size");
  }
  *size = bytes.QuadPart > 0 ? static_cast<uint64_t>(bytes.QuadPart) : 0;
  return true;
}

bool DosFile::Truncate(uint64_t size, DosError* err) {
  if (fd_ < 0) {
    return FailNotOpen(err, name_, "truncate");
  }
  if (size > static_cast<uint64_t>(LLONG_MAX)) {
    return FailWithErrno(err, name_, "truncate", DOS_INVALID_ACCESS);
  }
  // The end moves, the position stays, as ftruncate does it.
  const HANDLE handle = HandleOf(fd_);
  LARGE_INTEGER zero{};
  LARGE_INTEGER here{};
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFilePointerEx(handle, zero, &here, FILE_CURRENT) ||
      !SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
    return Fail(err, name_, "truncate");
  }
  SetFilePointerEx(handle, here, nullptr, FILE_BEGIN);
  return true;
}

bool DosFile::Close(DosError* err) {
  if (fd_ < 0) {
    return FailNotOpen(err, name_, "close");
  }
  const int fd = fd_;
  fd_ = -1;
  appending.erase(fd);
  if (_close(fd) != 0) {
    return FailWithErrno(err, name_, "close", DOS_INVALID_HANDLE);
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
  const std::wstring target = Wide(target_);
  const std::wstring dir = DirectoryOf(target);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // A read-only file stays protected, as it would against an open for writing (which an
    // administrator, or Wine run as root, would otherwise be let through).
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
      return FailWithErrno(err, dos_name, "create", DOS_ACCESS_DENIED);
    }
    // Opening for writing, as DOS would to overwrite it: a read-only file (5) or one another
    // program holds (32) stays as it is. A device (NUL, a printer) is written to directly.
    const HANDLE probe =
        CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
      return Fail(err, dos_name, "create");
    }
    if (GetFileType(probe) != FILE_TYPE_DISK) {
      return Adopt(probe, _O_WRONLY | _O_BINARY, &fd_, err, dos_name, "create");
    }
    CloseHandle(probe);
    if (HeldByAnother(target)) {
      return FailWithErrno(err, dos_name, "create", DOS_SHARING_VIOLATION);
    }
  } else {
    const DWORD missing = GetLastError();
    if (!IsDirectory(dir)) {
      return FailWithErrno(err, dos_name, "create", DOS_PATH_NOT_FOUND);
    }
    if (missing != ERROR_FILE_NOT_FOUND) {
      return Fail(err, dos_name, "create", missing);
    }
  }
  // The replacement takes the old file's attributes (archive, hidden, system), not its
  // read-only mark, which would refuse the rename.
  const DWORD keep =
      attributes == INVALID_FILE_ATTRIBUTES
          ? FILE_ATTRIBUTE_NORMAL
          : (attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
  // Beside the target, under a name of the same bytes the target's name is made of.
  const std::size_t cut = target_.find_last_of("\\/:");
  const std::string base = (cut == std::string::npos ? std::string() : target_.substr(0, cut + 1)) +
                           "." + target_.substr(cut == std::string::npos ? 0 : cut + 1) + ".";
  static std::atomic<uint32_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint32_t salt = static_cast<uint32_t>(GetTickCount64()) * 2654435761u ^
                    GetCurrentProcessId() * 40503u ^ (counter++ << 20);
    std::string temporary = base;
    for (int i = 0; i < 6; ++i, salt /= 36) {
      temporary += "0123456789abcdefghijklmnopqrstuvwxyz"[salt % 36];
    }
    const std::wstring wide = Wide(temporary);
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      keep == 0 ? FILE_ATTRIBUTE_NORMAL : keep, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
        continue;
      }
      return Fail(err, dos_name, "create", error);
    }
    if (!Adopt(handle, _O_WRONLY | _O_BINARY, &fd_, err, dos_name, "create")) {
      DeleteFileW(wide.c_str());
      return false;
    }
    if (temporary_created_hook != nullptr) {
      temporary_created_hook();
    }
    temporary_ = temporary;
    pending_slot_ = RegisterPending(wide);
    return true;
  }
  return FailWithErrno(err, dos_name, "create", DOS_FILE_EXISTS);
}

// Windows files carry no permission bits to take over: the copy gets what the folder gives.
bool AtomicFile::CreateCopyOf(const std::string& dos_name, const DosFile& /*source*/,
                              bool* source_refused, DosError* err) {
  if (source_refused != nullptr) {
    *source_refused = false;
  }
  return Create(dos_name, err);
}

bool AtomicFile::Write(const void* data, std::size_t count, DosError* err) {
  return WriteOnce(fd_, data, count, err, name_);
}

bool AtomicFile::Commit(bool sync, DosError* err) { return Place(sync, true, nullptr, err); }

bool AtomicFile::CommitNew(bool sync, bool* existed, DosError* err) {
  return Place(sync, false, existed, err);
}

bool AtomicFile::Place(bool sync, bool replace, bool* existed, DosError* err) {
  if (existed != nullptr) {
    *existed = false;
  }
  if (fd_ < 0) {
    return FailNotOpen(err, name_, "close");
  }
  const bool device = temporary_.empty();
  if (sync && !device && !FlushFileBuffers(HandleOf(fd_))) {
    Fail(err, name_, "write");
    Abort();
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  if (_close(fd) != 0) {
    FailWithErrno(err, name_, "close", DOS_INVALID_HANDLE);
    Abort();
    return false;
  }
  if (device) {
    return true;
  }
  const std::wstring target = Wide(target_);
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!MoveFileExW(Wide(temporary_).c_str(), target.c_str(), flags)) {
    const DWORD error = GetLastError();
    if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
      *existed = true;
      Abort();
      return true;
    }
    // Windows says "access denied" for a target another program holds open.
    FailWithErrno(err, name_, "rename",
                  HeldByAnother(target) ? DOS_SHARING_VIOLATION : DosCodeOf(error));
    Abort();
    return false;
  }
  ReleasePending(&pending_slot_);
  temporary_.clear();
  return true;
}

void AtomicFile::Abort() {
  if (fd_ >= 0) {
    _close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    DeleteFileW(Wide(temporary_).c_str());
    ReleasePending(&pending_slot_);
    temporary_.clear();
  }
}

// ---- queries ----

bool FileExists(const std::string& dos_name) {
  const DWORD attributes = GetFileAttributesW(Wide(HostPath(dos_name)).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool ChangeDirectory(const std::string& dos_name, DosError* err) {
  if (!SetCurrentDirectoryW(Wide(HostPath(dos_name)).c_str())) {
    return FailWithErrno(err, dos_name, "enter", DOS_PATH_NOT_FOUND);
  }
  return true;
}

bool SameFile(const std::string& dos_name_a, const std::string& dos_name_b) {
  BY_HANDLE_FILE_INFORMATION a;
  BY_HANDLE_FILE_INFORMATION b;
  return FileId(dos_name_a, &a) && FileId(dos_name_b, &b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

void RemovePendingTemporaries() noexcept {
  for (PendingTemporary& slot : pending) {
    if (slot.Used.load()) {
      DeleteFileW(slot.Path);
    }
  }
}

void RemoveTemporariesOnSignals() { SetConsoleCtrlHandler(RemoveTemporariesAndEnd, TRUE); }

void SetTemporaryCreatedHookForTest(void (*hook)()) { temporary_created_hook = hook; }

uint64_t WriteCallCount() { return write_calls.load(); }

}  // namespace tovik
