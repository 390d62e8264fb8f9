// Files on Windows: a DOS name is a native name there (drive letters are drives, '\' and '/'
// both separate, the file system ignores case), and Windows' error numbers are DOS's own.
#include <windows.h>

#include <climits>
#include <cstdint>
#include <string>

#include "platform/base/cp437.h"
#include "platform/files/dos_files.h"
#include "platform/files/dos_files_host.h"
#include "platform/files/win32_files.h"

namespace tovik {

namespace files {

// Windows' numbers are DOS's; a full disk is the write that did not complete, as on every
// host. Numbers beyond a byte would not survive as a batch file's ERRORLEVEL.
int DosCodeOf(DWORD error) {
  switch (error) {
    // A failed call that left no error number must still report a failure, so success is never
    // passed on as a code.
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
      // An unlisted number passes through if it fits in a byte: a sharing violation stays 32,
      // while ERROR_IO_DEVICE (1117) becomes DOS_GENERAL_FAILURE.
      return error <= 255 ? static_cast<int>(error) : DOS_GENERAL_FAILURE;
  }
}

bool Fail(DosError* err, const std::string& name, const char* operation, DWORD error) {
  return FailWithCode(err, name, operation, DosCodeOf(error));
}

bool WriteOnce(const HostHandle& handle, const void* data, std::size_t count, DosError* err,
               const std::string& name, FileSteps* steps) {
  if (!handle.IsOpen()) {
    return FailNotOpen(err, name, "write");
  }
  if (count == 0) {
    return true;
  }
  if (count > 0xFFFFFFFFu) {
    return FailWithCode(err, name, "write", DOS_WRITE_FAILED);
  }
  if (steps != nullptr) {
    steps->BeforeWrite();
  }
  DWORD written = 0;
  OVERLAPPED at_end{};
  at_end.Offset = 0xFFFFFFFF;
  at_end.OffsetHigh = 0xFFFFFFFF;
  if (!WriteFile(HandleOf(handle), data, static_cast<DWORD>(count), &written,
                 handle.Append ? &at_end : nullptr)) {
    return Fail(err, name, "write");
  }
  if (written != count) {
    return FailWithCode(err, name, "write", DOS_WRITE_FAILED);
  }
  return true;
}

// The position matters to reads and to writes without Append; WriteOnce ignores it on an appending
// handle. Seeking past the end is allowed and does not lengthen the file by itself.
bool SeekHost(const HostHandle& handle, uint64_t position, const std::string& name, DosError* err) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(position);
  if (!SetFilePointerEx(HandleOf(handle), to, nullptr, FILE_BEGIN)) {
    return Fail(err, name, "seek");
  }
  return true;
}

bool SizeOfHost(const HostHandle& handle, uint64_t* size, const std::string& name, DosError* err) {
  LARGE_INTEGER bytes;
  if (!GetFileSizeEx(HandleOf(handle), &bytes)) {
    return Fail(err, name, "size");
  }
  *size = bytes.QuadPart > 0 ? static_cast<uint64_t>(bytes.QuadPart) : 0;
  return true;
}

bool TruncateHost(const HostHandle& handle, uint64_t size, const std::string& name, DosError* err) {
  // The end moves, the position stays, as ftruncate does it.
  const HANDLE host = HandleOf(handle);
  // Moving by zero from the current position changes nothing and only reports where the handle
  // stands. SetEndOfFile cuts or extends at the file pointer, so the pointer has to go to the new
  // size first and back afterwards.
  LARGE_INTEGER zero{};
  LARGE_INTEGER here{};
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFilePointerEx(host, zero, &here, FILE_CURRENT) ||
      !SetFilePointerEx(host, to, nullptr, FILE_BEGIN) || !SetEndOfFile(host)) {
    return Fail(err, name, "truncate");
  }
  SetFilePointerEx(host, here, nullptr, FILE_BEGIN);
  return true;
}

void CloseHostHandle(const HostHandle& handle) { CloseHandle(HandleOf(handle)); }

}  // namespace files

namespace {

using files::Fail;
using files::FailNotOpen;
using files::HandleOf;
using files::WriteOnce;

// How often a name whose entry changes between its walk and its open is walked again.
constexpr int OPEN_ATTEMPTS = 3;

struct EntryOpen {
  LinkRule Rule;
  DWORD Access;
  DWORD FallbackAccess;  // tried when Access is denied; 0 for none
  DWORD Disposition;
  bool MustExist;
  const char* Operation;
};

// Opens the entry the name is walked to, a reparse point swapped in meanwhile not followed,
// and makes sure it is the entry that was judged. Others may read and write beside us, as
// the BBS does with its own files.
bool OpenEntry(const DosDirectory& base, const std::string& dos_name, const EntryOpen& how,
               HostHandle* opened, DosError* err) {
  for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
    files::WalkedEntry walked;
    if (!files::Walk(base, dos_name, how.Rule, how.Operation, &walked, err)) {
      return false;
    }
    const DosEntry& entry = walked.Entry;
    if (entry.Name.empty() || entry.IsDirectory) {
      return FailWithCode(err, dos_name, how.Operation, DOS_ACCESS_DENIED);
    }
    if (!entry.Exists && how.MustExist) {
      return FailWithCode(err, dos_name, how.Operation, DOS_FILE_NOT_FOUND);
    }
    if (entry.Exists && how.Disposition == CREATE_NEW) {
      return FailWithCode(err, dos_name, how.Operation, DOS_FILE_EXISTS);
    }
    if (FileSteps* steps = entry.Directory.Steps()) {
      steps->BeforeOpen(entry.Name);
    }
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE handle = CreateFileW(walked.Path.c_str(), how.Access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, how.Disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED &&
        how.FallbackAccess != 0) {
      if (FileSteps* steps = entry.Directory.Steps()) {
        steps->BeforeOpen(entry.Name);
      }
      handle =
          CreateFileW(walked.Path.c_str(), how.FallbackAccess, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, how.Disposition, flags, nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND && entry.Exists) {
        continue;  // gone meanwhile: walked again
      }
      if (error == ERROR_FILE_EXISTS) {
        return FailWithCode(err, dos_name, how.Operation, DOS_FILE_EXISTS);
      }
      return Fail(err, dos_name, how.Operation, error);
    }
    // What was missing is ours when we made it; what the walk found must be what is open.
    if ((!entry.Exists && how.Disposition != OPEN_EXISTING) ||
        files::SameAsWalked(walked, handle)) {
      opened->Value = reinterpret_cast<std::intptr_t>(handle);
      return true;
    }
    CloseHandle(handle);
  }
  return FailWithCode(err, dos_name, how.Operation, DOS_ACCESS_DENIED);
}

}  // namespace

