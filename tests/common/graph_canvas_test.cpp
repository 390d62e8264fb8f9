/*
 * Turns small sets of daily values into drawn graphs and compares the scale, the 17 rows, the goal
 * line and the texts around them byte for byte. Prepare has TotalsWith sum the daily values into
 * running totals, and PrepareCanvas takes these apart into daily differences again and draws them
 * into a GraphState. The fixture keeps one GraphState and one settings record through a test, so a
 * second Prepare also shows that nothing of the earlier drawing stays. Rows and columns count from
 * 1, with row 1 at the top. The later tests set up a GraphState by hand and check one text helper
 * each.
 */
#include "common/graph_canvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tovik::test {
namespace {

const std::string BLOCK = "\xDB";
const std::string BAR_25 = " \xDB\xDB";

std::string Times(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += piece;
  }
  return out;
}

// The count must not be negative: the cast would turn it into a huge size and std::string would
// throw.
std::string Dashes(int count) { return std::string(static_cast<std::size_t>(count), '-'); }

// Cumulative totals whose daily values are given by slot (2 to 80); every other day is 0.
// They start from 1000, so no leading slot is zero.
HistorySlots TotalsWith(const std::vector<std::pair<int, int32_t>>& daily) {
  // One entry more than there are slots, so a slot number is its own index and entry 0 stays
  // unused. If a slot is given twice, the later value wins.
  std::vector<int32_t> by_slot(SLOT_COUNT + 1, 0);
  for (const auto& [slot, value] : daily) {
    by_slot[static_cast<std::size_t>(slot)] = value;
  }
  HistorySlots totals{};
  // Unsigned, so that a daily value of INT32_MAX on top of 1000 wraps instead of overflowing a
  // signed number. The 32-bit difference of the two totals is still INT32_MAX, which the
  // saturation case needs.
  uint32_t running = 1000;
  for (std::size_t slot = 1; slot <= SLOT_COUNT; ++slot) {
    // Slot 1 has no day before it to differ from, so a value given for it would be dropped; this
    // is why the slots start from 2.
    if (slot > 1) {
      running += static_cast<uint32_t>(by_slot[slot]);
    }
    totals[slot - 1] = static_cast<int32_t>(running);
  }
  return totals;
}

// The same value for each slot that can have a difference, so every day shown gets a bar of equal
// height in all day modes.
std::vector<std::pair<int, int32_t>> EveryDay(int32_t value) {
  std::vector<std::pair<int, int32_t>> daily;
  for (int slot = 2; slot <= static_cast<int>(SLOT_COUNT); ++slot) {
    daily.emplace_back(slot, value);
  }
  return daily;
}

// Holds the settings and the graph that the canvas tests share between their cases. The record
// starts from the defaults, and Prepare changes only its DaysMode.
class GraphCanvasTest : public ::testing::Test {
 protected:
  GraphCanvasTest() { ApplyDefaults(record_); }

  // DaysMode is written on every call, also when the caller leaves it out, so a mode set by one
  // case does not leak into the next.
  void Prepare(const std::vector<std::pair<int, int32_t>>& daily, int32_t goal,
               uint8_t days_mode = 0) {
    record_.DaysMode = days_mode;
    // A named local, because PrepareCanvas changes the totals it is given (it fills leading zeros
    // in place).
    HistorySlots totals = TotalsWith(daily);
    PrepareCanvas(graph_, totals, goal, record_);
  }

  // Takes the row number as the graph counts it, 1 to CANVAS_ROWS. Row 0 would index far outside
  // the array.
  const std::string& Row(int row) const {
    return graph_.GraphCanvas[static_cast<std::size_t>(row - 1)];
  }

  SettingsRecord record_;
  GraphState graph_;
};

// The scale is the larger of goal and largest value, divided by 17 without remainder, plus 1. So
// 16 gives 0 + 1 = 1, 17 gives 1 + 1 = 2 and 40 gives 2 + 1 = 3. At the upper end 557038 gives
// 32766 + 1 = 32767, while 557039 would give 32768, one more than the 16-bit GraphScale can hold,
// and stays at 32767.
TEST_F(GraphCanvasTest, ScaleIsTheLargerOfGoalAndLargestValueOver17PlusOne) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int32_t>> daily;
    int32_t goal;
    int16_t scale;
  };
  const Case cases[] = {
      {"no calls, no goal", {}, 0, 1},
      {"largest 16", {{70, 16}}, 0, 1},
      {"largest 17", {{70, 17}}, 0, 2},
      {"largest 40", {{70, 40}}, 0, 3},
      {"a goal above every value sets it", {{70, 5}}, 35, 3},
      {"a value above the goal sets it", {{70, 40}}, 35, 3},
      {"a negative goal counts for nothing", {{70, 16}}, -99, 1},
      {"falling totals count for nothing", {{70, -500}}, 0, 1},
      {"largest value that still scales", {{70, 557038}}, 0, 32767},
      {"saturates at 32767", {{70, 557039}}, 0, 32767},
      {"a huge goal saturates", {}, INT32_MAX, 32767},
      {"a huge value saturates", {{70, INT32_MAX}}, 0, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c.daily, c.goal);
    EXPECT_EQ(graph_.GraphScale, c.scale);
  }
}

