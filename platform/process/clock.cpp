/*
 * Turns one reading of the host's local time into a DOS date and time, and sleeps for pauses.
 * Now() hands the same std::tm to both converters.
 */
#include "platform/process/clock.h"

#include <ctime>
#include <thread>

#include "platform/process/clock_host.h"

namespace tovik {

namespace {

std::tm LocalNow() {
  std::tm local{};
  if (!host::LocalNow(&local)) {
    // Cleared again, since a failed call may have filled part of it.
    local = std::tm{};
    local.tm_year = 80;  // 1980-01-01, the first day DOS knows
    local.tm_mday = 1;
  }
  return local;
}

DosDate DateOf(const std::tm& local) {
  // std::tm counts years from 1900 and months from 0: 80 and 0 become 1980 and 1.
  return DosDate{static_cast<uint16_t>(local.tm_year + 1900),
                 static_cast<uint16_t>(local.tm_mon + 1), static_cast<uint16_t>(local.tm_mday)};
}

DosTime TimeOf(const std::tm& local) {
  // A leap second (60) reads as 59, as a DOS clock never shows 60.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return DosTime{static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
                 static_cast<uint16_t>(second)};
}

}  // namespace

DosDateTime HostClock::Now() {
  const std::tm local = LocalNow();
  return DosDateTime{DateOf(local), TimeOf(local)};
}

void HostClock::Pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace tovik
