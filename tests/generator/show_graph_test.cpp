/*
 * Checks the graphs drawn as text for the console and the options that ask for them. Most tests
 * pass one fixed settings record through ShowText, split the result into lines and compare single
 * lines character by character, in plain and in coloured form. The others cover the choice between
 * the two forms and the reading of the words beside --show. The expected rows all follow from the
 * record's 40 calls and 5 messages of today and the default goals.
 */
#include "generator/show_graph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generator/command_line.h"
#include "tests/support/graph_screens.h"

namespace tovik::test {
namespace {

std::string E(const std::string& rest) { return "\x1B" + rest; }

const std::string& FULL = UTF8_FULL;
const std::string& EDGE = UTF8_EDGE;
const std::string& CORNER = UTF8_CORNER;
const std::string& HORIZONTAL = UTF8_HORIZONTAL;

// The text ends with a line feed, so the split leaves one empty string at the end: 20 lines give
// 21 elements.
std::vector<std::string> Lines(const std::string& text) { return SplitLines(text, "\n"); }

// Today 40 calls on a flat history, 5 messages, the default goals (35 and 15).
SettingsRecord Record() {
  SettingsRecord record;
  ApplyDefaults(record);
  record.LastRunDate = {2026, 3, 5};
  // The arrays hold running totals, and a day's figure is the difference from the day before: 1040
  // - 1000 = 40 today, and 0 on the flat days.
  record.CallTotals.fill(1000);
  record.CallTotals[79] = 1040;
  record.MessageTotals.fill(70);
  record.MessageTotals[79] = 75;
  return record;
}

TEST(ShowGraph, ColorOnlyOnATerminalThatDoesNotRefuseIt) {
  struct Case {
    const char* name;
    StandardOutput output;
    const char* no_color;
    ShowColor color;
  };
  // NO_COLOR counts only when it is set to something: an empty value is treated like an absent one
  // (nullptr). Off a terminal the text is plain whatever the variable says.
  const Case cases[] = {
      {"a terminal", StandardOutput::TERMINAL, nullptr, ShowColor::ANSI},
      {"a terminal, NO_COLOR empty", StandardOutput::TERMINAL, "", ShowColor::ANSI},
      {"a terminal, NO_COLOR set", StandardOutput::TERMINAL, "1", ShowColor::PLAIN},
      {"a pipe", StandardOutput::PLAIN, nullptr, ShowColor::PLAIN},
      {"a pipe, NO_COLOR set", StandardOutput::PLAIN, "yes", ShowColor::PLAIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShowColorFor(c.output, c.no_color), c.color);
  }
}

TEST(ShowGraph, PlainTextIsTheScreenInUtf8WithoutTrailingBlanks) {
  const std::vector<std::string> lines =
      Lines(ShowText(Record(), ShownGraphs::CALLS, ShowColor::PLAIN));
  ASSERT_EQ(lines.size(), 21u);  // 20 lines, each ended
  EXPECT_EQ(lines[0],
            "Calls per day for Your BBS" + std::string(28, ' ') + "Last column is 3/5/2026");
  EXPECT_EQ(lines[1], "");
  // Rows step down by 3 from 51. Nothing reaches this one, so it stops at the edge instead of
  // being filled with blanks to the full width.
  EXPECT_EQ(lines[2], " 51" + EDGE);
  // 40 calls lie between the rows 39 and 42 and reach up into row 42. The bar is two characters
  // wide and today's is the last one: 73 blanks + 2 = the 75 columns of the graph.
  EXPECT_EQ(lines[5], " 42" + EDGE + std::string(73, ' ') + FULL + FULL);
  // The goal of 35 falls in the row labelled 36, which stands for 34 to 36. The text takes 13
  // columns, the dashes 60 and the bar 2, again 75.
  EXPECT_EQ(lines[7], " 36" + EDGE + "--- Goal: 35 " + std::string(60, '-') + FULL + FULL);
  EXPECT_EQ(lines[19], "   " + CORNER + Repeat(HORIZONTAL, 75));
  EXPECT_EQ(lines[20], "");
  EXPECT_EQ(ShowText(Record(), ShownGraphs::CALLS, ShowColor::PLAIN).find('\x1B'),
            std::string::npos);
}

TEST(ShowGraph, BothGraphsAreCallsThenMessages) {
  struct Case {
    const char* name;
    ShownGraphs graphs;
    std::vector<std::size_t> titles;  // the lines that begin a graph
    std::vector<std::string> heads;
    std::size_t lines;
  };
  // Both graphs make 20 lines, a blank line and 20 more, with the empty element after the last
  // line feed as the 42nd. The second title is therefore at 21.
  const Case cases[] = {
      {"both", ShownGraphs::BOTH, {0, 21}, {"Calls per day", "Daily messages"}, 42},
      {"calls", ShownGraphs::CALLS, {0}, {"Calls per day"}, 21},
      {"messages", ShownGraphs::MESSAGES, {0}, {"Daily messages"}, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> lines = Lines(ShowText(Record(), c.graphs, ShowColor::PLAIN));
    ASSERT_EQ(lines.size(), c.lines);
    for (std::size_t i = 0; i < c.titles.size(); ++i) {
      // rfind with position 0 can only match at the very start, so this tests the beginning of the
      // line and leaves the date at its end alone.
      EXPECT_EQ(lines[c.titles[i]].rfind(c.heads[i] + " for Your BBS", 0), 0u);
    }
    if (c.graphs == ShownGraphs::BOTH) {
      EXPECT_EQ(lines[20], "");
      // The messages graph: 5 today at scale 1, goal 15 on row 3.
      EXPECT_EQ(lines[21 + 4], " 15" + EDGE + "--- Goal: 15 " + std::string(62, '-'));
    }
  }
}

TEST(ShowGraph, ColorIsTheAnsiScreensOnTheTerminalsBackground) {
  const std::string text = ShowText(Record(), ShownGraphs::CALLS, ShowColor::ANSI);
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 21u);
  // The text opens with a reset, so colours left on the terminal do not leak into it, and the last
  // element below shows that it also ends with one.
  EXPECT_EQ(lines[0], E("[0m") + E("[1;34m") + "Calls per day for Your BBS" + std::string(28, ' ') +
                          E("[33m") + "Last column is 3/5/2026");
  // A row that shows nothing right of the edge ends there, without the bar colour.
  EXPECT_EQ(lines[2], E("[33m") + " 51" + E("[0;49;31m") + EDGE);
  // The edge's 0 switches bold off and 49 selects the terminal's default background. Bold is then
  // off, so the next bright text has to ask for it again with 1.
  EXPECT_EQ(lines[5], E("[1;33m") + " 42" + E("[0;49;31m") + EDGE + E("[36m") +
                          std::string(73, ' ') + FULL + FULL);
  // On the goal row the bar follows the dashes without a colour of its own, unlike row 42, where
  // it is set to 36.
  EXPECT_EQ(lines[7], E("[1;33m") + " 36" + E("[0;49;31m") + EDGE + E("[1;34m") + "---" +
                          E("[33m") + " Goal: 35 " + E("[34m") + std::string(60, '-') + FULL +
                          FULL);
  EXPECT_EQ(lines[19], E("[31m") + "   " + CORNER + Repeat(HORIZONTAL, 75));
  EXPECT_EQ(lines[20], E("[0m"));
}

TEST(ShowGraph, ControlCharactersOfTheNameShowAsGlyphs) {
  SettingsRecord record = Record();
  // Sent as it stands, this name would clear the terminal's screen and ring its bell.
  record.BbsName = "A\x1B[2JB\x07";
  const std::string text = ShowText(record, ShownGraphs::CALLS, ShowColor::PLAIN);
  EXPECT_EQ(text.find('\x1B'), std::string::npos);
  EXPECT_EQ(text.find('\x07'), std::string::npos);
  // Each control character becomes the symbol code page 437 has for it: 1B a left arrow, 07 a
  // bullet. The "[2J" stays as harmless ordinary text.
  EXPECT_EQ(Lines(text)[0].rfind("Calls per day for A\xE2\x86\x90[2JB\xE2\x80\xA2", 0), 0u);
}

TEST(ShowGraph, TheWordAfterShowChoosesTheGraph) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    ShownGraphs shown;
    std::string error;
  };
  // The word may stand before --show as well as after it. In the case of two words the message
  // names the second, the one that is too many.
  const Case cases[] = {
      {"no word: both", {"--show"}, ShownGraphs::BOTH, ""},
      {"calls", {"--show", "calls"}, ShownGraphs::CALLS, ""},
      {"any letter case, a DOS line end", {"MESSAGES\r", "--show"}, ShownGraphs::MESSAGES, ""},
      {"another word",
       {"--show", "FORCE"},
       ShownGraphs::BOTH,
       "--show draws calls or messages, not FORCE"},
      {"two words",
       {"--show", "calls", "messages"},
       ShownGraphs::BOTH,
       "--show draws one graph or both, not messages"},
      {"with --history",
       {"--show", "--history"},
       ShownGraphs::BOTH,
       "--show and --history cannot be used together"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GeneratorOptions options = ParseGeneratorOptions(c.args);
    EXPECT_TRUE(options.Show);
    EXPECT_EQ(options.Error, c.error);
    // What Shown holds beside an error is not checked; the BOTH in those cases only fills the
    // field.
    if (c.error.empty()) {
      EXPECT_EQ(options.Shown, c.shown);
    }
  }
}

}  // namespace
}  // namespace tovik::test