// A row stands for (18 - row) times the scale, and a bar takes as many rows as its value divided
// by the scale, rounded up. At scale 3, 40 needs 14 rows, 3 needs one and 4 already needs two.
TEST_F(GraphCanvasTest, BarsReachTheSmallestRowNumberNotBelowTheirValue) {
  // Scale 3: 40 fills rows 4 to 17 (row 4 is numbered 42), 3 row 17 only, 4 rows 16 and 17.
  Prepare({{78, 40}, {79, 3}, {80, 4}}, 0);
  ASSERT_EQ(graph_.GraphScale, 3);
  const int tops[] = {4, 17, 16};  // days 23, 24, 25
  for (int row = 1; row <= CANVAS_ROWS; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    // Slots 56 to 77, the first 22 of the 25 days, have no value and leave three blanks each. The
    // three days under test follow them.
    std::string expected = Times("   ", 22);
    for (const int top : tops) {
      expected += row >= top ? BAR_25 : "   ";
    }
    EXPECT_EQ(Row(row), expected);
  }
}

// The negative day still lowers the running total, from 1000 to 990, but gets no bar. The top row
// stands for 17 x 32767 = 557039, so 2000000000 lies far above it and fills all 17 rows without
// writing outside the canvas.
TEST_F(GraphCanvasTest, NegativeValuesDrawNothingAndValuesAboveTheTopAreClipped) {
  Prepare({{79, -10}, {80, 2000000000}}, 0);
  ASSERT_EQ(graph_.GraphScale, 32767);
  for (int row = 1; row <= CANVAS_ROWS; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(Row(row), Times("   ", 24) + BAR_25);
  }
}

