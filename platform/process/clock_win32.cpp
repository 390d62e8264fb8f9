/*
 * Fills a std::tm from the Win32 local time.
 */
#include <windows.h>

#include <ctime>

#include "platform/process/clock_host.h"

namespace tovik::host {

bool LocalNow(std::tm* local) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  *local = std::tm{};
  // std::tm counts years from 1900 and months from 0: December 2024 becomes 124 and 11.
  local->tm_year = now.wYear - 1900;
  local->tm_mon = now.wMonth - 1;
  local->tm_mday = now.wDay;
  local->tm_hour = now.wHour;
  local->tm_min = now.wMinute;
  local->tm_sec = now.wSecond;
  local->tm_wday = now.wDayOfWeek;
  return true;
}

}  // namespace tovik::host
