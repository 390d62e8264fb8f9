#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/graph_canvas.h"
#include "common/settings_record.h"
#include "generator/screens/ansi_screen.h"
#include "generator/screens/avatar_screen.h"
#include "generator/screens/screen_formats.h"
#include "tests/support/temp_dir.h"
#include "tests/support/write_counter.h"

// What the screen writers' tests share: a calls graph built from a flat history, and a
// screen file cut into its lines.
namespace tovik::test {

// Every slot 1000, then yesterday's and today's calls on top, so the two rightmost days show
// exactly those values.
inline void PrepareCallsGraph(GraphState& graph, SettingsRecord& record, int32_t today,
                              int32_t goal, uint8_t days_mode, int32_t yesterday = 0) {
  record.DaysMode = days_mode;
  HistorySlots totals{};
  totals.fill(1000);
  totals[78] = 1000 + yesterday;
  totals[79] = 1000 + yesterday + today;
  BuildTitleLine(graph, "Calls per day", record);
  PrepareCanvas(graph, totals, goal, record);
}

// The colour screens' tests (ANSI, AVATAR): the calls graph of "Cool BBS!", last run on
// 7 March 1999, written into a scratch directory (board_, whose write calls writes_ counts)
// with encoders of the test's own.
class ColorScreenTest : public ::testing::Test {
 protected:
  ColorScreenTest() {
    board_.Watch(&writes_);
    ApplyDefaults(record_);
    record_.BbsName = "Cool BBS!";
    record_.LastRunDate = {1999, 3, 7};
    record_.OutputPath = dir_.path() + "/";
  }

  // The graph as a writer is handed it, as one of job's, into OutputPath.
  ScreenJob Job(const GraphJob& job = CALLS_GRAPH) const {
    return {board_, record_.OutputPath, job, graph_, record_};
  }

  // today: the value of today (slot 80); yesterday: of the day before (slot 79).
  void Prepare(int32_t today, int32_t goal, uint8_t days_mode = 0, int32_t yesterday = 0) {
    PrepareCallsGraph(graph_, record_, today, goal, days_mode, yesterday);
  }

  TempDir dir_;
  WriteCounter writes_;
  DosDirectory board_ = dir_.Handle();
  SettingsRecord record_;
  GraphState graph_;
  ScreenEncoders encoders_;
  AnsiEncoderState& ansi_ = encoders_.Ansi;
  AvatarEncoderState& avatar_ = encoders_.Avatar;
};

// The lines of a screen file at each CR LF (or at each line_end given); the last one is what
// follows the last line end.
inline std::vector<std::string> SplitLines(const std::string& bytes,
                                           const std::string& line_end = "\r\n") {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find(line_end, start)) != std::string::npos;
       start = end + line_end.size()) {
    lines.push_back(bytes.substr(start, end - start));
  }
  lines.push_back(bytes.substr(start));
  return lines;
}

// The UTF-8 of the glyphs the graphs draw with, as a web page or a terminal shows them.
inline const std::string UTF8_FULL = "\xE2\x96\x88";        // 219
inline const std::string UTF8_HALF = "\xE2\x96\x90";        // 222
inline const std::string UTF8_SHADE = "\xE2\x96\x92";       // 177
inline const std::string UTF8_EDGE = "\xE2\x94\x82";        // 179
inline const std::string UTF8_CORNER = "\xE2\x94\x94";      // 192
inline const std::string UTF8_HORIZONTAL = "\xE2\x94\x80";  // 196

inline std::string Repeat(const std::string& s, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += s;
  }
  return out;
}

}  // namespace tovik::test
