#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "common/settings_record.h"

// The graph built in memory before it is written as screens: 17 text rows of code page 437
// (the canvas), the title line, the count one row stands for and the row of the goal line.
// One generator-wide instance, rebuilt for each graph and only read by the screen writers.
namespace tovik {

inline constexpr int CANVAS_ROWS = 17;
inline constexpr std::size_t CANVAS_ROW_MAX = 200;
inline constexpr std::size_t SCREEN_BUFFER_SIZE = 4096;
inline constexpr char RULER_VERTICAL = static_cast<char>(179);
inline constexpr char RULER_CORNER = static_cast<char>(192);
inline constexpr char RULER_HORIZONTAL = static_cast<char>(196);

struct GraphState {
  std::array<std::string, CANVAS_ROWS> GraphCanvas;  // index 0 is row 1 (the top)
  int16_t GraphScale = 1;
  uint16_t GoalRow = 0;       // 1 to 17, or 0 without a goal line
  uint16_t GoalLabelEnd = 0;  // position of the blank that closes the goal label
  std::string TitleLine;
  HistorySlots HistoryDiffs{};
  int32_t HistoryMax = 0;
};

// The generator-wide graph.
GraphState& Graph();

void BuildTitleLine(const std::string& title, const SettingsRecord& record);
// totals is the record's own array: its leading zero slots may be filled (NormaliseHistory).
void PrepareCanvas(HistorySlots& totals, int32_t goal, const SettingsRecord& record);
void AddDayColumns(uint8_t days_mode);
void AddGoalLine(uint16_t goal, uint8_t days_mode);
void DashIfBlank(int row, int position);
// The number left of row (1 to 17), right-aligned in 3, at most 4 characters.
std::string ScaleLabel(int row);
std::string BottomLine();

}  // namespace tovik
