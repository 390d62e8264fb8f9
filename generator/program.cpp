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
  return options.Show ? ShowGraphs(run, options.Shown) : RunGenerator(run, options, log);
}

}  // namespace

int RunTovik(const std::vector<std::string>& args, Clock& clock, RunObserver& observer,
             LineConsoleOptions console_options) {
  const GeneratorOptions options = ParseGeneratorOptions(args);
  if (options.Help) {
    return PrintText(GeneratorUsage());
  }
  if (options.Version) {
    return PrintText(VersionLine("tovik"));
  }
  console_options.Quiet = options.Quiet || options.History || options.Show;
  LineConsole console(console_options);
  const GeneratorContext run{.Time = clock, .Console = console, .Observer = observer};
  // Here, not in the run, so that an error that ends the run still reaches the log.
  ActivityLog log(run);
  int code = 0;
  try {
    code = Dispatch(run, options, log);
  } catch (const ExitRequest& exit) {
    if (exit.Code != 0) {
      LogEndingError(log, exit.Lines);
    }
    for (const std::string& line : exit.Lines) {
      console.Report(line);
    }
    code = exit.Code;
  }
  console.Finish();
  return code;
}

}  // namespace tovik
