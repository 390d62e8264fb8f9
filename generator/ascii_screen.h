#pragma once
#include <string>

#include "common/graph_canvas.h"
#include "common/settings_record.h"
#include "platform/files/dos_directory.h"

namespace tovik {

// The whole ASCII screen of graph.
std::string AsciiScreenBytes(const GraphState& graph);

// Writes AsciiScreenBytes to OutputPath + base + "ASC" (named from board) through its own
// SCREEN_BUFFER_SIZE BufferedText, replacing the old file atomically. A failure ends the program
// (ExitWithReport).
void WriteAsciiScreen(const DosDirectory& board, const GraphState& graph, const std::string& base,
                      const SettingsRecord& record);

}  // namespace tovik