// With the value 1 on every day the scale is 1 and only the bottom row has bars, so one row shows
// the piece of each day side by side. The 37-day rows are 74 columns wide, the other two modes 75.
// A mode outside the table leaves the rows empty, not blank.
TEST_F(GraphCanvasTest, EachDayModeDrawsItsPiecesOverItsDays) {
  struct Case {
    const char* name;
    uint8_t days_mode;
    std::string empty_row;
    std::string bar_row;
  };
  const Case cases[] = {
      {"25 days", 0, std::string(75, ' '), Times(BAR_25, 25)},
      {"37 days", 1, std::string(74, ' '), Times("\xDE\xDB", 37)},
      {"75 days: shaded on odd days, solid on even", 2, std::string(75, ' '),
       Times("\xB1\xDB", 37) + "\xB1"},
      {"out of range: empty rows", 3, "", ""},
      {"far out of range", 255, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(EveryDay(1), 0, c.days_mode);
    ASSERT_EQ(graph_.GraphScale, 1);
    for (int row = 1; row < CANVAS_ROWS; ++row) {
      EXPECT_EQ(Row(row), c.empty_row) << "row " << row;
    }
    EXPECT_EQ(Row(CANVAS_ROWS), c.bar_row);
  }
}

// The last column is slot 80, so the first slot shown is 81 minus the number of days: 56 for 25
// days, 44 for 37 and 6 for 75.
TEST_F(GraphCanvasTest, EachDayModeShowsItsSlotsEndingWithToday) {
  struct Case {
    const char* name;
    uint8_t days_mode;
    int first_slot;
    std::string bar;
  };
  const Case cases[] = {
      {"25 days from slot 56", 0, 56, BAR_25},
      {"37 days from slot 44", 1, 44, "\xDE\xDB"},
      {"75 days from slot 6", 2, 6, "\xB1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The slot before the first shown is taller (it sets the scale, 2) but is not drawn.
    Prepare({{c.first_slot - 1, 17}, {c.first_slot, 2}}, 0, c.days_mode);
    // 17 / 17 + 1 = 2 proves that the hidden day counted for the scale: the visible value 2 alone
    // would give scale 1.
    ASSERT_EQ(graph_.GraphScale, 2);
    // The value 2 takes exactly one row at scale 2, so the bar stands at the left edge of row 17
    // and the rest of rows 16 and 17 must be blank. The hidden 17 would have reached nine rows up.
    EXPECT_EQ(Row(17).substr(0, c.bar.size()), c.bar);
    EXPECT_EQ(Row(17).find_first_not_of(' ', c.bar.size()), std::string::npos);
    EXPECT_EQ(Row(16).find_first_not_of(' '), std::string::npos);
  }
}

// The goal row is 18 minus the goal divided by the scale, rounded up: 35 at scale 3 gives 18 - 12
// = 6, and 33 gives 18 - 11 = 7. Three columns of dashes come first, then the label, then dashes
// to column 75. GoalLabelEnd is the label's last column, for " Goal: 35 " 3 + 10 = 13. Dashes
// replace blanks only, while the label overwrites whatever bar is under it.
TEST_F(GraphCanvasTest, GoalLineMarksItsRowWithLabelAndDashes) {
  struct Case {
    const char* name;
    uint8_t days_mode;
    // Slot 60 is day 5 of 25 and takes columns 13 to 15. Column 13 is the blank of its piece and
    // the end of the label, so both solid columns stay visible. In the 75-day case slot 6 is
    // column 1, under a dash, and slot 9 is column 4, under the label's first blank.
    std::vector<std::pair<int, int32_t>> daily;
    int32_t goal;
    uint16_t row;
    uint16_t label_end;
    std::string text;
  };
  const Case cases[] = {
      {"two digits, a bar crossing right of the label",
       0,
       {{60, 40}},
       35,
       6,
       13,
       "--- Goal: 35 \xDB\xDB" + Dashes(60)},
      {"exact multiple of the scale",
       0,
       {{80, 40}},
       36,
       6,
       13,
       "--- Goal: 36 " + Dashes(60) + "\xDB\xDB"},
      {"one below a multiple", 0, {{80, 40}}, 33, 7, 13, "--- Goal: 33 " + Dashes(60) + "\xDB\xDB"},
      {"goal alone sets the scale", 0, {}, 35, 6, 13, "--- Goal: 35 " + Dashes(62)},
      {"one digit", 0, {}, 5, 13, 12, "--- Goal: 5 " + Dashes(63)},
      {"three digits", 0, {}, 120, 3, 14, "--- Goal: 120 " + Dashes(61)},
      {"37 days: the goal row is one longer", 1, {}, 35, 6, 13, "--- Goal: 35 " + Dashes(62)},
      {"75 days: bars under the dashes stay, under the label go",
       2,
       {{6, 40}, {9, 40}},
       35,
       6,
       13,
       "\xB1-- Goal: 35 " + Dashes(62)},
      {"four digits reach row 1", 0, {}, 1000, 1, 15, "--- Goal: 1000 " + Dashes(60)},
      {"above 65535 keeps its value", 0, {}, 70000, 1, 16, "--- Goal: 70000 " + Dashes(59)},
      {"above what the scale reaches: clipped to row 1",
       0,
       {},
       2000000000,
       1,
       21,
       "--- Goal: 2000000000 " + Dashes(54)},
      {"empty rows show nothing", 3, {}, 35, 6, 13, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c.daily, c.goal, c.days_mode);
    EXPECT_EQ(graph_.GoalRow, c.row);
    EXPECT_EQ(graph_.GoalLabelEnd, c.label_end);
    EXPECT_EQ(Row(c.row), c.text);
  }
}

// GoalRow 0 means that there is no line. The graph with goal 35 is drawn first so that a row
// number or dashes left over from it would be noticed.
TEST_F(GraphCanvasTest, AGoalBelowOneDrawsNoLineEvenAfterAGraphWithOne) {
  for (const int32_t goal : {0, -1, -99, INT32_MIN}) {
    SCOPED_TRACE("goal " + std::to_string(goal));
    Prepare({{80, 40}}, 35);
    ASSERT_EQ(graph_.GoalRow, 6);
    Prepare({{80, 40}}, goal);
    EXPECT_EQ(graph_.GoalRow, 0);
    for (int row = 1; row <= CANVAS_ROWS; ++row) {
      EXPECT_EQ(Row(row).find('-'), std::string::npos) << "row " << row;
      EXPECT_EQ(Row(row).size(), 75u) << "row " << row;
    }
  }
}

// The fill happens in the caller's own array. Had the two leading zeros stayed, the step from 0 to
// 5 would count as a day with 5 and HistoryMax would be 5 instead of 2.
TEST_F(GraphCanvasTest, PrepareCanvasFillsTheLeadingZeroSlotsOfTheRecordsTotals) {
  HistorySlots totals{};
  totals[2] = 5;
  for (std::size_t i = 3; i < SLOT_COUNT; ++i) {
    totals[i] = 7;
  }
  PrepareCanvas(graph_, totals, 0, record_);
  EXPECT_EQ(totals[0], 5);
  EXPECT_EQ(totals[1], 5);
  EXPECT_EQ(graph_.HistoryMax, 2);
  EXPECT_EQ(graph_.HistoryDiffs[3], 2);
}

// The title, " for " and the name take 54 columns together, so the date text always starts at the
// same place: 14 + 5 + 35 = 54 fills them exactly. The date is given as year, month, day but shown
// as month/day/year, in at most 10 characters, just enough for 12/31/2026.
TEST(GraphTitle, TitleAndNameFill54ThenTheDateWithoutLeadingZeros) {
  struct Case {
    const char* name;
    std::string title;
    std::string bbs_name;
    DosDate date;
    std::string line;
  };
  const std::string name35 = "The Thirty-Five Character BBS Name!";
  ASSERT_EQ(name35.size(), 35u);
  const Case cases[] = {
      {"35-character name fills exactly",
       "Daily messages",
       name35,
       {1999, 3, 7},
       "Daily messages for " + name35 + "Last column is 3/7/1999"},
      {"short name is filled with blanks",
       "Calls per day",
       "Your BBS",
       {2026, 12, 31},
       "Calls per day for Your BBS" + std::string(28, ' ') + "Last column is 12/31/2026"},
      {"a name too long is cut at 54",
       "Calls per day",
       std::string(60, 'x'),
       {2026, 1, 2},
       "Calls per day for " + std::string(36, 'x') + "Last column is 1/2/2026"},
      {"no date yet",
       "Calls per day",
       "",
       {0, 0, 0},
       "Calls per day for " + std::string(36, ' ') + "Last column is 0/0/0"},
      {"a damaged date is cut to 10",
       "Calls per day",
       "",
       {65535, 65535, 65535},
       "Calls per day for " + std::string(36, ' ') + "Last column is 65535/6553"},
  };
  SettingsRecord record;
  ApplyDefaults(record);
  GraphState graph;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record.BbsName = c.bbs_name;
    record.LastRunDate = c.date;
    BuildTitleLine(graph, c.title, record);
    EXPECT_EQ(graph.TitleLine, c.line);
    EXPECT_EQ(graph.TitleLine.find("Last column is "), 54u);
  }
}

// The label is (18 - row) times the scale. Scale 59 gives 17 x 59 = 1003 on row 1, which takes a
// fourth character; scale 589 gives 10013 there, which is shortened to 10k, while 16 x 589 = 9424
// on row 2 is still written out.
TEST(GraphScaleLabel, RightAlignedInThreeAtMostFourCharacters) {
  struct Case {
    int16_t scale;
    int row;
    const char* label;
  };
  const Case cases[] = {
      {1, 17, "  1"},     {1, 1, " 17"},      {3, 1, " 51"},       {3, 17, "  3"},
      {59, 1, "1003"},    {59, 2, "944"},     {589, 1, "10k"},     {589, 2, "9424"},
      {32767, 1, "557k"}, {22074, 1, "375k"}, {22074, 13, "110k"}, {22074, 14, "88k"},
  };
  GraphState graph;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scale) + " row " + std::to_string(c.row));
    graph.GraphScale = c.scale;
    EXPECT_EQ(ScaleLabel(graph, c.row), c.label);
  }
}

