#pragma once
#include <string>

#include "generator/run_context.h"
#include "platform/terminal/line_console.h"
#include "tests/support/fixed_clock.h"

// What the generator's tests hand the code under test: a run's context over parts of their
// own: a fixed clock, a console that keeps what it is given to show, and an observer that
// counts.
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

struct TestRunOptions {
  DosDate Date{2026, 3, 5};
  DosTime Time{10, 0, 0};
  LineOutput Output = LineOutput::PLAIN;  // what the console takes its output for
};

class TestRun {
 public:
  explicit TestRun(const TestRunOptions& options = {})
      : clock_(options.Date, options.Time),
        console_({.Output = options.Output, .Capture = &shown_, .ReportCapture = &reports_}) {}
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;

  FixedClock& Clock() { return clock_; }
  LineConsole& Console() { return console_; }
  // What the console was given to show, and the lines it wrote on its report output.
  std::string& Shown() { return shown_; }
  std::string& Reports() { return reports_; }
  const CountingObserver& Counts() const { return observer_; }
  const GeneratorContext& Context() const { return context_; }
  operator const GeneratorContext&() const { return context_; }  // NOLINT: a run is its context

 private:
  FixedClock clock_;
  std::string shown_;
  std::string reports_;
  LineConsole console_;
  CountingObserver observer_;
  GeneratorContext context_{.Time = clock_, .Console = console_, .Observer = observer_};
};

}  // namespace tovik::test
