#pragma once
#include "platform/process/clock.h"

// What a run of tovik is handed by its entry point (program.cpp) and passes down to each unit
// that needs it, as ninja's NinjaMain is handed its disk: the clock, which the log's stamps, the
// day of the history and the pauses of a second read of a board's file all take. Nothing below
// the entry point reads the host's clock itself; tests hand in one of their own.
namespace tovik {

struct GeneratorContext {
  Clock& Time;
};

}  // namespace tovik
