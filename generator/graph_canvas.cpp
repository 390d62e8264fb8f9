#include "generator/graph_canvas.h"

#include <algorithm>

#include "common/scale_label.h"
#include "common/screen_glyphs.h"
#include "common/text_helpers.h"

namespace tovik {

namespace {

constexpr char BLANK = ' ';
constexpr char DASH = '-';

struct DayMode {
  int Days;            // columns shown; the last one is slot 80, today
  const char* Empty;   // piece of a row above the bar
  const char* BarOdd;  // bar piece on days 1, 3, 5, ...
  const char* BarEven;
};

constexpr char BAR_25[] = {BLANK, FULL_BLOCK, FULL_BLOCK, '\0'};
constexpr char BAR_37[] = {RIGHT_HALF_BLOCK, FULL_BLOCK, '\0'};
constexpr char BAR_75_ODD[] = {MEDIUM_SHADE, '\0'};
constexpr char BAR_75_EVEN[] = {FULL_BLOCK, '\0'};

// Indexed by DaysMode: DAYS_25, DAYS_37, DAYS_75.
constexpr DayMode DayModeTable[] = {
    {25, "   ", BAR_25, BAR_25},
    {37, "  ", BAR_37, BAR_37},
    {75, " ", BAR_75_ODD, BAR_75_EVEN},
};
static_assert(std::size(DayModeTable) == DAYS_MODE_COUNT);

constexpr const char* GOAL_TEXT = " Goal: ";
constexpr int GOAL_TEXT_START = 4;
// Every mode's row is 75 characters (25 x 3, 37 x 2 and the goal row's extra blank, 75 x 1);
// the goal line's dashes run to its end.
constexpr int ROW_WIDTH = 75;
// Goals of 4 digits and more keep the dash count of 3 digits; their last dashes fall past the
// row's end, where DashIfBlank writes nothing.
constexpr int LONG_GOAL_DASHES = 61;

// Does not check row: callers must pass 1 to CANVAS_ROWS.
std::string& CanvasRow(GraphState& graph, int row) {
  return graph.GraphCanvas[static_cast<std::size_t>(row - 1)];
}

bool IsCanvasRow(int row) { return row >= 1 && row <= CANVAS_ROWS; }

// Rows a value fills, by the smallest h with h x scale >= value; 0 and below draw nothing and
// anything above the top is clipped to all 17 rows.
int BarHeight(int64_t value, int64_t scale) {
  if (value <= 0) {
    return 0;
  }
  return static_cast<int>(std::min<int64_t>((value + scale - 1) / scale, CANVAS_ROWS));
}

// Overwrites one character, only inside the row: the goal line never lengthens a row.
void PutChar(std::string& row, int position, char c) {
  if (position >= 1 && static_cast<std::size_t>(position) <= row.size()) {
    row[static_cast<std::size_t>(position - 1)] = c;
  }
}

}  // namespace

void BuildTitleLine(GraphState& graph, const std::string& title, const SettingsRecord& record) {
  const std::string heading =
      PadRight(title + " for " + record.BbsName, static_cast<uint8_t>(TITLE_FIELD_WIDTH), BLANK);
  const DosDate& date = record.LastRunDate;
  // Month and day have no leading zeros; 12/31/2024 is exactly 10 characters, so the cut shortens
  // only longer texts.
  const std::string date_text = (std::to_string(date.Month) + "/" + std::to_string(date.Day) + "/" +
                                 std::to_string(date.Year))
                                    .substr(0, DATE_TEXT_MAX);
  graph.TitleLine = heading + "Last column is " + date_text;
}

void PrepareCanvas(GraphState& graph, HistorySlots& totals, int32_t goal,
                   const SettingsRecord& record) {
  // Has to come first: the scale needs HistoryMax and the bars need HistoryDiffs.
  NormaliseHistory(totals, graph.HistoryDiffs, graph.HistoryMax);
  const int64_t largest = std::max<int64_t>(goal, graph.HistoryMax);
  // The added 1 keeps the scale above 0 and leaves room for the largest value. With 100, 100 / 17
  // + 1 is 6, and 17 rows reach 102; with 0 the scale is 1.
  const int64_t scale = std::max<int64_t>(largest, 0) / CANVAS_ROWS + 1;
  graph.GraphScale = static_cast<int16_t>(std::min<int64_t>(scale, GRAPH_SCALE_MAX));
  // AddDayColumns appends, so rows left from an earlier graph would push the new columns to the
  // right.
  for (std::string& row : graph.GraphCanvas) {
    row.clear();
  }
  AddDayColumns(graph, record.DaysMode);
  AddGoalLine(graph, goal, record.DaysMode);
}

void AddDayColumns(GraphState& graph, uint8_t days_mode) {
  if (days_mode >= std::size(DayModeTable)) {
    return;
  }
  const DayMode& mode = DayModeTable[days_mode];
  const int64_t scale = std::max<int64_t>(graph.GraphScale, 1);
  for (int day = 1; day <= mode.Days; ++day) {
    const int32_t value =
        graph.HistoryDiffs[static_cast<std::size_t>(SLOT_COUNT - mode.Days + day - 1)];
    const int top = CANVAS_ROWS + 1 - BarHeight(value, scale);
    const char* bar = day % 2 == 1 ? mode.BarOdd : mode.BarEven;
    for (int row = 1; row <= CANVAS_ROWS; ++row) {
      std::string& text = CanvasRow(graph, row);
      text += row < top ? mode.Empty : bar;
      if (text.size() > CANVAS_ROW_MAX) {
        text.resize(CANVAS_ROW_MAX);
      }
    }
  }
}

void AddGoalLine(GraphState& graph, int32_t goal, uint8_t days_mode) {
  if (goal < 1) {
    graph.GoalRow = 0;
    return;
  }
  const int64_t scale = std::max<int64_t>(graph.GraphScale, 1);
  const int row = CANVAS_ROWS + 1 - std::max(BarHeight(goal, scale), 1);
  graph.GoalRow = static_cast<uint16_t>(row);

  const std::string digits = std::to_string(goal);
  const int length = static_cast<int>(digits.size());
  graph.GoalLabelEnd = static_cast<uint16_t>(length + 11);

  for (int position = 1; position < GOAL_TEXT_START; ++position) {
    DashIfBlank(graph, row, position);
  }
  std::string& text = CanvasRow(graph, row);
  const std::string label = std::string(GOAL_TEXT) + digits + BLANK;
  for (std::size_t i = 0; i < label.size(); ++i) {
    PutChar(text, GOAL_TEXT_START + static_cast<int>(i), label[i]);
  }
  if (days_mode == DAYS_37 && text.size() < CANVAS_ROW_MAX) {
    text += BLANK;
  }

  // 63, 62 or 61 dashes for 1, 2 or 3 digits: from just after the label's closing blank to
  // the row's end.
  const int dashes = std::max(ROW_WIDTH - (length + 11), LONG_GOAL_DASHES);
  for (int position = length + 12; position <= length + 11 + dashes; ++position) {
    DashIfBlank(graph, row, position);
  }
}

void DashIfBlank(GraphState& graph, int row, int position) {
  if (!IsCanvasRow(row)) {
    return;
  }
  std::string& text = CanvasRow(graph, row);
  if (position >= 1 && static_cast<std::size_t>(position) <= text.size() &&
      text[static_cast<std::size_t>(position - 1)] == BLANK) {
    text[static_cast<std::size_t>(position - 1)] = DASH;
  }
}

std::string ScaleLabel(const GraphState& graph, int row) {
  // Counts rows from the bottom: at scale 6, row 17 stands for 6 and row 1 for 102.
  return ScaleLabelText(static_cast<int64_t>(CANVAS_ROWS + 1 - row) * graph.GraphScale);
}

std::string BottomLine() {
  return std::string("   ") + RulerChars.Corner + RepeatChar(RulerChars.Horizontal, ROW_WIDTH);
}

}  // namespace tovik
