/*
 * Checks the conversion between DOS dates and chrono's day counts. A date that exists must survive
 * the round trip through DayOf and DateOf, and day arithmetic must cross month and year ends
 * correctly.
 */
#include "common/calendar_days.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tovik {
namespace {

struct CalendarCase {
  std::string Name;
  int Year, Month, Day;
  bool Exists;
};

TEST(CalendarDaysTest, OnlyDatesOfTheCalendarHaveADay) {
  // A century year is a leap year only if 400 divides it: 2000 is, 1900 is not. The year 70000
  // does not fit in 16 bits; narrowed before the check it would pass as 4464.
  const CalendarCase cases[] = {
      {"an ordinary day", 2026, 12, 24, true},
      {"leap day of a leap year", 2024, 2, 29, true},
      {"leap day of a century that is not one", 1900, 2, 29, false},
      {"leap day of a century that is one", 2000, 2, 29, true},
      {"the 30th of February", 2026, 2, 30, false},
      {"the 31st of April", 2026, 4, 31, false},
      {"month 0", 2026, 0, 10, false},
      {"month 13", 2026, 13, 10, false},
      {"day 0", 2026, 5, 0, false},
      {"a year past 65535", 70000, 1, 1, false},
      {"a year before 0", -1, 1, 1, false},
  };
  for (const CalendarCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<DosDate> date = CalendarDate(c.Year, c.Month, c.Day);
    EXPECT_EQ(date.has_value(), c.Exists);
    if (date) {
      const std::optional<std::chrono::sys_days> day = DayOf(*date);
      ASSERT_TRUE(day.has_value());
      const DosDate back = DateOf(*day);
      EXPECT_EQ(back.Year, c.Year);
      EXPECT_EQ(back.Month, c.Month);
      EXPECT_EQ(back.Day, c.Day);
    }
  }
  // A DosDate can be filled in without CalendarDate, so DayOf has to refuse impossible dates
  // itself.
  EXPECT_FALSE(DayOf(DosDate{2026, 2, 30}).has_value());
}

TEST(CalendarDaysTest, NeighbouringDaysAcrossMonthsAndYears) {
  using std::chrono::days;
  const DosDate after_new_year = DateOf(*DayOf(DosDate{2026, 12, 31}) + days{1});
  EXPECT_EQ(after_new_year.Year, 2027);
  EXPECT_EQ(after_new_year.Month, 1);
  EXPECT_EQ(after_new_year.Day, 1);
  const DosDate before_march = DateOf(*DayOf(DosDate{2024, 3, 1}) - days{1});
  EXPECT_EQ(before_march.Month, 2);
  EXPECT_EQ(before_march.Day, 29);
  // No 29 February lies between these two days, hence 365.
  EXPECT_EQ((*DayOf(DosDate{2026, 3, 1}) - *DayOf(DosDate{2025, 3, 1})).count(), 365);
}

}  // namespace
}  // namespace tovik
