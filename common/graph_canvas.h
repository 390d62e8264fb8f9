#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "common/graph_geometry.h"
#include "common/settings_record.h"

// The graph built in memory before it is written as screens: 17 text rows of code page 437
// (the canvas), the title line, the count one row stands for and the row of the goal line.
// The generator's run owns one and rebuilds it for each graph; the screen writers only read it.
// The configuration program's preview draws its parts with the same rules (the title line, the
// day columns, the goal line, the scale's labels and the bottom line), so that it shows what the
// screens will.
//
// Rows and positions are 1-based in the function arguments (row 1, the top, is index 0).
//
// Values outside the graph's normal range draw this:
// - a daily value of 0 or below draws no bar;
// - a goal below 1 draws no goal line (GoalRow 0);
// - the goal is used at its full 32-bit value, so a goal above 65535 still gets its own row
//   and label (taking only its low 16 bits would draw the line at a wrong height);
// - GraphScale saturates at 32767 (a largest value of 557039 or more); a bar or goal above
//   17 x GraphScale is then clipped to row 1;
// - a DaysMode outside 0 to 2 leaves every row empty, and the goal line then shows nothing.
// Nothing is ever written outside the 17 rows or past CANVAS_ROW_MAX characters of a row.
namespace tovik {

inline constexpr int CANVAS_ROWS = GRAPH_ROWS;
inline constexpr std::size_t CANVAS_ROW_MAX = 200;
// Width of the title and BBS name part of the title line; the date part starts after it.
inline constexpr std::size_t TITLE_FIELD_WIDTH = 54;
inline constexpr std::size_t DATE_TEXT_MAX = 10;
inline constexpr int16_t GRAPH_SCALE_MAX = 32767;
// The titles of the two graphs.
inline constexpr const char* CALLS_GRAPH_TITLE = "Calls per day";
inline constexpr const char* MESSAGES_GRAPH_TITLE = "Daily messages";

struct GraphState {
  std::array<std::string, CANVAS_ROWS> GraphCanvas;  // index 0 is row 1 (the top)
  int16_t GraphScale = 1;
  uint16_t GoalRow = 0;       // 1 to 17, or 0 without a goal line
  uint16_t GoalLabelEnd = 0;  // position of the blank that closes the goal label
  std::string TitleLine;
  HistorySlots HistoryDiffs{};
  int32_t HistoryMax = 0;
};

void BuildTitleLine(GraphState& graph, const std::string& title, const SettingsRecord& record);
// The title line of a graph of that title for that BBS, whose last column is date.
std::string TitleLineText(const std::string& title, const std::string& bbs_name,
                          const DosDate& date);
// totals is the record's own array: its leading zero slots may be filled (NormaliseHistory).
void PrepareCanvas(GraphState& graph, HistorySlots& totals, int32_t goal,
                   const SettingsRecord& record);
// Appends the day columns of days_mode to every row, from HistoryDiffs and GraphScale.
void AddDayColumns(GraphState& graph, uint8_t days_mode);
// Marks the goal row and writes the label; a goal below 1 only sets GoalRow to 0.
void AddGoalLine(GraphState& graph, int32_t goal, uint8_t days_mode);
// The goal line laid over one row as it stands (a goal of 1 or more): the blanks of its first
// GOAL_LEAD positions and of those after the label become dashes, the label covers whatever lay
// under it, and the row's length does not change. Returns GoalLabelEnd.
int MarkGoalRow(std::string& row, int64_t goal);
void DashIfBlank(GraphState& graph, int row, int position);
// The number left of row (1 to 17) of graph, by ScaleLabelText; and of a graph whose rows
// stand for scale each.
std::string ScaleLabel(const GraphState& graph, int row);
std::string ScaleLabel(int64_t scale, int row);
std::string BottomLine();

}  // namespace tovik
