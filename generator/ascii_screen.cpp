#include "generator/ascii_screen.h"

#include "common/text_helpers.h"
#include "generator/graph_canvas.h"

namespace tovik {

namespace {

constexpr char FORM_FEED = 12;

}  // namespace

void WriteAsciiScreen(const std::string& base, const SettingsRecord& record) {
  const GraphState& graph = Graph();
  ScreenFile file(record.OutputPath + base + "ASC");
  // The form feed shares its line with the title: the title follows it directly.
  file.Write(std::string(1, FORM_FEED));
  file.WriteLine(graph.TitleLine + "\r\n");
  for (int row = 1; row <= CANVAS_ROWS; ++row) {
    file.WriteLine(TrimRight(ScaleLabel(row) + RULER_VERTICAL +
                             graph.GraphCanvas[static_cast<std::size_t>(row - 1)]));
  }
  file.Write(BottomLine());
  file.Close();
}

}  // namespace tovik
