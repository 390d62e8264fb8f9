#pragma once
#include <chrono>
#include <optional>

#include "platform/process/clock.h"

// Dates as numbered days: the history's slots are days, and the boards count by day.
namespace tovik {

// The day a date names; none for a date no calendar has (month 0, the 30th of February).
std::optional<std::chrono::sys_days> DayOf(const DosDate& date);
// The date of a day of the years 0 to 65535.
DosDate DateOf(std::chrono::sys_days day);
// The date of a year, month and day; none when no calendar has it or the year is outside 0 to
// 65535.
std::optional<DosDate> CalendarDate(int year, int month, int day);

}  // namespace tovik
