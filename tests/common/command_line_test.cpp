/*
 * Tests an option parser driven by a table. Each row ties an option's names to a member of
 * TestOptions, and parsing sorts the arguments into option values, plain words, unknown options
 * and an error. The same table also yields the help text, so both are checked against it.
 */
#include "common/command_line.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace tovik::test {
namespace {

// The rows point at these fields and at Help and Directories, which come from CommandLine.
struct TestOptions : CommandLine {
  bool Quiet = false;
  std::string Html;
};

using Row = OptionRow<TestOptions>;
// After the names come up to three member pointers: a flag, a single string, a list. A null
// argument name marks an option that takes none, and '\0' one without a short letter.
const Row ROWS[] = {
    {{'h', "help", nullptr, "show this help and exit"}, &TestOptions::Help},
    {{'C', "directory", "DIR", "run in DIR"}, nullptr, nullptr, &TestOptions::Directories},
    {{'\0', "quiet", nullptr, "say less"}, &TestOptions::Quiet},
    {{'\0', "html", "DIR", "write HTML to DIR"}, nullptr, &TestOptions::Html},
};

TestOptions Parse(const std::vector<std::string>& args) {
  return ParseOptions(args, std::span<const Row>(ROWS));
}

TEST(ParseOptions, OptionsBesideTheBatchWords) {
  using Words = std::vector<std::string>;
  struct Case {
    Words args;
    bool help;
    bool quiet;
    Words directories;
    std::string html;
    Words words;
    // In these cases each unknown option also stands in words.
    Words unknown;
    // Only the first problem is reported: --quiet=1 followed by --help=2 names --quiet alone.
    std::string error;
  };
  // Repeated -C and --directory collect in order, while a repeated --html keeps the last value. A
  // lone "--" is dropped and makes the rest plain words, so a --help after it is no option and a
  // -C after it needs no DIR. The word following -C is its argument whatever it looks like, even
  // "/?".
  const Case cases[] = {
      {{}, false, false, {}, "", {}, {}, ""},
      {{"FORCE", "x"}, false, false, {}, "", {"FORCE", "x"}, {}, ""},
      {{"-h"}, true, false, {}, "", {}, {}, ""},
      {{"FORCE", "--help"}, true, false, {}, "", {"FORCE"}, {}, ""},
      {{"--quiet", "FORCE"}, false, true, {}, "", {"FORCE"}, {}, ""},
      {{"-C", "A", "--directory", "B", "--directory=C", "-CD"},
       false,
       false,
       {"A", "B", "C", "D"},
       "",
       {},
       {},
       ""},
      {{"-C", "FORCE"}, false, false, {"FORCE"}, "", {}, {}, ""},
      {{"--html", "a", "--html=b"}, false, false, {}, "b", {}, {}, ""},
      {{"--directory="}, false, false, {""}, "", {}, {}, ""},
      // A batch file with DOS line ends: the last word carries the carriage return.
      {{"--quiet\r"}, false, true, {}, "", {}, {}, ""},
      {{"-C", "NODE1\r"}, false, false, {"NODE1"}, "", {}, {}, ""},
      // Unknown options are words as well, so FORCE inside one is seen as before.
      {{"-force", "--frob", "-x FORCE"},
       false,
       false,
       {},
       "",
       {"-force", "--frob", "-x FORCE"},
       {"-force", "--frob", "-x FORCE"},
       ""},
      {{"-hx", "--HELP", "--he", "--quiet2"},
       false,
       false,
       {},
       "",
       {"-hx", "--HELP", "--he", "--quiet2"},
       {"-hx", "--HELP", "--he", "--quiet2"},
       ""},
      {{"-", "-\r", "--", "--help", "-C"},
       false,
       false,
       {},
       "",
       {"-", "-\r", "--help", "-C"},
       {},
       ""},
      // "/?" is the help, as DOS and Windows programs have it; only the whole word is.
      {{"/?"}, true, false, {}, "", {}, {}, ""},
      {{"FORCE", "/?\r"}, true, false, {}, "", {"FORCE"}, {}, ""},
      {{"-C", "/?"}, false, false, {"/?"}, "", {}, {}, ""},
      {{"/?x", "/", "?", "/h", "--", "/?"},
       false,
       false,
       {},
       "",
       {"/?x", "/", "?", "/h", "/?"},
       {},
       ""},
      {{"-C"}, false, false, {}, "", {}, {}, "option -C needs its DIR"},
      {{"--html"}, false, false, {}, "", {}, {}, "option --html needs its DIR"},
      {{"--quiet=1", "--help=2"}, false, false, {}, "", {}, {}, "option --quiet takes no argument"},
  };
  for (const Case& c : cases) {
    // Brackets keep words apart in the failure message, so that "-x FORCE" is seen to be one
    // argument.
    std::string shown;
    for (const std::string& a : c.args) {
      shown += "[" + a + "]";
    }
    SCOPED_TRACE(shown);
    const TestOptions o = Parse(c.args);
    EXPECT_EQ(o.Help, c.help);
    EXPECT_EQ(o.Quiet, c.quiet);
    EXPECT_EQ(o.Directories, c.directories);
    EXPECT_EQ(o.Html, c.html);
    EXPECT_EQ(o.Words, c.words);
    EXPECT_EQ(o.Unknown, c.unknown);
    EXPECT_EQ(o.Error, c.error);
  }
}

TEST(SplitOptions, QuestionMarkIsAWordWhereNoOptionIsTheHelp) {
  // The list has no help option for "/?" to stand for, so the word must come through as typed.
  const std::vector<OptionName> names = {{'q', "quiet", nullptr, "say less"}};
  const std::vector<CommandWord> words = SplitOptions({"/?"}, names);
  ASSERT_EQ(words.size(), 1U);
  EXPECT_EQ(words[0].What, CommandWord::Kind::WORD);
  EXPECT_EQ(words[0].Text, "/?");
}

TEST(OptionsHelp, OneAlignedLinePerOption) {
  // The longest entry, "-C, --directory DIR", sets the column where the descriptions start.
  // Options without a short letter are indented so that the long names line up.
  EXPECT_EQ(OptionsHelp(NamesOf(std::span<const Row>(ROWS))),
            "  -h, --help           show this help and exit\n"
            "  -C, --directory DIR  run in DIR\n"
            "      --quiet          say less\n"
            "      --html DIR       write HTML to DIR\n");
}

}  // namespace
}  // namespace tovik::test
