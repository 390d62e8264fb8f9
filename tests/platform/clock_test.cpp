/*
 * Checks Today and Now, once pinned by SetClockForTest and once following the host. The setting
 * outlasts the call that makes it, so both tests hold a ClockReset and cannot pass a fixed date on
 * to a later test.
 */
#include "platform/process/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace tovik::test {
namespace {

struct ClockReset {
  // Runs at scope exit, so also when an ASSERT returns from the test early.
  ~ClockReset() { SetClockForTest(std::nullopt); }
};

TEST(Clock, FixedClockGivesTheSetDateAndTime) {
  ClockReset reset;
  SetClockForTest(FixedClock{{1996, 2, 29}, {23, 59, 58}});
  const DosDate date = Today();
  const DosTime time = Now().Time;
  EXPECT_EQ(Now().Date.Day, 29);
  EXPECT_EQ(date.Year, 1996);
  EXPECT_EQ(date.Month, 2);
  EXPECT_EQ(date.Day, 29);
  EXPECT_EQ(time.Hour, 23);
  EXPECT_EQ(time.Minute, 59);
  EXPECT_EQ(time.Second, 58);
}

TEST(Clock, WithoutAFixedClockGivesTheHostsLocalTime) {
  ClockReset reset;
  // A date is pinned first so that the next call has something to undo.
  SetClockForTest(FixedClock{{1990, 1, 1}, {0, 0, 0}});
  SetClockForTest(std::nullopt);
  // Retried when the second turns between the two readings.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const DosDate today = Today();
    const DosDateTime now = Now();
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
    // tm_sec may be 60 in a leap second, for which 59 is expected.
    EXPECT_EQ(time.Second, local.tm_sec > 59 ? 59 : local.tm_sec);
    return;
  }
  FAIL() << "the clock never held still for a second";
}

}  // namespace
}  // namespace tovik::test
