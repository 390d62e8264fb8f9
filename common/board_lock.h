#pragma once
#include <string>

#include "platform/base/dos_error.h"
#include "platform/files/run_lock.h"

// The board's lock: one program at a time goes from reading TOVIK.DAT to replacing it
// (run_lock.h says how the lock is taken and where its file lives). board is the directory
// TOVIK.DAT is named from.
namespace tovik {

// How long a program waits for another one that holds TOVIK.DAT's lock.
inline constexpr unsigned SETTINGS_LOCK_WAIT_SECONDS = 30;

// Takes the lock; ends the program with error 33 (lock violation) after
// SETTINGS_LOCK_WAIT_SECONDS or when keep_waiting stops the wait, and with the lock file's
// error when it is no file to lock. Only on a file system that takes no record locks is the
// lock not held, and it says why.
void LockSettings(const DosDirectory& board, RunLock& lock,
                  const LockWaitObserver& keep_waiting = {});
// LockSettings giving its failure in *err instead of ending the program.
bool TryLockSettings(const DosDirectory& board, RunLock& lock, DosError* err,
                     const LockWaitObserver& keep_waiting = {});
// The words a program says when it goes on without the board's lock.
std::string RunningUnlockedText(const RunLock& lock);

}  // namespace tovik
