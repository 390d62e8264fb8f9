#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/dos_error.h"

// GNU-style options beside the words a batch file passes.
//
// Long options are written in full: "--name", "--name=VALUE" or "--name VALUE". Short ones
// are "-x", "-x VALUE" or "-xVALUE", one to a word. "--" ends the options: everything after it
// is a word. "/?", as DOS and Windows programs have it, is --help where the table has one (no
// batch word begins with "/?"). A word that does not begin with '-', and "-" alone, is a word.
// A word that begins with '-' and names no option of the table is an unknown option; each
// program decides what that means (tovik: a word like any other, since batch files that pass
// "-force" or other words must keep running as they are; tovikcfg: an error).
// Trailing blanks and line ends are not part of an option or its value: a batch file with DOS
// line ends hands the last word over with its carriage return.
//
// A program's options are a struct derived from CommandLine; its table of OptionRow says, per
// option, which member it sets. Adding an option is one member and one row.
namespace tovik {

// What every program's options hold.
struct CommandLine {
  bool Help = false;
  bool Version = false;
  std::vector<std::string> Directories;  // -C, in order: each relative to the one before
  std::vector<std::string> Words;        // every word that is no option, unknown ones included
  std::vector<std::string> Unknown;      // the unknown options, as written
  std::string Error;  // the first misuse of a known option (exit DOS_INVALID_PARAMETER)
};

// The part of a row that the parser and the usage text need.
struct OptionName {
  char Short;            // '\0': no short form
  const char* Long;      // without the leading "--"
  const char* Argument;  // the argument's name in the usage text; nullptr: takes none
  const char* Help;      // the option's line in the usage text
};

template <typename Options>
struct OptionRow {
  OptionName Name;
  bool Options::*Switch = nullptr;                      // set by a switch
  std::string Options::*Value = nullptr;                // the argument; the last one wins
  std::vector<std::string> Options::*Values = nullptr;  // every argument, in order
};

// One word of the command line, classified. Row indexes the names given to SplitOptions.
struct CommandWord {
  enum class Kind { WORD, OPTION, UNKNOWN, MISUSE };
  Kind What = Kind::WORD;
  std::size_t Row = 0;
  std::string Text;  // the word, the option's value, or the misuse's description
};

std::vector<CommandWord> SplitOptions(const std::vector<std::string>& args,
                                      const std::vector<OptionName>& names);

// "tovik 2.00" and a line end: the program's name and the project's version.
std::string VersionLine(const char* program);

// "  -C, --directory DIR   run in DIR ..." lines, one per option, aligned.
std::string OptionsHelp(const std::vector<OptionName>& names);

template <typename Options>
std::vector<OptionName> NamesOf(std::span<const OptionRow<Options>> rows) {
  std::vector<OptionName> names;
  for (const OptionRow<Options>& row : rows) {
    names.push_back(row.Name);
  }
  return names;
}

template <typename Options>
Options ParseOptions(const std::vector<std::string>& args,
                     std::span<const OptionRow<Options>> rows) {
  Options options;
  for (CommandWord& word : SplitOptions(args, NamesOf(rows))) {
    switch (word.What) {
      case CommandWord::Kind::WORD:
        options.Words.push_back(std::move(word.Text));
        break;
      case CommandWord::Kind::UNKNOWN:
        options.Unknown.push_back(word.Text);
        options.Words.push_back(std::move(word.Text));
        break;
      case CommandWord::Kind::MISUSE:
        if (options.Error.empty()) {
          options.Error = std::move(word.Text);
        }
        break;
      case CommandWord::Kind::OPTION: {
        const OptionRow<Options>& row = rows[word.Row];
        if (row.Switch != nullptr) {
          options.*row.Switch = true;
        }
        if (row.Value != nullptr) {
          options.*row.Value = word.Text;
        }
        if (row.Values != nullptr) {
          (options.*row.Values).push_back(std::move(word.Text));
        }
        break;
      }
    }
  }
  return options;
}

}  // namespace tovik
