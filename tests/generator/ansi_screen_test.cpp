/*
 * Pins the bytes of the ANSI screen, from single colour sequences up to whole files. An
 * AnsiEncoderState remembers the background and whether blink and bright are on, so the sequence
 * for a colour depends on the colours sent before it, and the expected strings have to be read in
 * order. The screen tests first fill the graph with Prepare, then write it and split the result
 * into 20 lines: the title at index 0, a blank line, graph rows 1 to 17 at indexes 2 to 18 and the
 * bottom line at 19.
 */
#include "generator/screens/ansi_screen.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "common/graph_canvas.h"
#include "generator/screens/ascii_screen.h"
#include "generator/screens/avatar_screen.h"
#include "platform/files/dos_files.h"
#include "tests/support/graph_screens.h"
#include "tests/support/temp_dir.h"

namespace tovik::test {
namespace {

// ESC followed by the rest of a sequence.
std::string E(const std::string& rest) { return "\x1B" + rest; }

std::string Dashes(int count) { return std::string(static_cast<std::size_t>(count), '-'); }

// A colour number is 16 for blink plus 8 for bright plus a base colour of 0 to 7. Turning a flag
// on adds 5 or 1 to the sequence, but turning one off takes a full reset, which also drops the
// background, so 40 is sent again with it.
TEST(AnsiColor, FlagsCarryFromSequenceToSequence) {
  struct Case {
    const char* name;
    std::vector<int> colors;
    std::vector<std::string> sequences;
    bool blink_after;
    bool bright_after;
  };
  // In the first case 9 (8 + 1) sends 1;34, 14 (8 + 6) needs just 33 because bright is on already,
  // 4 is dim and so resets with 0;40;31, and 20 (16 + 4) adds 5 for blink.
  const Case cases[] = {
      {"the worked chain",
       {9, 14, 4, 3, 20, 7},
       {E("[1;34m"), E("[33m"), E("[0;40;31m"), E("[36m"), E("[5;31m"), E("[0;40;37m")},
       false,
       false},
      {"the same colour twice", {14, 14}, {E("[1;33m"), E("[33m")}, false, true},
      {"blinking dim after bright resets first",
       {14, 17},
       {E("[1;33m"), E("[0;40;5;34m")},
       true,
       false},
      {"plain after blinking resets", {20, 4}, {E("[5;31m"), E("[0;40;31m")}, false, false},
      {"bright after blinking resets, then bright",
       {20, 12},
       {E("[5;31m"), E("[0;40;1;31m")},
       false,
       true},
      {"blinking bright from nothing, then again",
       {28, 28},
       {E("[5;1;31m"), E("[31m")},
       true,
       true},
      {"blinking bright then plain: one reset only",
       {28, 4},
       {E("[5;1;31m"), E("[0;40;31m")},
       false,
       false},
      {"above 31 gives nothing and keeps the flags",
       {9, 32, 255},
       {E("[1;34m"), "", ""},
       false,
       true},
      {"a negative number gives nothing", {20, -1}, {E("[5;31m"), ""}, true, false},
      {"black", {0}, {E("[30m")}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnsiEncoderState state;
    ASSERT_EQ(c.colors.size(), c.sequences.size());
    for (std::size_t i = 0; i < c.colors.size(); ++i) {
      EXPECT_EQ(AnsiColor(state, c.colors[i]), c.sequences[i]) << "colour " << c.colors[i];
    }
    // The flags are compared after the last colour of the case: 20 then -1 must leave blink on,
    // since a refused number changes nothing.
    EXPECT_EQ(state.AnsiBlinkOn, c.blink_after);
    EXPECT_EQ(state.AnsiBrightOn, c.bright_after);
  }
}

TEST(AnsiColor, ResetClearScreenAndCursorForward) {
  AnsiEncoderState state;
  state.AnsiBackground = "44";
  state.AnsiBrightOn = true;
  AnsiInit(state);
  EXPECT_EQ(state.AnsiBackground, "40");
  EXPECT_FALSE(state.AnsiBrightOn);
  // 28 is 16 + 8 + 4 and turns both flags on. Clearing the screen takes no state and leaves them
  // on; the reset is what turns them off.
  AnsiColor(state, 28);
  EXPECT_EQ(AnsiClearScreen(), E("[2J"));
  EXPECT_TRUE(state.AnsiBlinkOn);
  EXPECT_EQ(AnsiReset(state), E("[0m"));
  EXPECT_FALSE(state.AnsiBlinkOn);
  EXPECT_FALSE(state.AnsiBrightOn);
  EXPECT_EQ(AnsiCursorForward(5), E("[5C"));
  EXPECT_EQ(AnsiCursorForward(255), E("[255C"));
}

// ESC[5C is four bytes long, so five blanks are the shortest run that gets smaller; four would
// gain nothing.
TEST(AnsiCompressSpaces, RunsOfFiveOrMoreBlanksBecomeCursorForward) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"four blanks stay", "    x", "    x"},
      {"five become a sequence", "     x", E("[5C") + "x"},
      {"75 blanks", std::string(75, ' '), E("[75C")},
      {"four trailing blanks are kept", "a    ", "a    "},
      {"five trailing blanks are not dropped", "a     ", "a" + E("[5C")},
      {"runs counted separately", "ab  c     d", "ab  c" + E("[5C") + "d"},
      {"only character 32 counts", "\t\t\t\t\t\r\n", "\t\t\t\t\t\r\n"},
      {"before an escape sequence", "      " + E("[33m") + "x", E("[6C") + E("[33m") + "x"},
      {"line end passes through", "x      \r\n", "x" + E("[6C") + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AnsiCompressSpaces(c.in), c.out);
  }
}

