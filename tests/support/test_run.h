#pragma once
#include "generator/run_context.h"
#include "tests/support/fixed_clock.h"

// What the generator's tests hand the code under test: a run's context over parts of their
// own: a fixed clock (5 March 2026, 10:00:00 unless given) and an observer that counts.
namespace tovik::test {

// Counts what a run shows its observer.
class CountingObserver final : public RunObserver {
 public:
  void UsersRead() override { ++users_reads_; }
  void CopyBlockRead() override { ++copy_reads_; }

  int UsersReads() const { return users_reads_; }
  int CopyReads() const { return copy_reads_; }

 private:
  int users_reads_ = 0;
  int copy_reads_ = 0;
};

class TestRun {
 public:
  explicit TestRun(DosDate date = {2026, 3, 5}, DosTime time = {10, 0, 0}) : clock_(date, time) {}
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;

  FixedClock& Clock() { return clock_; }
  const CountingObserver& Counts() const { return observer_; }
  const GeneratorContext& Context() const { return context_; }
  operator const GeneratorContext&() const { return context_; }  // NOLINT: a run is its context

 private:
  FixedClock clock_;
  CountingObserver observer_;
  GeneratorContext context_{.Time = clock_, .Observer = observer_};
};

}  // namespace tovik::test
