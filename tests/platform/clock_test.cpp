#include "platform/process/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace tovik::test {
namespace {

// A run's fixed clock is the tests' own (tests/support/fixed_clock.h); that the run takes its
// dates and times from the clock it is handed is what the log's tests check, line by line.
TEST(Clock, TheHostClockGivesTheHostsLocalTime) {
  HostClock clock;
  // Retried when the second turns between the two readings.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const DosDate today = clock.Today();
    const DosDateTime now = clock.Now();
    const DosDate& date = now.Date;
    const DosTime& time = now.Time;
    if (std::time(nullptr) != before) {
      continue;
    }
    std::tm local{};
    ASSERT_NE(localtime_r(&before, &local), nullptr);
    EXPECT_EQ(date.Year, local.tm_year + 1900);
    EXPECT_EQ(date.Month, local.tm_mon + 1);
    EXPECT_EQ(date.Day, local.tm_mday);
    EXPECT_EQ(today.Day, local.tm_mday);
    EXPECT_EQ(time.Hour, local.tm_hour);
    EXPECT_EQ(time.Minute, local.tm_min);
    EXPECT_EQ(time.Second, local.tm_sec > 59 ? 59 : local.tm_sec);
    return;
  }
  FAIL() << "the clock never held still for a second";
}

}  // namespace
}  // namespace tovik::test
