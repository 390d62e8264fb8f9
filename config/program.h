#pragma once
#include <string>
#include <vector>

// tovikcfg from its command line to its exit code: --help, --version and the -C directories
// before the terminal is looked at; then the terminal, or a line saying why there is none
// (exit code 1); then the menus on the console over it, and after the terminal is given back,
// an early end's report on standard output and the notices on standard error.
namespace tovik {

// The entry point, what main() calls: args (the words after the program's name) to the exit
// code; the run itself is RunConfig (config_app.h).
int TovikcfgMain(const std::vector<std::string>& args);

}  // namespace tovik
