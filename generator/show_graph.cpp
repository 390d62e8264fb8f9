/*
 * Draws the graphs of the stored record as text for standard output. ShowGraphs loads the record
 * and settles the colour question, ShowText puts the text together, and AppendGraph rebuilds one
 * canvas and hands its lines to AppendLine. One encoder state is passed along through the whole
 * text, across lines and graphs; a null pointer in its place selects plain text.
 */
#include "generator/show_graph.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/graph_canvas.h"
#include "common/settings_file.h"
#include "generator/screens/ansi_screen.h"
#include "generator/screens/graph_jobs.h"
#include "generator/screens/screen_lines.h"
#include "platform/base/cp437.h"
#include "platform/base/dos_error.h"

namespace tovik {

namespace {

constexpr char BLANK = ' ';
// SGR 49: after each reset the terminal's own background, not the black of a BBS screen.
constexpr const char* TERMINAL_BACKGROUND = "49";

void AppendUtf8(std::string& out, const std::string& cp437) {
  // The cast keeps characters from 128 up from turning negative where char is signed.
  for (const char c : cp437) {
    char utf8[4];
    const int n = EncodeUtf8(Cp437ToUnicode(static_cast<uint8_t>(c)), utf8);
    out.append(utf8, static_cast<std::size_t>(n));
  }
}

// One line without its trailing blanks; in colour, each part that still shows after its
// sequence.
void AppendLine(std::string& out, const ScreenLine& line, AnsiEncoderState* ansi) {
  // Two passes, because blanks at the end of one part count when a later part still shows
  // something. For the parts "ab " and " c " shown becomes 3 + 1 + 1 = 5, so the first part goes
  // out whole and the second is cut to 5 - 3 = 2 characters, " c".
  std::size_t shown = 0;  // characters up to the last that is no blank
  std::size_t at = 0;
  for (const ScreenPart& part : line) {
    const std::size_t last = part.Text.find_last_not_of(BLANK);
    if (last != std::string::npos) {
      shown = at + last + 1;
    }
    at += part.Text.size();
  }
  at = 0;
  for (const ScreenPart& part : line) {
    // Leaving before the colour is set keeps sequences for invisible parts out of the text.
    if (at >= shown) {
      break;
    }
    if (ansi != nullptr) {
      out += AnsiColor(*ansi, part.Color);
    }
    AppendUtf8(out, part.Text.substr(0, shown - at));
    at += part.Text.size();
  }
  out += '\n';
}

void AppendGraph(std::string& out, const GraphJob& job, const SettingsRecord& record,
                 AnsiEncoderState* ansi) {
  // The record's totals stay as they are: PrepareCanvas may fill their leading zero slots.
  HistorySlots totals = record.*job.Totals;
  GraphState graph;
  BuildTitleLine(graph, job.Title, record);
  PrepareCanvas(graph, totals, record.*job.Goal, record);
  for (const ScreenLine& line : ScreenLines(graph, record)) {
    AppendLine(out, line, ansi);
  }
}

}  // namespace

ShowColor ShowColorFor(StandardOutput output, const char* no_color) {
  const bool refused = no_color != nullptr && no_color[0] != '\0';
  return output == StandardOutput::TERMINAL && !refused ? ShowColor::ANSI : ShowColor::PLAIN;
}

std::string ShowText(const SettingsRecord& record, ShownGraphs graphs, ShowColor color) {
  AnsiEncoderState state;
  state.AnsiBackground = TERMINAL_BACKGROUND;
  AnsiEncoderState* ansi = color == ShowColor::ANSI ? &state : nullptr;
  std::string out;
  if (ansi != nullptr) {
    out += AnsiReset(state);
  }
  // BOTH passes this test and the one for the messages below, so the calls come first.
  if (graphs != ShownGraphs::MESSAGES) {
    AppendGraph(out, CALLS_GRAPH, record, ansi);
  }
  if (graphs == ShownGraphs::BOTH) {
    out += '\n';
  }
  if (graphs != ShownGraphs::CALLS) {
    AppendGraph(out, MESSAGES_GRAPH, record, ansi);
  }
  if (ansi != nullptr) {
    out += AnsiReset(state);
  }
  return out;
}

int ShowGraphs(const GeneratorContext& run, ShownGraphs graphs) {
  SettingsRecord record;
  ApplyDefaults(record);
  ReadSettingsOnly(run.Board, record);
  const StandardOutput output =
      run.Console.IsTerminal() ? StandardOutput::TERMINAL : StandardOutput::PLAIN;
  const std::string text = ShowText(record, graphs, ShowColorFor(output, std::getenv("NO_COLOR")));
  // fwrite may only fill the buffer of stdout; the flush brings out a write that fails later, such
  // as on a full disk.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    ExitWithReport({DOS_WRITE_FAILED, "standard output", "write"});
  }
  return 0;
}

}  // namespace tovik