class AnsiScreenTest : public ColorScreenTest {
 protected:
  std::vector<std::string> WriteLines() {
    WriteAnsiScreen(Job(), encoders_);
    return SplitLines(dir_.Read("TOVIK.ANS"));
  }
};

// Labels rise by the scale from the bottom, so row n shows (18 - n) x 3: row 1 is 51 and row 6,
// the goal's, is 36, the first multiple of 3 not below 35. Row n is at lines[n + 1].
TEST_F(AnsiScreenTest, DefaultColorsGiveTheWorkedSequences) {
  Prepare(40, 35);  // scale 3, goal row 6, a bar on day 25 up to row 4
  const std::vector<std::string> lines = WriteLines();
  ASSERT_EQ(lines.size(), 20u);
  // The 27 characters of the left title plus 27 blanks put the right one at column 55; the blanks
  // are enough to become a cursor move.
  EXPECT_EQ(lines[0], E("[0m") + E("[2J") + E("[1;34m") + "Calls per day for Cool BBS!" +
                          E("[27C") + E("[33m") + "Last column is 3/7/1999");
  EXPECT_EQ(lines[1], "");
  // Row 1 keeps bright from the title; the bar colour turns it off for the rows below.
  EXPECT_EQ(lines[2], E("[33m") + " 51" + E("[0;40;31m") + "\xB3" + E("[36m") + E("[75C"));
  // The bars' colour 3 left bright off, so here the yellow number must send the 1 again.
  EXPECT_EQ(lines[3], E("[1;33m") + " 48" + E("[0;40;31m") + "\xB3" + E("[36m") + E("[75C"));
  EXPECT_EQ(lines[5],
            E("[1;33m") + " 42" + E("[0;40;31m") + "\xB3" + E("[36m") + E("[73C") + "\xDB\xDB");
  // The graph is 75 columns wide: 3 dashes, 10 characters of label, 60 dashes and the 2 columns of
  // the bar.
  EXPECT_EQ(lines[7], E("[1;33m") + " 36" + E("[0;40;31m") + "\xB3" + E("[1;34m") + "---" +
                          E("[33m") + " Goal: 35 " + E("[34m") + Dashes(60) + "\xDB\xDB");
  // After the goal row bright is still on.
  EXPECT_EQ(lines[8],
            E("[33m") + " 33" + E("[0;40;31m") + "\xB3" + E("[36m") + E("[73C") + "\xDB\xDB");
  EXPECT_EQ(lines[18],
            E("[1;33m") + "  3" + E("[0;40;31m") + "\xB3" + E("[36m") + E("[73C") + "\xDB\xDB");
  EXPECT_EQ(lines[19], E("[31m") + "   \xC0" + std::string(75, '\xC4') + E("[0m"));
  EXPECT_FALSE(ansi_.AnsiBlinkOn);
  EXPECT_FALSE(ansi_.AnsiBrightOn);
}

