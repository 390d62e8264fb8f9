#pragma once
#include <chrono>
#include <functional>
#include <utility>

#include "platform/process/clock.h"

// The clock the tests hand a run: it stays at the date and time it is set to, and its pauses
// return at once, added up, so a test that waits spends no time.
namespace tovik::test {

class FixedClock final : public Clock {
 public:
  explicit FixedClock(DosDate date = {2026, 3, 5}, DosTime time = {10, 0, 0}) : now_{date, time} {}

  DosDateTime Now() override { return now_; }
  void Pause(std::chrono::milliseconds duration) override {
    paused_ += duration;
    ++pauses_;
    if (at_next_pause_) {
      std::exchange(at_next_pause_, nullptr)();
    }
  }

  void Set(DosDate date, DosTime time = {10, 0, 0}) { now_ = {date, time}; }
  // Runs step during the next pause only: what changes while the run waits.
  void AtNextPause(std::function<void()> step) { at_next_pause_ = std::move(step); }
  std::chrono::milliseconds Paused() const { return paused_; }
  int Pauses() const { return pauses_; }

 private:
  DosDateTime now_;
  std::chrono::milliseconds paused_{0};
  int pauses_ = 0;
  std::function<void()> at_next_pause_;
};

}  // namespace tovik::test
