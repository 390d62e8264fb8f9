#pragma once
#include <chrono>
#include <cstdint>

// The system clock as DOS gives it: local date and time of day; and the pauses of a run that
// waits for something outside to settle. A run is handed a Clock by its entry point (the host's,
// HostClock); tests hand in one of their own.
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

// Date and time from one reading of the clock, so a stamp taken at midnight cannot mix days.
struct DosDateTime {
  DosDate Date;
  DosTime Time;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DosDateTime Now() = 0;
  DosDate Today() { return Now().Date; }
  // Returns once the time given has passed.
  virtual void Pause(std::chrono::milliseconds duration) = 0;
};

// The host's local time (under faketime, the faked one; 1980-01-01 when the host cannot say);
// its pauses sleep.
class HostClock final : public Clock {
 public:
  DosDateTime Now() override;
  void Pause(std::chrono::milliseconds duration) override;
};

}  // namespace tovik
