// The run lock on Windows: the same byte of the same lock file as on POSIX hosts, locked with
// LockFileEx. A server (SMB, or Wine's on a POSIX host) holds it for the handle, so programs on
// every machine and either host meet on it.
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/base/cp437.h"
#include "platform/files/dos_files.h"
#include "platform/files/run_lock.h"

namespace tovik {

namespace {

// The wait is counted in naps rather than read from a clock: a faked clock may stand still.
constexpr DWORD NAP_MILLISECONDS = 20;
constexpr unsigned NAPS_PER_SECOND = 50;

// The lock file beside the guarded file: its directory part as given.
std::string LockFileBeside(const std::string& name) {
  const std::string base = DosBaseName(name);
  return name.substr(0, name.size() - base.size()) + LockFileNameFor(base);
}

int DosCodeOf(DWORD error) { return error > 0 && error <= 255 ? static_cast<int>(error) : 31; }

// Opened for reading and writing where the user may, else for reading, which locks as well
// on Windows; made when missing. Every other program may open it beside us.
HANDLE OpenLockFile(const std::wstring& path, DWORD* error) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  for (;;) {
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
      handle = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND) {
      *error = GetLastError();
      return handle;
    }
    handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE &&
        (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)) {
      continue;  // another program made it a moment ago
    }
    *error = GetLastError();
    return handle;
  }
}

}  // namespace

RunLock::~RunLock() { Release(); }

bool RunLock::Acquire(const std::string& dos_name, unsigned wait_seconds, DosError* err,
                      const LockWaitObserver& keep_waiting) {
  Release();
  problem_.clear();
  lock_file_ = LockFileBeside(HostPath(dos_name));
  DWORD error = 0;
  const HANDLE handle = OpenLockFile(Cp437ToWide(lock_file_), &error);
  if (handle == INVALID_HANDLE_VALUE) {
    DosError failed;
    FailWithCode(&failed, lock_file_, error == ERROR_FILE_NOT_FOUND ? "create" : "open",
                 DosCodeOf(error));
    problem_ = DescribeError(failed);
    return true;
  }
  const unsigned long naps = static_cast<unsigned long>(wait_seconds) * NAPS_PER_SECOND;
  for (unsigned long nap = 0;; ++nap) {
    OVERLAPPED at{};  // byte 0
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      handle_ = reinterpret_cast<std::intptr_t>(handle);
      held_ = true;
      return true;
    }
    error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
      CloseHandle(handle);
      DosError refused;
      FailWithCode(&refused, lock_file_, "lock", DosCodeOf(error));
      problem_ = lock_file_ + " takes no record locks (" + DescribeError(refused) + ")";
      return true;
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
