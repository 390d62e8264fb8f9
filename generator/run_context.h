#pragma once
#include "platform/files/dos_directory.h"
#include "platform/process/clock.h"
#include "platform/terminal/line_console.h"

// What a run of tovik is handed by its entry point (program.cpp) and passes down to each unit
// that needs it, as ninja's NinjaMain is handed its disk: the board's directory, which every
// file of the run is named from (TOVIK.DAT, its lock, the log, the BBS's files, the screens,
// the pick list and its entries, the web pages) and which shares the run's FileSession; the clock,
// which the log's stamps, the day of the history and the pauses of a second read of a board's file
// all take; the console its lines go to; and the observer of what the run does that tests count.
// Nothing below the entry point names a file from the process's current directory, reads the host's
// clock or writes to the process's output itself; tests hand in parts of their own.
namespace tovik {

// What a run tells whoever watches it, for the budgets the tests assert. The entry point hands
// in one that watches nothing.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // A read call of USERS.BBS.
  virtual void UsersRead() {}
  // A block read of a pick-list copy's source.
  virtual void CopyBlockRead() {}
};

struct GeneratorContext {
  const DosDirectory& Board;
  Clock& Time;
  LineConsole& Console;
  RunObserver& Observer;
};

}  // namespace tovik
