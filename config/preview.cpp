#include "config/preview.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/graph_geometry.h"
#include "common/scale_label.h"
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

constexpr int GRAPH_TOP = 5;
constexpr int GRAPH_BOTTOM = GRAPH_TOP + GRAPH_ROWS - 1;  // 21
constexpr int GRAPH_LEFT = 5;                             // the column right of the edge
constexpr int RULER_ROW = 22;
constexpr int AVATAR_ROW = 23;

void WriteAt(int x, int y, std::string_view text) {
  GotoXY(x, y);
  WriteText(text);
}

}  // namespace

uint16_t PreviewScaleFor(int32_t calls_goal) {
  // A negative goal (the number prompt takes -99 to -1) is drawn as the generator draws it: no
  // goal line, so the scale is that of a goal of 0. Keeping the scale at least 1 also keeps
  // DrawGoalLine from dividing by zero, which the plain formula would do for -33 to -17.
  if (calls_goal < 1) {
    return 1;
  }
  // Storing only the low 16 bits could give 0 for a huge goal written by another program.
  return static_cast<uint16_t>(std::min<int32_t>(calls_goal / 17 + 1, 0xFFFF));
}

void DrawPreview(const ConfigState& state) {
  DrawScaleNumbers(state);
  DrawTitleLine(state);
  DrawDateText(state);
  DrawRuler(state);
  DrawBars(state);
  DrawGoalLine(state);
  DrawAvatarLine(state);
}

void DrawScaleNumbers(const ConfigState& state) {
  SetTextColor(state.Settings.NumberColor);
  // 32 bits: for every goal up to 999 (a top value of at most 1003) this is the 16-bit result;
  // larger scales keep their true value. A number longer than 4 characters is rounded to 4
  // as in the generated screens, so even an absurd goal never writes into the bars.
  const uint32_t scale = state.PreviewScale;
  uint32_t value = GRAPH_ROWS * scale;
  for (int row = GRAPH_TOP; row <= GRAPH_BOTTOM; ++row) {
    WriteAt(1, row, ScaleLabelText(value));
    value -= scale;
  }
}

void DrawTitleLine(const ConfigState& state) {
  SetTextColor(state.Settings.TitleColor);
  WriteAt(1, 3, "Calls per day for " + PadRight(state.Settings.BbsName, 35, ' '));
}

void DrawDateText(const ConfigState& state) {
  SetTextColor(state.Settings.DateColor);
  WriteAt(55, 3, "Last column is 12/31/1999");
}

void DrawRuler(const ConfigState& state) {
  SetTextColor(state.Settings.RulerColor);
  for (int row = GRAPH_TOP; row <= GRAPH_BOTTOM; ++row) {
    WriteAt(4, row, {&RulerChars.Vertical, 1});
  }
  GotoXY(4, RULER_ROW);
  WriteText({&RulerChars.Corner, 1});
  WriteText(RepeatChar(RulerChars.Horizontal, GRAPH_WIDTH));
}

void DrawBars(const ConfigState& state) {
  const SettingsRecord& settings = state.Settings;
  const DayMode* mode = DayModeOf(settings.DaysMode);
  if (mode == nullptr) {
    return;  // an unknown day mode shows no bars
  }
  SetTextColor(settings.BarColor);
  // Bar i shows sample entry i x the width of a day.
  for (int bar = 1; bar <= mode->Days; ++bar) {
    const int height =
        std::min<int>(SampleHeights[static_cast<std::size_t>(mode->Width * bar - 1)], GRAPH_ROWS);
    const int column = GRAPH_LEFT + mode->Width * (bar - 1);
    for (int row = GRAPH_TOP; row <= GRAPH_BOTTOM; ++row) {
      WriteAt(column, row, row <= GRAPH_BOTTOM - height ? mode->Empty : BarPiece(*mode, bar));
    }
  }
  // The days of 37 leave the last column: blank it, so no thinner bar of 75 days stays there.
  const int drawn = mode->Days * mode->Width;
  if (drawn < GRAPH_WIDTH) {
    const std::string blanks(static_cast<std::size_t>(GRAPH_WIDTH - drawn), ' ');
    for (int row = GRAPH_TOP; row <= GRAPH_BOTTOM; ++row) {
      WriteAt(GRAPH_LEFT + drawn, row, blanks);
    }
  }
}

void MarkGoalCell() {
  const char shown = static_cast<char>(ReadScreenChar());
  const char mark = shown == ' ' ? '-' : shown;
  WriteText({&mark, 1});
}

void DrawGoalLine(const ConfigState& state) {
  const SettingsRecord& settings = state.Settings;
  const int32_t goal = settings.CallsGoal;
  // No line for a goal below 1, as in the generated screens (0 disables the line, and the
  // prompt lets -99 to -1 through).
  if (goal < 1) {
    return;
  }
  // Only a scale that had to be capped (a goal above 1114094) would put the row above the
  // graph; GoalRow keeps it on the top row.
  const int row = GRAPH_TOP - 1 + GoalRow(goal, state.PreviewScale);

  SetTextColor(settings.GoalColor);
  GotoXY(GRAPH_LEFT, row);
  for (int i = 0; i < GOAL_LEAD; ++i) {
    MarkGoalCell();
  }
  const std::string label = GoalLabel(goal);
  SetTextColor(settings.NumberColor);
  WriteText(label);
  // A goal longer than three digits (from a file written elsewhere) gets fewer cells, so the
  // line never runs past its column into the next row.
  const int cells = GoalDashes(label.size());
  SetTextColor(settings.GoalColor);
  for (int i = 0; i < cells; ++i) {
    MarkGoalCell();
  }
}

void DrawAvatarLine(const ConfigState& state) {
  SetTextColor(7);
  WriteAt(1, AVATAR_ROW,
          std::string("Data shown is simulated.  AVATAR [O") +
              (state.Settings.AvatarEnabled != 0 ? "N ]" : "FF]"));
}

void BuildColorList(ConfigState& state) {
  state.ColorNames = {"Black",      "Blue",           "Green",        "Cyan",
                      "Red",        "Magenta",        "Brown",        "Gray",
                      "Dark Gray",  "Bright Blue",    "Bright Green", "Bright Cyan",
                      "Bright Red", "Bright Magenta", "Yellow",       "White"};
  state.ColorList = {
      .Left = 60,
      .Top = 4,
      .Width = 16,
      .Height = 18,
      .FrameColor = 15,
      .LineColor = 14,
      .WindowBackground = 1,
      .HighlightColor = 0,
      .HighlightBackground = 7,
      .LineCount = static_cast<uint16_t>(state.ColorNames.size()),
      .Lines = &state.ColorNames,
  };
}

uint8_t ChooseColor(ConfigState& state, uint8_t old) {
  if (state.ColorList.LineCount == 0) {
    BuildColorList(state);  // the chooser needs at least one line
  }
  const uint16_t chosen = ChooseFromList(state.ColorList).Chosen;
  SetBackground(0);  // the list leaves its own background set
  return chosen == 0 ? old : static_cast<uint8_t>(chosen - 1);
}

}  // namespace tovik
