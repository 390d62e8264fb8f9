/*
 * Checks the arithmetic that the graph rests on, apart from any drawing: the day modes, the row
 * and length of the goal line, and the step from running totals to daily differences. The
 * functions work on their arguments alone, so each test is a table of inputs and results.
 * NormaliseHistory is the one that changes what it is given: it fills the totals in place and
 * writes the differences and their maximum.
 */
#include "common/graph_geometry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "tests/support/settings_bytes.h"

namespace tovik::test {
namespace {

// Days times width must come to the 75 columns of the graph, or one less: 25 x 3, 37 x 2 = 74 and
// 75 x 1. The blank piece and the bar piece of a mode need the same width, otherwise the columns
// after a day without a bar would shift.
TEST(GraphGeometry, EachDayModeFillsTheGraphsWidth) {
  struct Case {
    uint8_t days_mode;
    int days;
    int width;
  };
  const Case cases[] = {{0, 25, 3}, {1, 37, 2}, {2, 75, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.days_mode));
    const DayMode* mode = DayModeOf(c.days_mode);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->Days, c.days);
    EXPECT_EQ(mode->Width, c.width);
    EXPECT_EQ(DaysShown(c.days_mode), c.days);
    EXPECT_EQ(std::string(mode->Empty).size(), static_cast<std::size_t>(c.width));
    EXPECT_EQ(std::string(BarPiece(*mode, 1)).size(), static_cast<std::size_t>(c.width));
    // 37 days leave one column, which the goal row's extra blank fills.
    EXPECT_GE(c.days * c.width, GRAPH_WIDTH - 1);
  }
  // 3 is the first number past the table and 255 the largest a byte can hold. DayModeOf answers
  // null for both, so its result has to be checked before use.
  for (const uint8_t outside : std::initializer_list<uint8_t>{3, 255}) {
    EXPECT_EQ(DayModeOf(outside), nullptr);
    EXPECT_EQ(DaysShown(outside), 0);
  }
  EXPECT_STREQ(BarPiece(*DayModeOf(2), 1), "\xB1");
  EXPECT_STREQ(BarPiece(*DayModeOf(2), 2), "\xDB");
}

// The row is 18 minus the goal divided by the scale, rounded up and held to 17 at most. So 16 at
// scale 1 gives row 2, and 1 at scale 3 still takes the bottom row, 17. Row 0 stands for no line.
TEST(GraphGeometry, TheGoalRowIsTheTopOfABarOfTheGoalsValue) {
  struct Case {
    const char* name;
    int64_t goal;
    int64_t scale;
    int row;
  };
  const Case cases[] = {
      {"no goal", 0, 3, 0},
      {"a negative goal", -5, 3, 0},
      {"35 at scale 3 lies on the row numbered 36", 35, 3, 6},
      {"an exact multiple", 36, 3, 6},
      {"33 at scale 3", 33, 3, 7},
      {"16 at scale 1", 16, 1, 2},
      {"the lowest goal", 1, 3, 17},
      {"above the top stays on row 1", 2000000000, 32767, 1},
      {"a scale below 1 counts as 1", 5, 0, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GoalRow(c.goal, c.scale), c.row);
  }
}

TEST(GraphGeometry, TheGoalLineEndsInTheLastColumn) {
  struct Case {
    int64_t goal;
    const char* label;
    int dashes;
  };
  const Case cases[] = {
      {5, " Goal: 5 ", 63},
      {35, " Goal: 35 ", 62},
      {120, " Goal: 120 ", 61},
      {1000, " Goal: 1000 ", 60},
      {2000000000, " Goal: 2000000000 ", 54},
  };
  // The lead, the label and the dashes add up to the width: for 35 that is 3 + 10 + 62 = 75.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string label = GoalLabel(c.goal);
    EXPECT_EQ(label, c.label);
    EXPECT_EQ(GoalDashes(label.size()), c.dashes);
    EXPECT_EQ(GOAL_LEAD + static_cast<int>(label.size()) + c.dashes, GRAPH_WIDTH);
  }
  // A label longer than the graph leaves less than nothing for dashes; the count stops at 0 and
  // does not go negative.
  EXPECT_EQ(GoalDashes(200), 0);
}

// Each difference is a total minus the one before it, and the first is 0. In the worked example
// the two leading zeros become 5, so 5, 5, 5, 7, 7, 12 gives 2 and 5 as the only rises. The
// maximum does not go below 0, even if totals fall.
TEST(NormaliseHistory, FillsLeadingZerosAndGivesDailyDifferences) {
  struct Case {
    const char* name;
    HistorySlots totals;
    HistorySlots filled;
    HistorySlots diffs;
    int32_t max;
  };
  HistorySlots falling = Slots({}, 100);
  for (std::size_t i = 40; i < SLOT_COUNT; ++i) {
    falling[i] = 90;
  }
  HistorySlots falling_diffs = Slots({}, 0);
  falling_diffs[40] = -10;
  // The one total is also the first that is not zero, so all slots become 7 and no day shows a
  // rise of 7.
  HistorySlots only_last = Slots({}, 0);
  only_last[79] = 7;
  const Case cases[] = {
      {"worked example", Slots({0, 0, 5, 7, 7, 12}, 12), Slots({5, 5, 5, 7, 7, 12}, 12),
       Slots({0, 0, 0, 2, 0, 5}, 0), 5},
      {"falling total", falling, falling, falling_diffs, 0},
      {"all zero", Slots({}, 0), Slots({}, 0), Slots({}, 0), 0},
      {"only slot 80", only_last, Slots({}, 7), Slots({}, 0), 0},
      {"wraps as 32 bits", Slots({INT32_MIN}, INT32_MAX), Slots({INT32_MIN}, INT32_MAX),
       Slots({0, -1}, 0), 0},
      {"largest rise", Slots({1, 1, INT32_MAX}, INT32_MAX), Slots({1, 1, INT32_MAX}, INT32_MAX),
       Slots({0, 0, INT32_MAX - 1}, 0), INT32_MAX - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because NormaliseHistory fills the zeros in the array it gets.
    HistorySlots totals = c.totals;
    HistorySlots diffs = Slots({}, 12345);  // whatever was there is replaced
    int32_t max = -99;
    NormaliseHistory(totals, diffs, max);
    EXPECT_EQ(totals, c.filled);
    EXPECT_EQ(diffs, c.diffs);
    EXPECT_EQ(max, c.max);
  }
}

}  // namespace
}  // namespace tovik::test
