#pragma once
#include <string>

#include "common/settings_record.h"

namespace tovik {

// Writes the current graph (graph_canvas.h) to OutputPath + base + "ANS" through its own
// SCREEN_BUFFER_SIZE BufferedText, replacing the old file atomically. A failure ends the
// program (ExitWithReport).
void WriteAnsiScreen(const std::string& base, const SettingsRecord& record);

}  // namespace tovik
