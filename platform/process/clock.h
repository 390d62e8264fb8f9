#pragma once
#include <cstdint>
#include <optional>

// The system clock as DOS gives it: local date and time of day.
namespace tovik {

struct DosDate {
  uint16_t Year = 0;
  uint16_t Month = 0;  // 1 to 12
  uint16_t Day = 0;    // 1 to 31
};

struct DosTime {
  uint16_t Hour = 0;  // 0 to 23
  uint16_t Minute = 0;
  uint16_t Second = 0;
};

DosDate Today();
// Date and time from one reading of the clock, so a stamp taken at midnight cannot mix days.
struct DosDateTime {
  DosDate Date;
  DosTime Time;
};
DosDateTime Now();

// Unit tests fix the clock here; std::nullopt returns to the host's local time.
struct FixedClock {
  DosDate Date;
  DosTime Time;
};
void SetClockForTest(std::optional<FixedClock> fixed);

}  // namespace tovik
