#include "generator/command_line.h"

#include <span>

namespace tovik {

namespace {

using Row = OptionRow<GeneratorOptions>;

const Row ROWS[] = {
    {{'h', "help", nullptr, "show this help and exit"}, &GeneratorOptions::Help},
    {{'\0', "version", nullptr, "show the version and exit"}, &GeneratorOptions::Version},
    {{'C', "directory", "DIR", "run in DIR (the BBS's directory) instead of the current one"},
     nullptr,
     nullptr,
     &GeneratorOptions::Directories},
    {{'\0', "quiet", nullptr, "print nothing but error reports, on standard error"},
     &GeneratorOptions::Quiet},
    {{'\0', "history", nullptr, "print both histories of TOVIK.DAT as CSV; change nothing"},
     &GeneratorOptions::History},
    {{'\0', "html", "DIR", "with the screens, write the web pages TOVIK.HTM and TOVIM.HTM in DIR"},
     &GeneratorOptions::Html,
     &GeneratorOptions::HtmlDir},
    {{'\0', "bbs", "PKG:DIR",
      "read the totals from the board package PKG (synchronet, wwiv, enigma) in DIR, not from "
      "SYSINFO.BBS and "
      "USERS.BBS"},
     &GeneratorOptions::BbsGiven,
     &GeneratorOptions::Bbs},
    {{'\0', "calls", "N", "take N as the board's total of calls"},
     &GeneratorOptions::CallsGiven,
     &GeneratorOptions::Calls},
    {{'\0', "messages", "N", "take N as the board's total of posted messages"},
     &GeneratorOptions::MessagesGiven,
     &GeneratorOptions::Messages},
};

}  // namespace

GeneratorOptions ParseGeneratorOptions(const std::vector<std::string>& args) {
  GeneratorOptions options = ParseOptions(args, std::span<const Row>(ROWS));
  std::string error;
  if (!ParseBoardChoice(
          options.BbsGiven ? &options.Bbs : nullptr, options.CallsGiven ? &options.Calls : nullptr,
          options.MessagesGiven ? &options.Messages : nullptr, &options.Board, &error) &&
      options.Error.empty()) {
    options.Error = error;
  }
  return options;
}

std::string GeneratorUsage() {
  return "Usage: tovik [OPTION]... [FORCE]\n"
         "Reads SYSINFO.BBS and USERS.BBS, keeps the history in TOVIK.DAT and writes the\n"
         "graph screens when a total or the day changed, or when FORCE is given.\n"
         "Exit code 0: new screens written; 1: nothing changed; see tovik(1) for the rest.\n"
         "\n" +
         OptionsHelp(NamesOf(std::span<const Row>(ROWS)));
}

}  // namespace tovik
