/*
 * Takes the board's lock by naming the settings file to RunLock; the function that exits on
 * failure wraps the one that returns it, so both use one name and one wait limit.
 */
#include "common/board_lock.h"

#include "common/settings_record.h"

namespace tovik {

void LockSettings(const DosDirectory& board, RunLock& lock, const LockWaitObserver& keep_waiting) {
  DosError err;
  if (!TryLockSettings(board, lock, &err, keep_waiting)) {
    ExitWithReport(err);
  }
}

bool TryLockSettings(const DosDirectory& board, RunLock& lock, DosError* err,
                     const LockWaitObserver& keep_waiting) {
  return lock.Acquire(board, SETTINGS_FILE_NAME, SETTINGS_LOCK_WAIT_SECONDS, err, keep_waiting);
}

std::string RunningUnlockedText(const RunLock& lock) {
  return "running without the board's lock: " + lock.Problem();
}

}  // namespace tovik
