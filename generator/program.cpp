#include "generator/program.h"

#include <cstdio>

#include "generator/activity_log.h"
#include "generator/command_line.h"
#include "generator/history_report.h"
#include "generator/run_driver.h"
#include "generator/show_graph.h"
#include "platform/base/dos_error.h"
#include "platform/files/dos_files.h"

namespace tovik {

namespace {

int PrintText(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 0;
}

int Dispatch(const GeneratorContext& run, const GeneratorOptions& options, ActivityLog& log) {
  if (options.History) {
    return PrintHistory(run);
  }
  return options.Show ? ShowGraphs(run, options.Shown) : RunGenerator(run, options, log);
}

// The board: the directory the program started in, or the one the -C names lead to, each
// walked from the one before.
void EnterBoard(const TovikPlatform& platform, const GeneratorOptions& options,
                DosDirectory* entered, const DosDirectory** board) {
  *board = &platform.Start;
  for (const std::string& dir : options.Directories) {
    DosDirectory next;
    DosError err;
    if (!EnterDirectory(**board, dir, &next, &err)) {
      ExitWithReport(err);
    }
    *entered = std::move(next);
    *board = entered;
  }
}

}  // namespace

int TovikMain(const std::vector<std::string>& args, const TovikPlatform& platform) {
  const GeneratorOptions options = ParseGeneratorOptions(args);
  if (options.Help) {
    return PrintText(GeneratorUsage());
  }
  if (options.Version) {
    return PrintText(VersionLine("tovik"));
  }
  LineConsoleOptions console_options = platform.Console;
  console_options.Quiet = options.Quiet || options.History || options.Show;
  LineConsole console(console_options);
  int code = 0;
  try {
    if (!options.Error.empty()) {
      ExitProgram(DOS_INVALID_PARAMETER,
                  {"tovik: " + options.Error + " (tovik --help lists the options)"});
    }
    DosDirectory entered;
    const DosDirectory* held = nullptr;
    EnterBoard(platform, options, &entered, &held);
    // What the run's file operations share: the listings of the directories it looks names up
    // in, and the files it stages while it holds the board.
    FileSession files;
    const DosDirectory board = held->SharingWith(files);
    const GeneratorContext run{
        .Board = board, .Time = platform.Time, .Console = console, .Observer = platform.Observer};
    // Here, not in the run, so that an error that ends the run still reaches the log.
    ActivityLog log(run);
    try {
      code = Dispatch(run, options, log);
    } catch (const ExitRequest& exit) {
      if (exit.Code != 0) {
        LogEndingError(log, exit.Lines);
      }
      throw;
    }
  } catch (const ExitRequest& exit) {
    for (const std::string& line : exit.Lines) {
      console.Report(line);
    }
    code = exit.Code;
  }
  console.Finish();
  return code;
}

}  // namespace tovik
