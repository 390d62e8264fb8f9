#pragma once
#include "generator/run_context.h"
#include "tests/support/fixed_clock.h"

// What the generator's tests hand the code under test: a run's context over parts of their
// own, a fixed clock first of all (5 March 2026, 10:00:00 unless given).
namespace tovik::test {

class TestRun {
 public:
  explicit TestRun(DosDate date = {2026, 3, 5}, DosTime time = {10, 0, 0}) : clock_(date, time) {}
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;

  FixedClock& Clock() { return clock_; }
  const GeneratorContext& Context() const { return context_; }
  operator const GeneratorContext&() const { return context_; }  // NOLINT: a run is its context

 private:
  FixedClock clock_;
  GeneratorContext context_{.Time = clock_};
};

}  // namespace tovik::test
