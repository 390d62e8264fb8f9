#pragma once
#include <string>
#include <vector>

#include "config/menu/window.h"
#include "platform/files/dos_directory.h"
#include "platform/files/run_lock.h"

// tovikcfg's wait for the board's lock, in the open: while another program holds it, a small
// window says so with the seconds waited, and Esc stops the wait. Keys are read without
// blocking between the attempts, so the wait never hides behind a frozen screen.
namespace tovik {

// The wait window's lines for the seconds waited.
std::vector<std::string> BoardWaitLines(unsigned waited_seconds);
WindowSpec BoardWaitWindow(const std::vector<std::string>& lines);

// Takes the lock of TOVIK.DAT in board as LockSettings does, showing the wait window on the
// console while another program holds it (nothing is shown when the lock is free). False, with
// DOS_LOCK_VIOLATION in *err, when the wait ran out or the sysop stopped it with Esc (*stopped
// tells which), and with the lock file's error when it is no file to lock. True also on a file
// system that takes no record locks (lock.Problem() says so).
bool WaitForBoard(Console& console, const DosDirectory& board, RunLock& lock, DosError* err,
                  bool* stopped);

// Why a save could not have the board.
enum class NotSaved {
  BOARD_BUSY,    // another program held it all the wait
  WAIT_STOPPED,  // the sysop stopped the wait
  LOCK_REFUSED,  // the lock file cannot carry the lock (err.Code is not 33)
};
NotSaved WhyNotSaved(const DosError& err, bool stopped);

// The window after a save that could not have the board: the edits are kept, and the sysop
// says whether to leave without saving them (Y) or go back to the menus (N or Esc).
std::vector<std::string> UnsavedLines(NotSaved why);
WindowSpec UnsavedWindow(const std::vector<std::string>& lines);
bool AskLeaveWithoutSaving(Console& console, NotSaved why);

}  // namespace tovik
