/*
 * Sorts a command line into plain words, options, unknown options and misuses, and lays out the
 * usage text from the same table of names. SplitOptions walks the arguments once, in order,
 * matching a trimmed copy of each but passing plain words and unknown options on untrimmed. An
 * option's entry carries the index of its table row, by which ParseOptions finds the member to
 * set. A mistake does not stop the walk: it becomes an entry like the others.
 */
#include "common/command_line.h"

#include <algorithm>

namespace tovik {

namespace {

std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

std::string Shown(const OptionName& name) {
  std::string shown = "--";
  shown += name.Long;
  return shown;
}

constexpr std::size_t NOT_FOUND = static_cast<std::size_t>(-1);

std::size_t FindLong(const std::vector<OptionName>& names, const std::string& long_name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (long_name == names[i].Long) {
      return i;
    }
  }
  return NOT_FOUND;
}

std::size_t FindShort(const std::vector<OptionName>& names, char short_name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].Short != '\0' && names[i].Short == short_name) {
      return i;
    }
  }
  return NOT_FOUND;
}

}  // namespace

std::string VersionLine(const char* program) {
  return std::string(program) + " " + TOVIK_VERSION_TEXT + "\n";
}

std::vector<CommandWord> SplitOptions(const std::vector<std::string>& args,
                                      const std::vector<OptionName>& names) {
  using Kind = CommandWord::Kind;
  std::vector<CommandWord> words;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const std::string trimmed = WithoutLineEnd(arg);
    // Without a "help" row this falls through to the next test, where "/?" becomes a plain word
    // because it has no leading '-'.
    if (!options_ended && trimmed == "/?") {
      const std::size_t help = FindLong(names, "help");
      if (help != NOT_FOUND) {
        words.push_back({Kind::OPTION, help, ""});
        continue;
      }
    }
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      words.push_back({Kind::WORD, 0, arg});
      continue;
    }
    // A '-' followed only by blanks or a line end counts as "-" alone, yet keeps its blanks as a
    // word.
    if (trimmed.size() < 2) {
      words.push_back({Kind::WORD, 0, arg});
      continue;
    }
    if (trimmed == "--") {
      options_ended = true;
      continue;
    }

    std::size_t row = NOT_FOUND;
    std::string shown;
    bool attached = false;  // the value is part of this word
    std::string value;
    if (trimmed.rfind("--", 0) == 0) {
      const std::size_t equals = trimmed.find('=');
      // For "--name=VALUE" equals is 6, so 4 characters from position 2 give "name"; without '='
      // the length npos takes the rest of the word.
      row = FindLong(names, trimmed.substr(2, equals == std::string::npos ? equals : equals - 2));
      if (equals != std::string::npos) {
        attached = true;
        value = trimmed.substr(equals + 1);
      }
      shown = row == NOT_FOUND ? trimmed : Shown(names[row]);
    } else {
      row = FindShort(names, trimmed[1]);
      // "-xVALUE" only for an option that takes a value; "-hx" is no option at all.
      if (row != NOT_FOUND && trimmed.size() > 2) {
        if (names[row].Argument == nullptr) {
          row = NOT_FOUND;
        } else {
          attached = true;
          // An '=' has no special meaning after a short name: "-x=VALUE" gives the value "=VALUE".
          value = trimmed.substr(2);
        }
      }
      shown = trimmed.substr(0, 2);
    }
    if (row == NOT_FOUND) {
      words.push_back({Kind::UNKNOWN, 0, arg});
      continue;
    }

    const OptionName& name = names[row];
    if (name.Argument == nullptr) {
      // Only "--name=VALUE" can get here attached, since a short switch with more characters has
      // already become unknown.
      if (attached) {
        words.push_back({Kind::MISUSE, row, "option " + shown + " takes no argument"});
      } else {
        words.push_back({Kind::OPTION, row, ""});
      }
      continue;
    }
    if (!attached) {
      if (i + 1 >= args.size()) {
        words.push_back({Kind::MISUSE, row, "option " + shown + " needs its " + name.Argument});
        continue;
      }
      // The next argument is taken whatever it looks like, even "--", and the increment keeps it
      // from being read again as a word.
      value = WithoutLineEnd(args[++i]);
    }
    words.push_back({Kind::OPTION, row, value});
  }
  return words;
}

std::string OptionsHelp(const std::vector<OptionName>& names) {
  // Two passes: the widest left part must be known before a line can be padded. At width 20, a
  // left part of 15 gets 7 blanks before its help.
  std::vector<std::string> lefts;
  std::size_t width = 0;
  for (const OptionName& name : names) {
    std::string left = "  ";
    left += name.Short != '\0' ? std::string("-") + name.Short + ", " : std::string("    ");
    left += Shown(name);
    if (name.Argument != nullptr) {
      left += " ";
      left += name.Argument;
    }
    width = std::max(width, left.size());
    lefts.push_back(left);
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += lefts[i];
    text += std::string(width - lefts[i].size() + 2, ' ');
    text += names[i].Help;
    text += '\n';
  }
  return text;
}

}  // namespace tovik
