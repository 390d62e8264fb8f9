#pragma once
#include <string>

#include "common/graph_canvas.h"
#include "common/settings_record.h"

// The plain ASCII screen, for callers whose terminals show no colour; its writer is
// WriteAsciiScreen (screen_formats.h).
namespace tovik {

// The whole ASCII screen of graph.
std::string AsciiScreenBytes(const GraphState& graph);

}  // namespace tovik
