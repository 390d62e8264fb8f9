#include "generator/screens/ascii_screen.h"

#include "common/screen_glyphs.h"
#include "common/text_helpers.h"
#include "generator/screens/screen_file.h"
#include "generator/screens/screen_formats.h"

namespace tovik {

namespace {

constexpr char FORM_FEED = 12;
constexpr const char* CR_LF = "\r\n";

}  // namespace

std::string AsciiScreenBytes(const GraphState& graph) {
  // The form feed shares its line with the title: the title follows it directly.
  std::string bytes(1, FORM_FEED);
  bytes += graph.TitleLine + CR_LF + CR_LF;
  for (int row = 1; row <= CANVAS_ROWS; ++row) {
    bytes += TrimRight(ScaleLabel(graph, row) + RulerChars.Vertical +
                       graph.GraphCanvas[static_cast<std::size_t>(row - 1)]);
    bytes += CR_LF;
  }
  return bytes + BottomLine();
}

void WriteAsciiScreen(const ScreenJob& job, ScreenEncoders& /*encoders*/) {
  WriteScreenFile(job.Board, ScreenFileName(job, ASCII_EXTENSION), AsciiScreenBytes(job.Graph));
}

}  // namespace tovik
