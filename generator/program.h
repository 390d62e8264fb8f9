#pragma once
#include <string>
#include <vector>

#include "generator/run_context.h"
#include "platform/process/clock.h"
#include "platform/terminal/line_console.h"

// tovik from its command line to its exit code: --help and --version before anything else
// (they touch no file), then the console (quiet for --quiet, and for --history and --show so
// that the CSV or the graphs alone are on standard output), the -C directories, and --history,
// --show or the run. An early end's lines are reports (LineReport).
namespace tovik {

// args: the words after the program's name. clock and observer: the run's (the host's clock and
// an observer that watches nothing; tests hand in their own). console_options: where the
// console's lines go (tests capture them); its Quiet is set from the options. The console is
// left in its normal colours at the end.
int RunTovik(const std::vector<std::string>& args, Clock& clock, RunObserver& observer,
             LineConsoleOptions console_options = {});

}  // namespace tovik