TEST_F(AnsiScreenTest, TheGoalColorResumesAfterTheLabelsClosingBlank) {
  struct Case {
    const char* name;
    int32_t goal;
    std::size_t line;
    std::string label;
    // What remains of the 75 columns after the 3 leading dashes and the label: for goal 5 that is
    // 75 - 3 - 9 = 63.
    std::string rest;
  };
  const Case cases[] = {
      {"one digit", 5, 14, " Goal: 5 ", Dashes(63)},
      {"two digits", 35, 7, " Goal: 35 ", Dashes(62)},
      {"three digits", 120, 4, " Goal: 120 ", Dashes(61)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(0, c.goal);
    const std::vector<std::string> lines = WriteLines();
    ASSERT_EQ(lines.size(), 20u);
    const std::string& row = lines[c.line];
    const std::string tail = E("[1;34m") + "---" + E("[33m") + c.label + E("[34m") + c.rest;
    ASSERT_GE(row.size(), tail.size());
    EXPECT_EQ(row.substr(row.size() - tail.size()), tail);
    EXPECT_EQ(row.find(E("[1;34m")), row.size() - tail.size());
    EXPECT_EQ(3 + c.label.size(), graph_.GoalLabelEnd);
  }
}

TEST_F(AnsiScreenTest, AGraphWithoutGoalAfterOneWithAGoalHasOnlyOrdinaryRows) {
  record_.GoalColor = 10;  // bright green, used by nothing else
  Prepare(40, 35);
  WriteAnsiScreen(Job(), encoders_);
  // Shows that the goal colour does appear when there is a goal; without this its absence below
  // would mean nothing.
  ASSERT_NE(dir_.Read("TOVIK.ANS").find("32m"), std::string::npos);
  Prepare(40, 0);
  WriteAnsiScreen(Job(MESSAGES_GRAPH), encoders_);
  const std::string second = dir_.Read("TOVIM.ANS");
  EXPECT_EQ(second.find("32m"), std::string::npos);
  EXPECT_EQ(second.find('-'), std::string::npos);
  const std::vector<std::string> lines = SplitLines(second);
  ASSERT_EQ(lines.size(), 20u);
  // An ordinary row has the bar colour right after its edge, where a goal row has the goal colour.
  std::string edge_then_bars = "\xB3";
  edge_then_bars += E("[36m");
  for (std::size_t i = 2; i < 19; ++i) {
    EXPECT_NE(lines[i].find(edge_then_bars), std::string::npos) << "line " << i;
  }
}

// Modes 0, 1 and 2 draw 25, 37 and 75 days. With 3 the rows hold no characters, but their colour
// changes are still sent.
TEST_F(AnsiScreenTest, OutOfRangeDayModeShowsNumbersAndEdgesOnly) {
  Prepare(40, 35, 3);
  const std::vector<std::string> lines = WriteLines();
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[2], E("[33m") + " 51" + E("[0;40;31m") + "\xB3" + E("[36m"));
  // The goal row's colours come without characters.
  EXPECT_EQ(lines[7],
            E("[1;33m") + " 36" + E("[0;40;31m") + "\xB3" + E("[1;34m") + E("[33m") + E("[34m"));
}

TEST_F(AnsiScreenTest, TheFileEndsWithTheResetAndNoLineEnd) {
  Prepare(3, 0, 1);
  WriteAnsiScreen(Job(), encoders_);
  const std::string bytes = dir_.Read("TOVIK.ANS");
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes.substr(bytes.size() - 4), E("[0m"));
  EXPECT_EQ(bytes.substr(0, 8), E("[0m") + E("[2J"));
}

// The web page too, though it goes to a directory of its own in a run.
TEST_F(AnsiScreenTest, EachScreenOfATypicalRunTakesOneWriteCall) {
  record_.AvatarEnabled = 1;
  for (const uint8_t days_mode : std::initializer_list<uint8_t>{0, 1, 2}) {
    for (const GraphJob* job : {&CALLS_GRAPH, &MESSAGES_GRAPH}) {
      Prepare(40, job == &CALLS_GRAPH ? 35 : 15, days_mode, 27);
      for (const ScreenFormat& format : SCREEN_FORMATS) {
        SCOPED_TRACE(std::string(format.Name) + " " + job->Base + " mode " +
                     std::to_string(days_mode));
        // The counter runs on through the loops, so the difference is taken; one call means the
        // screen was put together before it was written.
        const int before = writes_.Writes();
        format.Write(Job(*job), encoders_);
        EXPECT_EQ(writes_.Writes() - before, 1);
      }
    }
  }
}

TEST_F(AnsiScreenTest, TheBytesComeFromTheGraphAndEncoderGiven) {
  Prepare(40, 35);
  const std::string written = WriteLines()[2];
  // Copied before the next Prepare replaces the fixture's graph with an empty one, whose row 1
  // would read 17.
  const GraphState given = graph_;
  Prepare(0, 0);
  AnsiColor(ansi_, 28);  // the writer's encoder now blinks, bright

  AnsiEncoderState state;
  // A background other than 40 tells this encoder's resets apart from those of the fixture's
  // encoder.
  state.AnsiBackground = "44";
  state.AnsiBrightOn = true;
  const std::vector<std::string> lines = SplitLines(AnsiScreenBytes(given, record_, state));
  ASSERT_EQ(lines.size(), 20u);
  // Row 1 of the given graph; each reset names the given encoder's background.
  EXPECT_EQ(written, E("[33m") + " 51" + E("[0;40;31m") + "\xB3" + E("[36m") + E("[75C"));
  EXPECT_EQ(lines[2], E("[33m") + " 51" + E("[0;44;31m") + "\xB3" + E("[36m") + E("[75C"));
  EXPECT_FALSE(state.AnsiBlinkOn);
  EXPECT_FALSE(state.AnsiBrightOn);
  EXPECT_EQ(state.AnsiBackground, "44");
  EXPECT_TRUE(ansi_.AnsiBlinkOn);
  EXPECT_TRUE(ansi_.AnsiBrightOn);
}

}  // namespace
}  // namespace tovik::test
