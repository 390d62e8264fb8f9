// What the fuzz targets hand the generator's code: a run's context over parts of their own
// (a console that keeps what it is given to show, and shows it nowhere). Their board is the
// directory they are in: each input is tried in the scratch directory entered for it
// (scratch_directory.h).
#pragma once
#include <chrono>
#include <string>

#include "generator/run_context.h"
#include "platform/process/clock.h"
#include "platform/terminal/line_console.h"

namespace fuzz_support {

// A clock that stays at 5 March 2026, 10:00:00; its pauses return at once.
class StillClock final : public tovik::Clock {
 public:
  tovik::DosDateTime Now() override { return {{2026, 3, 5}, {10, 0, 0}}; }
  void Pause(std::chrono::milliseconds /*duration*/) override {}
};

class FuzzRun {
 public:
  FuzzRun() = default;
  FuzzRun(const FuzzRun&) = delete;
  FuzzRun& operator=(const FuzzRun&) = delete;
  operator const tovik::GeneratorContext&() const { return context_; }  // NOLINT

 private:
  StillClock clock_;
  std::string shown_;
  tovik::LineConsole console_{
      {.Output = tovik::LineOutput::PLAIN, .Capture = &shown_, .ReportCapture = &shown_}};
  tovik::RunObserver nobody_;
  tovik::GeneratorContext context_{.Board = tovik::DosDirectory::Entered(),
                                   .Time = clock_,
                                   .Console = console_,
                                   .Observer = nobody_};
};

}  // namespace fuzz_support
