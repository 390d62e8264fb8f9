#pragma once
#include <string>

#include "common/settings_record.h"

namespace tovik {

// The whole ASCII screen of the current graph (graph_canvas.h).
std::string AsciiScreenBytes();

// Writes the current graph (graph_canvas.h) to OutputPath + base + "ASC" through its own
// SCREEN_BUFFER_SIZE BufferedText, replacing the old file atomically. A failure ends the
// program (ExitWithReport).
void WriteAsciiScreen(const std::string& base, const SettingsRecord& record);

}  // namespace tovik
