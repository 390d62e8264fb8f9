/*
 * Converts between dates and day numbers with the calendar types of <chrono>, which supply month
 * lengths and leap years.
 */
#include "common/calendar_days.h"

#include <cstdint>

namespace tovik {

std::optional<std::chrono::sys_days> DayOf(const DosDate& date) {
  const std::chrono::year_month_day day{std::chrono::year{date.Year},
                                        std::chrono::month{date.Month}, std::chrono::day{date.Day}};
  // Without this check the conversion would turn the 30th of February into a day in March.
  if (!day.ok()) {
    return std::nullopt;
  }
  return std::chrono::sys_days{day};
}

DosDate DateOf(std::chrono::sys_days day) {
  const std::chrono::year_month_day date{day};
  return DosDate{static_cast<uint16_t>(static_cast<int>(date.year())),
                 static_cast<uint16_t>(static_cast<unsigned>(date.month())),
                 static_cast<uint16_t>(static_cast<unsigned>(date.day()))};
}

std::optional<DosDate> CalendarDate(int year, int month, int day) {
  // Checked before the casts to 16 bits, which would wrap: month 65537 would become 1 and pass.
  if (year < 0 || year > UINT16_MAX || month < 1 || month > 12 || day < 1 || day > 31) {
    return std::nullopt;
  }
  const DosDate date{static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                     static_cast<uint16_t>(day)};
  if (!DayOf(date)) {
    return std::nullopt;
  }
  return date;
}

}  // namespace tovik
