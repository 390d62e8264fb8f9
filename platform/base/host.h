#pragma once
#include <ctime>
#include <string_view>

// What each host twin (name_posix.cpp, name_win32.cpp) gives the parts of platform/ that both
// hosts share. Nothing outside platform/ includes this.
namespace tovik::host {

// Local date and time now (under faketime, the faked one); false when the host cannot say.
bool LocalNow(std::tm* local);

// Whether the descriptor is a terminal (a console on Windows) the line console may colour.
bool IsTerminal(int fd);
// Writes the bytes to the descriptor, best effort. On a terminal they are UTF-8 text with the
// line console's SGR sequences; elsewhere the bytes are passed on as they are.
void WriteOutput(int fd, std::string_view bytes, bool terminal);

}  // namespace tovik::host
