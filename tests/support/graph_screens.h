#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/settings_record.h"
#include "generator/graph_canvas.h"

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

// The lines of a screen file at each CR LF; the last one is what follows the last CR LF.
inline std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  lines.push_back(bytes.substr(start));
  return lines;
}

}  // namespace tovik::test
