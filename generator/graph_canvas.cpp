#include "generator/graph_canvas.h"

#include <algorithm>

#include "common/text_helpers.h"
#include "platform/dos_error.h"

namespace tovik {

namespace {

constexpr char BLANK = ' ';
constexpr char DASH = '-';
constexpr char FULL_BLOCK = static_cast<char>(219);
constexpr char RIGHT_HALF_BLOCK = static_cast<char>(222);
constexpr char MEDIUM_SHADE = static_cast<char>(177);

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

constexpr DayMode DayModeTable[] = {
    {25, "   ", BAR_25, BAR_25},
    {37, "  ", BAR_37, BAR_37},
    {75, " ", BAR_75_ODD, BAR_75_EVEN},
};
constexpr uint8_t DAYS_37 = 1;

constexpr const char* GOAL_TEXT = " Goal: ";
constexpr int GOAL_TEXT_START = 4;

std::string& CanvasRow(int row) { return Graph().GraphCanvas[static_cast<std::size_t>(row - 1)]; }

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

GraphState& Graph() {
  static GraphState graph;
  return graph;
}

void BuildTitleLine(const std::string& title, const SettingsRecord& record) {
  const std::string heading =
      PadRight(title + " for " + record.BbsName, static_cast<uint8_t>(TITLE_FIELD_WIDTH), BLANK);
  const DosDate& date = record.LastRunDate;
  const std::string date_text = (std::to_string(date.Month) + "/" + std::to_string(date.Day) + "/" +
                                 std::to_string(date.Year))
                                    .substr(0, DATE_TEXT_MAX);
  Graph().TitleLine = heading + "Last column is " + date_text;
}

void PrepareCanvas(HistorySlots& totals, int32_t goal, const SettingsRecord& record) {
  GraphState& graph = Graph();
  NormaliseHistory(totals, graph.HistoryDiffs, graph.HistoryMax);
  const int64_t largest = std::max<int64_t>(goal, graph.HistoryMax);
  const int64_t scale = std::max<int64_t>(largest, 0) / CANVAS_ROWS + 1;
  graph.GraphScale = static_cast<int16_t>(std::min<int64_t>(scale, GRAPH_SCALE_MAX));
  for (std::string& row : graph.GraphCanvas) {
    row.clear();
  }
  AddDayColumns(record.DaysMode);
  AddGoalLine(goal, record.DaysMode);
}

void AddDayColumns(uint8_t days_mode) {
  if (days_mode >= std::size(DayModeTable)) {
    return;
  }
  GraphState& graph = Graph();
  const DayMode& mode = DayModeTable[days_mode];
  const int64_t scale = std::max<int64_t>(graph.GraphScale, 1);
  for (int day = 1; day <= mode.Days; ++day) {
    const int32_t value =
        graph.HistoryDiffs[static_cast<std::size_t>(SLOT_COUNT - mode.Days + day - 1)];
    const int top = CANVAS_ROWS + 1 - BarHeight(value, scale);
    const char* bar = day % 2 == 1 ? mode.BarOdd : mode.BarEven;
    for (int row = 1; row <= CANVAS_ROWS; ++row) {
      std::string& text = CanvasRow(row);
      text += row < top ? mode.Empty : bar;
      if (text.size() > CANVAS_ROW_MAX) {
        text.resize(CANVAS_ROW_MAX);
      }
    }
  }
}

void AddGoalLine(int32_t goal, uint8_t days_mode) {
  GraphState& graph = Graph();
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
    DashIfBlank(row, position);
  }
  std::string& text = CanvasRow(row);
  const std::string label = std::string(GOAL_TEXT) + digits + BLANK;
  for (std::size_t i = 0; i < label.size(); ++i) {
    PutChar(text, GOAL_TEXT_START + static_cast<int>(i), label[i]);
  }
  if (days_mode == DAYS_37 && text.size() < CANVAS_ROW_MAX) {
    text += BLANK;
  }

  int dashes = 62;
  if (goal > 99) {
    dashes = 61;
  }
  if (goal < 10) {
    dashes = 63;
  }
  for (int position = length + 12; position <= length + 11 + dashes; ++position) {
    DashIfBlank(row, position);
  }
}

void DashIfBlank(int row, int position) {
  if (!IsCanvasRow(row)) {
    return;
  }
  std::string& text = CanvasRow(row);
  if (position >= 1 && static_cast<std::size_t>(position) <= text.size() &&
      text[static_cast<std::size_t>(position - 1)] == BLANK) {
    text[static_cast<std::size_t>(position - 1)] = DASH;
  }
}

std::string ScaleLabel(int row) {
  const int64_t value = static_cast<int64_t>(CANVAS_ROWS + 1 - row) * Graph().GraphScale;
  std::string text = std::to_string(value);
  // Right-aligned in 3; a longer number is not cut to 3 but only to its first 4 characters.
  if (text.size() < 3) {
    text.insert(0, 3 - text.size(), BLANK);
  }
  return text.substr(0, 4);
}

std::string BottomLine() {
  return std::string("   ") + RULER_CORNER + RepeatChar(RULER_HORIZONTAL, 75);
}

std::string TextSlice(const std::string& text, std::size_t from, std::size_t count) {
  return from < text.size() ? text.substr(from, count) : std::string();
}

ScreenFile::ScreenFile(const std::string& name) {
  OpenBuffered(file_, name, SCREEN_BUFFER_SIZE);
  // OpenBuffered keeps 79 characters of a name; here a long OutputPath would lose the
  // extension, and the three screens would replace one another under one wrong name.
  file_.Name = name;
  DosError err;
  if (!RewriteBuffered(file_, &err)) {
    ReleaseBuffer(file_);
    ExitWithReport(err);
  }
}

void ScreenFile::Write(std::string_view text) {
  DosError err;
  if (!WriteBuffered(file_, text, &err)) {
    ExitWithReport(err);
  }
}

void ScreenFile::Close() {
  DosError err;
  if (!CloseBuffered(file_, &err)) {
    ExitWithReport(err);
  }
}

}  // namespace tovik
