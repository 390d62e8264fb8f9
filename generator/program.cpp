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
  if (!options.Error.empty()) {
    ExitProgram(DOS_INVALID_PARAMETER,
                {"tovik: " + options.Error + " (tovik --help lists the options)"});
  }
  for (const std::string& dir : options.Directories) {
    DosError err;
    if (!ChangeDirectory(dir, &err)) {
      ExitWithReport(err);
    }
  }
  if (options.History) {
    return PrintHistory();
  }
  return options.Show ? ShowGraphs(options.Shown) : RunGenerator(run, options, log);
}

}  // namespace

int RunTovik(const std::vector<std::string>& args, Clock& clock, RunObserver& observer,
             LineConsoleOptions console) {
  const GeneratorOptions options = ParseGeneratorOptions(args);
  if (options.Help) {
    return PrintText(GeneratorUsage());
  }
  if (options.Version) {
    return PrintText(VersionLine("tovik"));
  }
  console.Quiet = options.Quiet || options.History || options.Show;
  LineConsoleInit(console);
  // Here, not in the run, so that an error that ends the run still reaches the log.
  const GeneratorContext run{.Time = clock, .Observer = observer};
  ActivityLog log(run);
  try {
    return Dispatch(run, options, log);
  } catch (const ExitRequest& exit) {
    if (exit.Code != 0) {
      LogEndingError(log, exit.Lines);
    }
    for (const std::string& line : exit.Lines) {
      LineReport(line);
    }
    return exit.Code;
  }
}

}  // namespace tovik
