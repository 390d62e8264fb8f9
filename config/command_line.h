#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "platform/files/dos_directory.h"

// tovikcfg's command line. The program edits TOVIK.DAT and reads no words; an option it does
// not know is an error rather than a start of the full-screen program, which would create
// TOVIK.DAT in the wrong place. An option is one member here and one row in the .cpp's table.
namespace tovik {

struct ConfigOptions : CommandLine {};

ConfigOptions ParseConfigOptions(const std::vector<std::string>& args);

// The text of --help.
std::string ConfigUsage();

// Everything the command line asks before the terminal is taken: --help or --version
// (printed on standard output, no file touched), a misused or unknown option (a line on
// standard error, DOS_INVALID_PARAMETER), the -C directories, each walked from the one before
// and the first from start, the last held in *entered (a line on standard error, 3, when one
// cannot be entered). Returns the exit code when the program ends here.
std::optional<int> HandleConfigCommandLine(const ConfigOptions& options, const DosDirectory& start,
                                           DosDirectory* entered);

}  // namespace tovik
