#pragma once
#include <string>

#include "common/settings_record.h"
#include "generator/run_context.h"

// tovik --show: the graphs of TOVIK.DAT drawn on the terminal, read without changing any file.
//
// Each graph is its screen's 20 lines (title, empty line, 17 rows, bottom line) in UTF-8, the
// code page 437 glyphs as their Unicode characters, each line's trailing blanks left out. In
// colour, the parts take the ANSI screen's sequences on the terminal's own background, and the
// text ends with a reset. Both graphs: calls, an empty line, then messages.
namespace tovik {

enum class ShownGraphs { BOTH, CALLS, MESSAGES };

enum class ShowColor { PLAIN, ANSI };

// What standard output is: the run's console says (LineConsole::IsTerminal).
enum class StandardOutput { TERMINAL, PLAIN };

// The colours a terminal gets: none when standard output is no terminal or no_color (the
// NO_COLOR variable; nullptr when unset) is set and not empty.
ShowColor ShowColorFor(StandardOutput output, const char* no_color);

// The text of the graphs of record, drawn as the run would draw them from it.
std::string ShowText(const SettingsRecord& record, ShownGraphs graphs, ShowColor color);

// Reads TOVIK.DAT in the run's board (ReadSettingsOnly) and writes ShowText to standard output, in
// colour when the run's console is a terminal; returns 0. A missing or wrong-size file ends the
// program through ExitRequest, as a failed write does.
int ShowGraphs(const GeneratorContext& run, ShownGraphs graphs);

}  // namespace tovik
