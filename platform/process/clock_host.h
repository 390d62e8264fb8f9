#pragma once
#include <ctime>

// What each host twin of the clock (clock_posix.cpp, clock_win32.cpp) gives the part both hosts
// share (clock.cpp). Private to platform/process.
namespace tovik::host {

// Local date and time now (under faketime, the faked one); false when the host cannot say.
bool LocalNow(std::tm* local);

}  // namespace tovik::host
