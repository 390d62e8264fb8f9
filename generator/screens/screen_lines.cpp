#include "generator/screens/screen_lines.h"

#include "common/screen_glyphs.h"
#include "common/text_helpers.h"

namespace tovik {

namespace {

ScreenLine RowLine(const GraphState& graph, int row, const SettingsRecord& record) {
  const std::string& canvas = graph.GraphCanvas[static_cast<std::size_t>(row - 1)];
  ScreenLine line = {{ScaleLabel(graph, row), record.NumberColor},
                     {std::string(1, RulerChars.Vertical), record.RulerColor}};
  if (row != graph.GoalRow) {
    line.push_back({canvas, record.BarColor});
    return line;
  }
  // A goal row shorter than its label (a day mode that draws nothing) gives empty parts: the
  // colours are still set, as in every goal row.
  const std::size_t label_end = graph.GoalLabelEnd;
  const std::size_t lead = GOAL_LEAD;
  line.push_back({TextSlice(canvas, 0, lead), record.GoalColor});
  line.push_back(
      {TextSlice(canvas, lead, label_end > lead ? label_end - lead : 0), record.NumberColor});
  line.push_back({TextSlice(canvas, label_end), record.GoalColor});
  return line;
}

}  // namespace

std::vector<ScreenLine> ScreenLines(const GraphState& graph, const SettingsRecord& record) {
  std::vector<ScreenLine> lines;
  lines.reserve(SCREEN_LINES);
  lines.push_back({{TextSlice(graph.TitleLine, 0, TITLE_FIELD_WIDTH), record.TitleColor},
                   {TextSlice(graph.TitleLine, TITLE_FIELD_WIDTH), record.DateColor}});
  lines.emplace_back();
  for (int row = 1; row <= CANVAS_ROWS; ++row) {
    lines.push_back(RowLine(graph, row, record));
  }
  lines.push_back({{BottomLine(), record.RulerColor}});
  return lines;
}

}  // namespace tovik
