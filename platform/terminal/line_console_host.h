#pragma once
#include <string_view>

#include "platform/terminal/line_console.h"

// What each host twin of the line console (line_console_posix.cpp, line_console_win32.cpp)
// gives the part both hosts share (line_console.cpp). Private to platform/terminal.
namespace tovik::host {

// Whether the descriptor is a terminal (a console on Windows) the line console may colour.
bool IsTerminal(int fd);
// Writes the bytes to the descriptor, best effort. On a terminal they are UTF-8 text with the
// line console's SGR sequences; elsewhere the bytes are passed on as they are. state is what
// the host keeps of the output between writes.
void WriteOutput(int fd, std::string_view bytes, bool terminal, LineOutputState& state);

}  // namespace tovik::host
