#include "config/preview.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/graph_canvas.h"
#include "common/graph_geometry.h"
#include "common/screen_glyphs.h"
#include "common/text_helpers.h"
#include "platform/terminal/console.h"

namespace tovik {

const std::array<uint8_t, SAMPLE_COUNT> SampleHeights = {
    0,  3,  5,  1,  3,  4,  6,  0,  3,  6,   //
    5,  8,  6,  8,  8,  7,  9,  6,  8,  4,   //
    7,  9,  10, 8,  7,  9,  11, 8,  8,  11,  //
    12, 10, 6,  9,  12, 8,  8,  12, 9,  11,  //
    12, 9,  10, 13, 7,  12, 9,  13, 11, 10,  //
    8,  12, 14, 9,  11, 13, 11, 11, 12, 10,  //
    10, 9,  13, 12, 16, 14, 15, 13, 10, 12,  //
    14, 13, 15, 13, 14, 12, 16, 13, 17, 10,
};

namespace {

// Where the graph stands on the screen: canvas row 1 on row 5, canvas position 1 in column 5,
// right of the edge in column 4; the scale's numbers in columns 1 to 3.
constexpr int TITLE_ROW = 3;
constexpr int GRAPH_TOP = 5;
constexpr int GRAPH_LEFT = 5;
constexpr int EDGE_COLUMN = GRAPH_LEFT - 1;
constexpr int RULER_ROW = GRAPH_TOP + GRAPH_ROWS;  // 22
constexpr int AVATAR_ROW = RULER_ROW + 1;
constexpr int DATE_COLUMN = static_cast<int>(TITLE_FIELD_WIDTH) + 1;  // 55
// The title and the BBS name field ("Calls per day for " and 35 columns): the title line's
// field less its last column, which the preview never writes.
constexpr std::size_t TITLE_SHOWN = TITLE_FIELD_WIDTH - 1;
// The date the preview shows, whatever the settings say.
constexpr DosDate PREVIEW_DATE = {1999, 12, 31};

void WriteAt(Console& console, int x, int y, std::string_view text) {
  console.GotoXY(x, y);
  console.WriteText(text);
}

int ScreenRowOf(int canvas_row) { return GRAPH_TOP - 1 + canvas_row; }

// The sample bars as the canvas draws them: day k of the day mode shows sample entry k x the
// mode's width, and with a scale of 1 a value is its bar's height in rows.
GraphState SampleCanvas(uint8_t days_mode) {
  GraphState graph;
  if (const DayMode* mode = DayModeOf(days_mode)) {
    for (int day = 1; day <= mode->Days; ++day) {
      graph.HistoryDiffs[SLOT_COUNT - static_cast<std::size_t>(mode->Days - day + 1)] =
          SampleHeights[static_cast<std::size_t>(mode->Width * day - 1)];
    }
  }
  graph.GraphScale = 1;
  AddDayColumns(graph, days_mode);
  return graph;
}

std::string TitleLine(const SettingsRecord& settings) {
  return TitleLineText(CALLS_GRAPH_TITLE, settings.BbsName, PREVIEW_DATE);
}

}  // namespace

uint16_t PreviewScaleFor(int32_t calls_goal) { return GraphScaleFor<uint16_t>(calls_goal); }

void DrawPreview(const GraphPreview& preview) {
  DrawScaleNumbers(preview);
  DrawTitleLine(preview);
  DrawDateText(preview);
  DrawRuler(preview);
  DrawBars(preview);
  DrawGoalLine(preview);
  DrawAvatarLine(preview);
}

void DrawScaleNumbers(const GraphPreview& preview) {
  preview.Screen.SetTextColor(preview.Settings.NumberColor);
  for (int row = 1; row <= GRAPH_ROWS; ++row) {
    WriteAt(preview.Screen, 1, ScreenRowOf(row), ScaleLabel(preview.PreviewScale, row));
  }
}

void DrawTitleLine(const GraphPreview& preview) {
  preview.Screen.SetTextColor(preview.Settings.TitleColor);
  WriteAt(preview.Screen, 1, TITLE_ROW, TextSlice(TitleLine(preview.Settings), 0, TITLE_SHOWN));
}

void DrawDateText(const GraphPreview& preview) {
  preview.Screen.SetTextColor(preview.Settings.DateColor);
  WriteAt(preview.Screen, DATE_COLUMN, TITLE_ROW,
          TextSlice(TitleLine(preview.Settings), TITLE_FIELD_WIDTH));
}

void DrawRuler(const GraphPreview& preview) {
  preview.Screen.SetTextColor(preview.Settings.RulerColor);
  for (int row = 1; row <= GRAPH_ROWS; ++row) {
    WriteAt(preview.Screen, EDGE_COLUMN, ScreenRowOf(row), {&RulerChars.Vertical, 1});
  }
  // The bottom line from its corner: its first columns are the numbers' field.
  WriteAt(preview.Screen, EDGE_COLUMN, RULER_ROW, TextSlice(BottomLine(), EDGE_COLUMN - 1));
}

void DrawBars(const GraphPreview& preview) {
  const uint8_t days_mode = preview.Settings.DaysMode;
  if (DayModeOf(days_mode) == nullptr) {
    return;  // an unknown day mode shows no bars
  }
  preview.Screen.SetTextColor(preview.Settings.BarColor);
  const GraphState sample = SampleCanvas(days_mode);
  for (int row = 1; row <= GRAPH_ROWS; ++row) {
    // Every column of the graph, so that no thinner bar of another day mode stays: the days of
    // 37 leave the last one blank.
    const std::string& text = sample.GraphCanvas[static_cast<std::size_t>(row - 1)];
    WriteAt(preview.Screen, GRAPH_LEFT, ScreenRowOf(row), PadRight(text, GRAPH_WIDTH, ' '));
  }
}

void DrawGoalLine(const GraphPreview& preview) {
  const SettingsRecord& settings = preview.Settings;
  const int32_t goal = settings.CallsGoal;
  // Only a scale that had to be capped (a goal above 1114094) would put the row above the
  // graph; GoalRow keeps it on the top row. A goal below 1 has no line.
  const int row = GoalRow(goal, preview.PreviewScale);
  if (row == 0) {
    return;
  }
  // Laid over what the row shows now (the bars, or the cells a closed window put back): a bar
  // keeps its characters in the goal colour, a blank becomes a dash.
  const int y = ScreenRowOf(row);
  std::string shown;
  for (int x = GRAPH_LEFT; x < GRAPH_LEFT + GRAPH_WIDTH; ++x) {
    shown.push_back(static_cast<char>(preview.Screen.ReadCell(x, y) & 0xFF));
  }
  const auto label_end = static_cast<std::size_t>(MarkGoalRow(shown, goal));
  const auto lead = static_cast<std::size_t>(GOAL_LEAD);
  preview.Screen.SetTextColor(settings.GoalColor);
  WriteAt(preview.Screen, GRAPH_LEFT, y, TextSlice(shown, 0, lead));
  preview.Screen.SetTextColor(settings.NumberColor);
  preview.Screen.WriteText(TextSlice(shown, lead, label_end - lead));
  preview.Screen.SetTextColor(settings.GoalColor);
  preview.Screen.WriteText(TextSlice(shown, label_end));
}

void DrawAvatarLine(const GraphPreview& preview) {
  preview.Screen.SetTextColor(7);
  WriteAt(preview.Screen, 1, AVATAR_ROW,
          std::string("Data shown is simulated.  AVATAR [O") +
              (preview.Settings.AvatarEnabled != 0 ? "N ]" : "FF]"));
}

void BuildColorList(ColorChooser& colors) {
  colors.ColorNames = {"Black",      "Blue",           "Green",        "Cyan",
                       "Red",        "Magenta",        "Brown",        "Gray",
                       "Dark Gray",  "Bright Blue",    "Bright Green", "Bright Cyan",
                       "Bright Red", "Bright Magenta", "Yellow",       "White"};
  colors.ColorList = {
      .Left = 60,
      .Top = 4,
      .Width = 16,
      .Height = 18,
      .FrameColor = 15,
      .LineColor = 14,
      .WindowBackground = 1,
      .HighlightColor = 0,
      .HighlightBackground = 7,
      .LineCount = static_cast<int>(colors.ColorNames.size()),
      .Lines = &colors.ColorNames,
  };
}

uint8_t ChooseColor(Console& console, ColorChooser& colors, uint8_t old) {
  if (colors.ColorList.LineCount == 0) {
    BuildColorList(colors);  // the chooser needs at least one line
  }
  const int chosen = ChooseFromList(console, colors.ColorList).Chosen;
  console.SetBackground(0);  // the list leaves its own background set
  return chosen == 0 ? old : static_cast<uint8_t>(chosen - 1);
}

}  // namespace tovik
