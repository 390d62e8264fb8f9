// The run lock on Windows: the same byte of the same lock file as on POSIX hosts, locked with
// LockFileEx. A server (SMB, or Wine's on a POSIX host) holds it for the handle, so programs on
// every machine and either host meet on it.
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/base/cp437.h"
#include "platform/files/dos_files.h"
#include "platform/files/run_lock.h"
#include "platform/files/win32_files.h"

namespace tovik {

namespace {

// The wait is counted in naps rather than read from a clock: a faked clock may stand still.
constexpr DWORD NAP_MILLISECONDS = 20;
constexpr unsigned NAPS_PER_SECOND = 50;
constexpr int OPEN_ATTEMPTS = 10;

struct LockFileOpen {
  HANDLE Handle = INVALID_HANDLE_VALUE;
  int Code = 0;
  const char* Operation = "open";
};

// Opened for reading and writing, made when missing; every other program may open it beside
// us. A lock file that is no plain file (a directory, a reparse point, a device) or that we
// may not write is the error: nothing is opened for reading alone, which would let whoever may
// only read the board hold it.
LockFileOpen OpenLockFile(const std::wstring& path) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  LockFileOpen result;
  for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      result.Code = DOS_ACCESS_DENIED;
      return result;
    }
    result.Operation = attributes == INVALID_FILE_ATTRIBUTES ? "create" : "open";
    result.Handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                attributes == INVALID_FILE_ATTRIBUTES ? CREATE_NEW : OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (result.Handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
          error == ERROR_FILE_NOT_FOUND) {
        continue;  // made or removed by another program a moment ago
      }
      result.Code = files::DosCodeOf(error);
      return result;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(result.Handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(result.Handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      CloseHandle(result.Handle);
      result.Handle = INVALID_HANDLE_VALUE;
      result.Code = DOS_GENERAL_FAILURE;
    }
    return result;
  }
  result.Code = DOS_ACCESS_DENIED;  // it keeps changing under us
  return result;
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
  const std::string name = LockFileNameFor(DosBaseName(dos_name));
  // The report names the lock file as the guarded file's name has it.
  const std::string base_name = DosBaseName(dos_name);
  const std::string walked = dos_name.substr(0, dos_name.size() - base_name.size());
  lock_file_ = walked + name;
  const LockFileOpen opened = OpenLockFile(
      files::JoinPath(DosDirectoryAccess::Path(guarded.Entry.Directory), Cp437ToWide(name)));
  if (opened.Handle == INVALID_HANDLE_VALUE) {
    return FailWithCode(err, lock_file_, opened.Operation, opened.Code);
  }
  const HANDLE handle = opened.Handle;
  const unsigned long naps = static_cast<unsigned long>(wait_seconds) * NAPS_PER_SECOND;
  for (unsigned long nap = 0;; ++nap) {
    OVERLAPPED at{};  // byte 0
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      handle_ = reinterpret_cast<std::intptr_t>(handle);
      held_ = true;
      return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
      // The one refusal a run goes on after: a file system that takes no record locks.
      CloseHandle(handle);
      DosError refused;
      files::Fail(&refused, lock_file_, "lock", error);
      problem_ = lock_file_ + " takes no record locks (" + DescribeError(refused) + ")";
      return true;
    }
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
      CloseHandle(handle);
      return files::Fail(err, lock_file_, "lock", error);
    }
    if (nap >= naps ||
        (keep_waiting && !keep_waiting(static_cast<unsigned>(nap / NAPS_PER_SECOND)))) {
      CloseHandle(handle);
      return FailWithCode(err, dos_name, "lock", DOS_LOCK_VIOLATION);
    }
    Sleep(NAP_MILLISECONDS);
  }
}

void RunLock::Release() {
  if (handle_ != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(handle_));  // closing the handle lets the lock go
  }
  handle_ = -1;
  held_ = false;
}

}  // namespace tovik
