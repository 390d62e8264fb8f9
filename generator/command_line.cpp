/*
 * Turns tovik's arguments into a GeneratorOptions and produces its help text, both from one table
 * of options. ParseOptions fills the members first; the checks that span several options come
 * after it, because they need the finished values. Problems are reported as text in Error, where
 * the first one found is kept, and nothing here ends the program.
 */
#include "generator/command_line.h"

#include <span>

#include "common/text_helpers.h"
#include "platform/base/manuals.h"

namespace tovik {

namespace {

using Row = OptionRow<GeneratorOptions>;

// Each row ties an option's names and help to the members that receive it: a flag, then a text,
// then a list, with nullptr for a place not used. An option with a value sets a flag as well, so
// one given with an empty value still differs from one left out.
const Row ROWS[] = {
    {{'h', "help", nullptr, "show this help and exit"}, &GeneratorOptions::Help},
    {{'\0', "version", nullptr, "show the version and exit"}, &GeneratorOptions::Version},
    {{'C', "directory", "DIR", "work in DIR, the BBS's directory, not the current one"},
     nullptr,
     nullptr,
     &GeneratorOptions::Directories},
    {{'\0', "quiet", nullptr, "print nothing but error reports, on standard error"},
     &GeneratorOptions::Quiet},
    {{'\0', "history", nullptr, "print both histories of TOVIK.DAT as CSV; change nothing"},
     &GeneratorOptions::History},
    {{'\0', "show", nullptr, "draw the graphs, or the one a word names; change nothing"},
     &GeneratorOptions::Show},
    {{'\0', "html", "DIR", "also write the web pages TOVIK.HTM and TOVIM.HTM in DIR"},
     &GeneratorOptions::Html,
     &GeneratorOptions::HtmlDir},
    {{'\0', "bbs", "PKG:DIR", "the totals from the files of a PKG board in DIR (below)"},
     &GeneratorOptions::BbsGiven,
     &GeneratorOptions::Bbs},
    {{'\0', "calls", "N", "take N as the board's total of calls"},
     &GeneratorOptions::CallsGiven,
     &GeneratorOptions::Calls},
    {{'\0', "messages", "N", "take N as the board's total of posted messages"},
     &GeneratorOptions::MessagesGiven,
     &GeneratorOptions::Messages},
};

// --show's words: none, or one of calls and messages in any letter case.
std::string ReadShownGraphs(const std::vector<std::string>& words, ShownGraphs* shown) {
  // An empty result means success; on an error *shown keeps its value.
  if (words.size() > 1) {
    return "--show draws one graph or both, not " + words[1];
  }
  if (words.empty()) {
    *shown = ShownGraphs::BOTH;
    return "";
  }
  // The comparison uses a trimmed, upper-case copy, so "Calls " is accepted, while the error below
  // quotes the word as it was given.
  std::string word = TrimRight(words[0]);
  UpperString(word);
  if (word == "CALLS") {
    *shown = ShownGraphs::CALLS;
  } else if (word == "MESSAGES") {
    *shown = ShownGraphs::MESSAGES;
  } else {
    return "--show draws calls or messages, not " + words[0];
  }
  return "";
}

}  // namespace

GeneratorOptions ParseGeneratorOptions(const std::vector<std::string>& args) {
  GeneratorOptions options = ParseOptions(args, std::span<const Row>(ROWS));
  std::string error;
  // This call stands before the test of Error so that Board is read even when an earlier error
  // exists; that earlier error is then kept. A null pointer tells it that the option was not
  // given.
  if (!ParseBoardChoice(
          options.BbsGiven ? &options.Bbs : nullptr, options.CallsGiven ? &options.Calls : nullptr,
          options.MessagesGiven ? &options.Messages : nullptr, &options.Board, &error) &&
      options.Error.empty()) {
    options.Error = error;
  }
  // Words are examined only under --show. With --history as well, the clash is reported and the
  // words are not looked at.
  if (options.Show && options.Error.empty()) {
    options.Error = options.History ? "--show and --history cannot be used together"
                                    : ReadShownGraphs(options.Words, &options.Shown);
  }
  return options;
}

// The option list comes from ROWS, so a new row shows up here by itself; the usage lines and the
// exit codes are plain text to be kept in step by hand.
std::string GeneratorUsage() {
  return "Usage: tovik [OPTION]... [FORCE]\n"
         "       tovik --show [calls|messages]\n"
         "Reads SYSINFO.BBS and USERS.BBS (or another board's files, or the totals\n"
         "given), keeps the history in TOVIK.DAT and writes the graph screens when a\n"
         "total or the day changed, or when FORCE is given.\n"
         "Exit code 0: new screens written; 1: nothing changed; the rest in " +
         ManualName("tovik", 1) +
         ".\n"
         "\n" +
         OptionsHelp(NamesOf(std::span<const Row>(ROWS))) + "\nThe packages of --bbs:\n" +
         BoardPackagesHelp();
}

}  // namespace tovik
