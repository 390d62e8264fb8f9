/*
 * Turns tovikcfg's arguments into options and settles whatever can end the program before the full
 * screen starts. The ROWS table drives both the parsing and the option list in the help text, so a
 * new row reaches both. HandleConfigCommandLine then returns an exit code to stop with, or nullopt
 * to go on with the directory left in *entered.
 */
#include "config/command_line.h"

#include <cstdio>
#include <span>

#include "platform/files/dos_files.h"

namespace tovik {

namespace {

using Row = OptionRow<ConfigOptions>;

const Row ROWS[] = {
    {{'h', "help", nullptr, "show this help and exit"}, &ConfigOptions::Help},
    {{'\0', "version", nullptr, "show the version and exit"}, &ConfigOptions::Version},
    {{'C', "directory", "DIR", "edit DIR's TOVIK.DAT (the BBS's directory)"},
     nullptr,
     nullptr,
     &ConfigOptions::Directories},
};

// Hands code back so that a caller can print and return the exit code in one statement.
int Print(std::FILE* stream, const std::string& text, int code) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  return code;
}

}  // namespace

ConfigOptions ParseConfigOptions(const std::vector<std::string>& args) {
  return ParseOptions(args, std::span<const Row>(ROWS));
}

std::string ConfigUsage() {
  return "Usage: tovikcfg [OPTION]...\n"
         "Edits the settings in TOVIK.DAT on a full-screen menu with a live preview of\n"
         "the graph, on a terminal of at least 80 x 24. TOVIK.DAT is saved only when\n"
         "Quit is confirmed.\n"
         "\n" +
         OptionsHelp(NamesOf(std::span<const Row>(ROWS)));
}

std::optional<int> HandleConfigCommandLine(const ConfigOptions& options, const DosDirectory& start,
                                           DosDirectory* entered) {
  if (options.Help) {
    return Print(stdout, ConfigUsage(), 0);
  }
  if (options.Version) {
    return Print(stdout, VersionLine("tovikcfg"), 0);
  }
  // A parser error takes precedence over an unknown option, and of several unknown options the
  // first is named.
  std::string misuse = options.Error;
  if (misuse.empty() && !options.Unknown.empty()) {
    misuse = "unknown option " + options.Unknown.front();
  }
  if (!misuse.empty()) {
    return Print(stderr, "tovikcfg: " + misuse + " (tovikcfg --help lists the options)\n",
                 DOS_INVALID_PARAMETER);
  }
  // from moves to *entered after the first step, so -C A -C B enters B from A. Each step fills a
  // separate next, because *entered may be the directory being walked from. Without -C, *entered
  // is left as the caller set it.
  const DosDirectory* from = &start;
  for (const std::string& dir : options.Directories) {
    DosDirectory next;
    DosError err;
    if (!EnterDirectory(*from, dir, &next, &err)) {
      return Print(stderr, FormatErrorReport(err) + "\n", err.Code);
    }
    *entered = std::move(next);
    from = entered;
  }
  return std::nullopt;
}

}  // namespace tovik
