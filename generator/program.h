#pragma once
#include <string>
#include <vector>

#include "generator/run_context.h"
#include "platform/files/dos_directory.h"
#include "platform/process/clock.h"
#include "platform/terminal/line_console.h"

// tovik from its command line to its exit code: --help and --version before anything else
// (they touch no file), then the console (quiet for --quiet, and for --history and --show so
// that the CSV or the graphs alone are on standard output), the board's directory (the one the
// program started in, or the one the -C directories lead to), and --history, --show or the run.
// An early end's lines are reports (LineConsole::Report).
namespace tovik {

// What the entry point hands tovik: the host's parts (main), or a test's.
struct TovikPlatform {
  // The directory the program started in: the board's unless -C names another, and where the
  // -C names are walked from.
  const DosDirectory& Start;
  Clock& Time;
  RunObserver& Observer;
  // Where the console's lines go (tests capture them); its Quiet is set from the options.
  LineConsoleOptions Console;
};

// The entry point, what main() calls: args (the words after the program's name) to the exit
// code; the run itself is RunGenerator (run_driver.h). The console is left in its normal
// colours at the end.
int TovikMain(const std::vector<std::string>& args, const TovikPlatform& platform);

}  // namespace tovik
