/*
 * Draws a graph as rows of text. PrepareCanvas turns the history into daily differences, takes the
 * scale from the goal or the tallest day, whichever is larger, then appends the day columns and
 * lays the goal line over them; each step needs the one before. The title, scale labels and bottom
 * line are built apart from the rows.
 */
#include "common/graph_canvas.h"

#include <algorithm>

#include "common/graph_geometry.h"
#include "common/scale_label.h"
#include "common/screen_glyphs.h"
#include "common/text_helpers.h"

namespace tovik {

namespace {

constexpr char BLANK = ' ';
constexpr char DASH = '-';

// Does no range check: row must be 1 to 17, since row 0 would become a huge index.
std::string& CanvasRow(GraphState& graph, int row) {
  return graph.GraphCanvas[static_cast<std::size_t>(row - 1)];
}

bool IsCanvasRow(int row) { return row >= 1 && row <= CANVAS_ROWS; }

// Overwrites one character, only inside the row: the goal line never lengthens a row.
void PutChar(std::string& row, int position, char c) {
  if (position >= 1 && static_cast<std::size_t>(position) <= row.size()) {
    row[static_cast<std::size_t>(position - 1)] = c;
  }
}

// Changing blanks only lets the bars show through the goal line.
void DashIfBlank(std::string& row, int position) {
  if (position >= 1 && static_cast<std::size_t>(position) <= row.size() &&
      row[static_cast<std::size_t>(position - 1)] == BLANK) {
    row[static_cast<std::size_t>(position - 1)] = DASH;
  }
}

}  // namespace

void BuildTitleLine(GraphState& graph, const std::string& title, const SettingsRecord& record) {
  graph.TitleLine = TitleLineText(title, record.BbsName, record.LastRunDate);
}

std::string TitleLineText(const std::string& title, const std::string& bbs_name,
                          const DosDate& date) {
  const std::string heading =
      PadRight(title + " for " + bbs_name, static_cast<uint8_t>(TITLE_FIELD_WIDTH), BLANK);
  // Month and day have no leading zeros, and 12/31/2026 just fills the 10 characters.
  const std::string date_text = (std::to_string(date.Month) + "/" + std::to_string(date.Day) + "/" +
                                 std::to_string(date.Year))
                                    .substr(0, DATE_TEXT_MAX);
  return heading + "Last column is " + date_text;
}

void PrepareCanvas(GraphState& graph, HistorySlots& totals, int32_t goal,
                   const SettingsRecord& record) {
  NormaliseHistory(totals, graph.HistoryDiffs, graph.HistoryMax);
  graph.GraphScale = GraphScaleFor<int16_t>(std::max<int64_t>(goal, graph.HistoryMax));
  // The columns are appended, so rows left from the graph before would push the new ones to the
  // right.
  for (std::string& row : graph.GraphCanvas) {
    row.clear();
  }
  AddDayColumns(graph, record.DaysMode);
  AddGoalLine(graph, goal, record.DaysMode);
}

void AddDayColumns(GraphState& graph, uint8_t days_mode) {
  const DayMode* mode = DayModeOf(days_mode);
  if (mode == nullptr) {
    return;
  }
  for (int day = 1; day <= mode->Days; ++day) {
    // The last day shown takes the last slot: in the 25-day mode, day 25 reads SLOT_COUNT - 1 and
    // day 1 reads SLOT_COUNT - 25.
    const int32_t value =
        graph.HistoryDiffs[SLOT_COUNT - static_cast<std::size_t>(mode->Days - day + 1)];
    // A height of 5 gives top 13, so rows 13 to 17 get the bar; a height of 0 gives 18, below
    // every row.
    const int top = CANVAS_ROWS + 1 - BarHeight(value, graph.GraphScale);
    const char* bar = BarPiece(*mode, day);
    for (int row = 1; row <= CANVAS_ROWS; ++row) {
      std::string& text = CanvasRow(graph, row);
      text += row < top ? mode->Empty : bar;
      if (text.size() > CANVAS_ROW_MAX) {
        text.resize(CANVAS_ROW_MAX);
      }
    }
  }
}

void AddGoalLine(GraphState& graph, int32_t goal, uint8_t days_mode) {
  const int row = GoalRow(goal, graph.GraphScale);
  // Test GoalRow before using GoalLabelEnd, which keeps its old value when there is no goal line.
  graph.GoalRow = static_cast<uint16_t>(row);
  if (row == 0) {
    return;
  }
  std::string& text = CanvasRow(graph, row);
  // The days of 37 leave the last column: the goal line reaches it.
  if (days_mode == DAYS_37 && text.size() < CANVAS_ROW_MAX) {
    text += BLANK;
  }
  graph.GoalLabelEnd = static_cast<uint16_t>(MarkGoalRow(text, goal));
}

int MarkGoalRow(std::string& row, int64_t goal) {
  const std::string label = GoalLabel(goal);
  // For a goal of 50 the label has 10 characters, its two outer blanks included, and ends at
  // GOAL_LEAD + 10.
  const int label_end = GOAL_LEAD + static_cast<int>(label.size());
  for (int position = 1; position <= GOAL_LEAD; ++position) {
    DashIfBlank(row, position);
  }
  for (std::size_t i = 0; i < label.size(); ++i) {
    PutChar(row, GOAL_LEAD + 1 + static_cast<int>(i), label[i]);
  }
  for (int position = label_end + 1; position <= label_end + GoalDashes(label.size()); ++position) {
    DashIfBlank(row, position);
  }
  return label_end;
}

void DashIfBlank(GraphState& graph, int row, int position) {
  if (IsCanvasRow(row)) {
    DashIfBlank(CanvasRow(graph, row), position);
  }
}

std::string ScaleLabel(const GraphState& graph, int row) {
  return ScaleLabel(graph.GraphScale, row);
}

std::string ScaleLabel(int64_t scale, int row) {
  // Row 17 stands for one scale and row 1 for 17 of them: at a scale of 10 that is 10 and 170.
  return ScaleLabelText((CANVAS_ROWS + 1 - row) * scale);
}

std::string BottomLine() {
  return std::string("   ") + RulerChars.Corner + RepeatChar(RulerChars.Horizontal, GRAPH_WIDTH);
}

}  // namespace tovik
