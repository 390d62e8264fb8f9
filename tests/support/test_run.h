#pragma once
#include <string>

#include "generator/run_context.h"
#include "platform/files/dos_files.h"
#include "platform/terminal/line_console.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/temp_dir.h"
#include "tests/support/write_counter.h"

// What the generator's tests hand the code under test: a run's context over parts of their
// own: a scratch directory's handle as the board (sharing a FileSession), a fixed clock, a console
// that keeps what it is given to show, and an observer that counts.
namespace tovik::test {

// Counts what a run shows its observer, and the write calls made to the files of its board.
class CountingObserver final : public RunObserver, public WriteCounter {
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
  // board: the board directory's host path (a TempDir's), held for the run.
  explicit TestRun(const std::string& board, const TestRunOptions& options = {})
      : held_(HandleOf(board)),
        board_(held_.SharingWith(files_)),
        clock_(options.Date, options.Time),
        console_({.Output = options.Output, .Capture = &shown_, .ReportCapture = &reports_}) {
    board_.Watch(&observer_);
  }
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;

  const DosDirectory& Board() const { return board_; }
  FixedClock& Clock() { return clock_; }
  LineConsole& Console() { return console_; }
  // What the console was given to show, and the lines it wrote on its report output.
  std::string& Shown() { return shown_; }
  std::string& Reports() { return reports_; }
  const CountingObserver& Counts() const { return observer_; }
  const GeneratorContext& Context() const { return context_; }
  operator const GeneratorContext&() const { return context_; }  // NOLINT: a run is its context

 private:
  CountingObserver observer_;
  FileSession files_;
  DosDirectory held_;
  DosDirectory board_;  // held_, sharing files_
  FixedClock clock_;
  std::string shown_;
  std::string reports_;
  LineConsole console_;
  GeneratorContext context_{
      .Board = board_, .Time = clock_, .Console = console_, .Observer = observer_};
};

}  // namespace tovik::test
