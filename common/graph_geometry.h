#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "common/settings_record.h"

// The shape of a graph, as the generated screens and the configuration program's preview both
// draw it: the days' values of a history, 17 rows, 75 columns right of the edge, the columns and
// glyphs of each day mode, and the goal line (three marked cells, the label, then dashes to the
// last column).
namespace tovik {

// Fills the leading zero slots of totals with the first non-zero reading and gives the per-day
// differences (diffs[0] is 0) and their largest value (never below 0). Loading TOVIK.DAT and
// every graph drawn from a history share it.
void NormaliseHistory(HistorySlots& totals, HistorySlots& diffs, int32_t& max);

inline constexpr int GRAPH_ROWS = 17;
inline constexpr int GRAPH_WIDTH = 75;  // 25 x 3, 37 x 2 and a blank, 75 x 1

struct DayMode {
  int Days;            // columns shown; the last one is slot 80, today
  int Width;           // columns per day
  const char* Empty;   // a day's piece of a row above its bar
  const char* BarOdd;  // its piece of the bar on days 1, 3, 5, ...
  const char* BarEven;
};

// The mode of a DaysMode byte, or nullptr for a byte outside DAYS_25 to DAYS_75.
const DayMode* DayModeOf(uint8_t days_mode);
// The days a DaysMode byte shows: 25, 37, 75, or 0 outside them.
int DaysShown(uint8_t days_mode);
const char* BarPiece(const DayMode& mode, int day);  // day 1 is the leftmost

// The count one row of a graph stands for, given the largest value it must show (the goal among
// them): that value div 17 plus 1, so that the top row, 17 x the scale, exceeds it; 1 when nothing
// is above 0. Scale is the type the scale is kept in, and its largest value caps it.
template <typename Scale>
constexpr Scale GraphScaleFor(int64_t largest) {
  const int64_t scale = std::max<int64_t>(largest, 0) / GRAPH_ROWS + 1;
  return static_cast<Scale>(std::min<int64_t>(scale, std::numeric_limits<Scale>::max()));
}

// Rows a value fills at scale (at least 1): the smallest h with h x scale >= value, at most all
// 17; 0 and below fill none.
int BarHeight(int64_t value, int64_t scale);
// The row of the goal line, 1 (top) to 17: the top row of a bar whose value is the goal, and
// never above row 1. 0 for a goal below 1, which draws no line.
int GoalRow(int64_t goal, int64_t scale);

// The cells of the goal row before the label, marked like the dashes.
inline constexpr int GOAL_LEAD = 3;
// " Goal: ", the goal in decimal and the closing blank.
std::string GoalLabel(int64_t goal);
// The dashes after a label of label_size characters: to the last column, 63 for a goal of
// one digit, 62 for two, 61 for three; fewer for longer goals, so none falls past the graph.
int GoalDashes(std::size_t label_size);

}  // namespace tovik
