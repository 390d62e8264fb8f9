#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "common/graph_canvas.h"
#include "common/settings_record.h"

// What a coloured screen of the graph shows, line by line, as parts of one colour each in the
// order their colours are set: the title and the date; an empty line; the 17 rows, each its
// number, the edge and its canvas row (the goal row's canvas in three parts: the marked cells
// and dashes in the goal colour, the label in the number colour); and the bottom line. The
// ANSI, AVATAR and web writers encode these same parts.
namespace tovik {

struct ScreenPart {
  std::string Text;  // code page 437
  int Color;         // the record's colour number as stored; each encoder decides about > 31
};
using ScreenLine = std::vector<ScreenPart>;

inline constexpr std::size_t SCREEN_LINES = CANVAS_ROWS + 3;
inline constexpr std::size_t FIRST_ROW_LINE = 2;
// In a row's line, the parts before this one are its number and the edge; the rest show the
// canvas row.
inline constexpr std::size_t ROW_CANVAS_PART = 2;

std::vector<ScreenLine> ScreenLines(const GraphState& graph, const SettingsRecord& record);

}  // namespace tovik
