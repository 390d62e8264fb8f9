#pragma once
#include <cstdint>
#include <string>

#include "platform/base/dos_error.h"

// One program at a time on a directory's shared files: an advisory lock that nodes of a BBS
// take before reading a file they will replace and keep until it is replaced.
//
// The lock lives on an open handle, so it ends with the process however the process ends
// (killed, crashed): nothing is left behind that a later run would have to clear, and no
// file whose mere presence means "locked" is ever made. It never locks the guarded file
// itself, which is replaced by a rename and so would take the lock away with the old file.
namespace tovik {

class RunLock {
 public:
  RunLock() = default;
  ~RunLock();  // releases
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock that guards the file dos_name (a DOS name), waiting up to wait_seconds for
  // another holder to let go; then fails with DOS_LOCK_VIOLATION. A file system that has no
  // such locks is not a failure: the lock is then simply not held (Held() is false).
  bool Acquire(const std::string& dos_name, unsigned wait_seconds, DosError* err);
  void Release();
  bool Held() const { return held_; }

 private:
  std::intptr_t handle_ = -1;  // the host's handle of what is locked
  bool held_ = false;
};

}  // namespace tovik