// Row and position both count from 1. A place outside the canvas or past the end of the row must
// be ignored, neither written nor used to lengthen the row.
TEST(GraphDashIfBlank, ReplacesOnlyABlankInsideTheRow) {
  struct Case {
    const char* name;
    int row;
    int position;
    std::string after;
  };
  const Case cases[] = {
      {"a blank", 1, 2, "a-b"},    {"not a blank", 1, 1, "a b"}, {"past the end", 1, 4, "a b"},
      {"position 0", 1, 0, "a b"}, {"row 0", 0, 2, "a b"},       {"row 18", 18, 2, "a b"},
  };
  GraphState graph;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from fresh rows, because the first one puts a dash into row 1.
    for (std::string& row : graph.GraphCanvas) {
      row = "a b";
    }
    DashIfBlank(graph, c.row, c.position);
    EXPECT_EQ(graph.GraphCanvas[0], c.after);
    for (int row = 2; row <= CANVAS_ROWS; ++row) {
      EXPECT_EQ(graph.GraphCanvas[static_cast<std::size_t>(row - 1)], "a b");
    }
  }
}

// The three blanks and the corner stand left of the graph, in the room of a three-character scale
// label and the axis, and the 75 edges run under its columns.
TEST(GraphBottomLine, ThreeBlanksCornerAnd75Edges) {
  EXPECT_EQ(BottomLine(), "   \xC0" + std::string(75, '\xC4'));
}

}  // namespace
}  // namespace tovik::test
