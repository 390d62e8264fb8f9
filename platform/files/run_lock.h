#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/base/dos_error.h"
#include "platform/files/dos_directory.h"

// One program at a time on a board's shared files, whichever node, machine or host it runs
// on: an advisory record lock on one byte of a lock file beside the guarded file, taken before
// reading a file that will be replaced and kept until it is replaced.
//
// The lock file is the guarded file's name with the extension LCK, in the directory where the
// guarded file's symbolic links end (walked and judged as for a file to be written), so every
// node that reaches the file, through whatever link, meets the same lock. Record locks are
// what network file systems carry to the server (NFS through its lock manager, SMB), and both
// hosts' kinds meet on one byte. The lock fails closed: a lock file that is not a plain file
// (a directory, a link, a socket, a device), or that cannot be opened for writing, is an
// error, and so is every refusal of the lock but one: a file system that takes no record
// locks at all, where the run goes on without it and says so.
//
// The lock file is created when missing, taking the guarded file's owner and group, with read
// and write bits for those who may write the guarded file and for no one else (a read lock
// needs read access: who could read but not write it could hold the board); one whose read
// bits reach further is narrowed by a run that owns it. It is never replaced or removed and
// holds nothing anyone reads. The lock lives on an open handle: it ends with the process
// however the process ends, and nothing is left that a later run would have to clear. It
// never locks the guarded file itself, which is replaced by a rename and so would take the
// lock away with the old file.
namespace tovik {

// Asked before every pause of a wait with the whole seconds waited so far; false stops the
// wait.
using LockWaitObserver = std::function<bool(unsigned waited_seconds)>;

class RunLock {
 public:
  RunLock() = default;
  ~RunLock();  // releases
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock that guards the file dos_name (walked from base), waiting up to
  // wait_seconds for another holder to let go; then, or when keep_waiting says stop, fails
  // with DOS_LOCK_VIOLATION (Holder() then tells who held it, where the system says). A lock
  // file that is not a plain file, or cannot be made or opened for writing, fails with its
  // error (5; 31 for a device, a FIFO or a socket) and changes nothing. Only where the file
  // system takes no record locks at all does it succeed without the lock: Held() is false and
  // Problem() tells why, for the caller to say so.
  bool Acquire(const DosDirectory& base, const std::string& dos_name, unsigned wait_seconds,
               DosError* err, const LockWaitObserver& keep_waiting = {});
  void Release();
  bool Held() const { return held_; }
  // Why the last Acquire went on without the lock; empty when it was taken.
  const std::string& Problem() const { return problem_; }
  // The host path of the lock file the last Acquire used (or could not use).
  const std::string& LockFile() const { return lock_file_; }
  // The process that held the lock when the last Acquire gave up waiting; 0 when the system
  // does not say (as for open file description locks, which belong to no process).
  long Holder() const { return holder_; }

 private:
  std::intptr_t handle_ = -1;  // the host's handle of the open lock file
  bool held_ = false;
  std::string problem_;
  std::string lock_file_;
  long holder_ = 0;
};

// The lock file's name for a guarded file's base name: TOVIK.DAT gives TOVIK.LCK.
std::string LockFileNameFor(const std::string& base_name);
// The last component of a DOS name: C:\BBS\TOVIK.DAT gives TOVIK.DAT.
std::string DosBaseName(const std::string& dos_name);

}  // namespace tovik
