#pragma once
#include <string>

#include "common/settings_record.h"
#include "generator/run_context.h"

// tovik --history: both histories of TOVIK.DAT as CSV, read without changing any file.
//
// A header line, then one line per slot, oldest first: "slot,date,calls,messages,
// calls_total,messages_total". calls and messages are the per-day figures the graphs show
// (NormaliseHistory's differences; slot 1's is 0); the totals are the slots as
// NormaliseHistory leaves them. Only slot 80 has a date, LastRunDate as YYYY-MM-DD, and only
// when one is stored; the history moves one slot per day on which tovik ran, so the other
// slots' days are not known.
namespace tovik {

std::string HistoryCsv(const SettingsRecord& record);

// Reads TOVIK.DAT in the run's board (ReadSettingsOnly) and writes its CSV to standard output;
// returns 0. A missing or wrong-size file ends the program through ExitRequest.
int PrintHistory(const GeneratorContext& run);

}  // namespace tovik