bool DosFile::OpenRead(const DosDirectory& base, const std::string& dos_name, DosError* err) {
  StartOpen(base, dos_name);
  return OpenEntry(base, dos_name, {LinkRule::READ, GENERIC_READ, 0, OPEN_EXISTING, true, "open"},
                   &handle_, err);
}

bool DosFile::OpenAppend(const DosDirectory& base, const std::string& dos_name, DosError* err) {
  StartOpen(base, dos_name);
  // Read access too, where given, for what is read of the file's end.
  if (!OpenEntry(base, dos_name,
                 {LinkRule::WRITE, GENERIC_READ | GENERIC_WRITE, GENERIC_WRITE, OPEN_EXISTING, true,
                  "open"},
                 &handle_, err)) {
    return false;
  }
  handle_.Append = true;
  return true;
}

bool DosFile::CreateInPlace(const DosDirectory& base, const std::string& dos_name, DosError* err) {
  StartOpen(base, dos_name);
  return OpenEntry(base, dos_name,
                   {LinkRule::WRITE, GENERIC_WRITE, 0, CREATE_ALWAYS, false, "create"}, &handle_,
                   err);
}

bool DosFile::CreateNew(const DosDirectory& base, const std::string& dos_name, DosError* err) {
  StartOpen(base, dos_name);
  if (!OpenEntry(base, dos_name, {LinkRule::WRITE, GENERIC_WRITE, 0, CREATE_NEW, false, "create"},
                 &handle_, err)) {
    return false;
  }
  handle_.Append = true;
  return true;
}

bool DosFile::IsRegularFile() const {
  return handle_.IsOpen() && GetFileType(HandleOf(handle_)) == FILE_TYPE_DISK;
}

bool DosFile::WriteWhole(const void* data, std::size_t count, DosError* err) {
  if (!handle_.IsOpen()) {
    return FailNotOpen(err, name_, "write");
  }
  LARGE_INTEGER before{};
  const bool sized = GetFileSizeEx(HandleOf(handle_), &before) != 0;
  if (WriteOnce(handle_, data, count, err, name_, steps_)) {
    return true;
  }
  // The part that was written goes again: the file still ends with a whole line.
  if (sized && GetFileType(HandleOf(handle_)) == FILE_TYPE_DISK &&
      SetFilePointerEx(HandleOf(handle_), before, nullptr, FILE_BEGIN)) {
    SetEndOfFile(HandleOf(handle_));
  }
  return false;
}

bool DosFile::Stamp(FileStamp* stamp, DosError* err) const {
  *stamp = {};
  if (!handle_.IsOpen()) {
    return FailNotOpen(err, name_, "stat");
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(HandleOf(handle_), &info)) {
    return Fail(err, name_, "stat");
  }
  stamp->Device = info.dwVolumeSerialNumber;
  stamp->Inode = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  stamp->Size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  // The ticks are split into whole seconds and a rest in nanoseconds: 25000003 ticks give 2
  // seconds and 300 nanoseconds. The seconds count from 1601, not from 1970 as in the POSIX twin,
  // so stamps of the two hosts do not compare.
  const uint64_t ticks = static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                         info.ftLastWriteTime.dwLowDateTime;  // 100 ns since 1601
  stamp->WrittenSeconds = static_cast<int64_t>(ticks / 10000000u);
  stamp->WrittenNanoseconds = static_cast<int64_t>(ticks % 10000000u) * 100;
  return true;
}

bool DosFile::Read(void* buffer, std::size_t count, std::size_t* got, DosError* err) {
  *got = 0;
  if (!handle_.IsOpen()) {
    return FailNotOpen(err, name_, "read");
  }
  char* out = static_cast<char*>(buffer);
  while (*got < count) {
    const std::size_t left = count - *got;
    // ReadFile also takes a 32-bit count, so large reads go in pieces of at most 1 GiB: 0x90000000
    // bytes are asked for as 0x40000000, 0x40000000 and 0x10000000. A short piece only makes the
    // loop ask for the rest.
    const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!ReadFile(HandleOf(handle_), out + *got, chunk, &n, nullptr)) {
      const DWORD error = GetLastError();
      // A pipe whose writer has gone counts as the end of the data. The read then succeeds, with
      // *got below count.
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

bool DosFile::Close(DosError* err) {
  if (!handle_.IsOpen()) {
    return FailNotOpen(err, name_, "close");
  }
  const HANDLE handle = HandleOf(handle_);
  // Reset before the close, so that even a failed CloseHandle does not leave the old value behind
  // to be closed twice, when Windows may have given it to another object.
  handle_ = HostHandle{};
  if (!CloseHandle(handle)) {
    return FailWithCode(err, name_, "close", DOS_INVALID_HANDLE);
  }
  return true;
}

}  // namespace tovik
