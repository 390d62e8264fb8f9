/*
 * Builds the board's two stored histories into one CSV text and writes it to standard output. The
 * settings record gets its defaults, is read from the board and is then formatted whole, so
 * nothing is printed before the read is done.
 */
#include "generator/history_report.h"

#include <cstdio>

#include "common/graph_geometry.h"
#include "common/settings_file.h"
#include "platform/base/dos_error.h"

namespace tovik {

namespace {

std::string DateText(const DosDate& date) {
  if (date.Year == 0 && date.Month == 0 && date.Day == 0) {
    return "";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", static_cast<unsigned>(date.Year),
                static_cast<unsigned>(date.Month), static_cast<unsigned>(date.Day));
  return text;
}

}  // namespace

std::string HistoryCsv(const SettingsRecord& record) {
  // Copies, because NormaliseHistory may fill leading zero slots in the array it is given, and the
  // rows below must show that result without touching the record.
  HistorySlots calls = record.CallTotals;
  HistorySlots messages = record.MessageTotals;
  HistorySlots call_diffs{};
  HistorySlots message_diffs{};
  int32_t max = 0;
  NormaliseHistory(calls, call_diffs, max);
  NormaliseHistory(messages, message_diffs, max);

  std::string csv = "slot,date,calls,messages,calls_total,messages_total\n";
  for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
    csv += std::to_string(i + 1) + ",";
    // The date's comma is already written, so the other rows keep an empty second field and the
    // same six columns.
    if (i == SLOT_COUNT - 1) {
      csv += DateText(record.LastRunDate);
    }
    // Appended piece by piece: GCC 12's -Wrestrict misreads "," + std::to_string(...).
    for (const int32_t value : {call_diffs[i], message_diffs[i], calls[i], messages[i]}) {
      csv += ',';
      csv += std::to_string(value);
    }
    csv += '\n';
  }
  return csv;
}

int PrintHistory(const GeneratorContext& run) {
  SettingsRecord record;
  ApplyDefaults(record);
  ReadSettingsOnly(run.Board, record);
  const std::string csv = HistoryCsv(record);
  // A full disk or a closed pipe must not pass for a complete history.
  if (std::fwrite(csv.data(), 1, csv.size(), stdout) != csv.size() || std::fflush(stdout) != 0) {
    ExitWithReport({DOS_WRITE_FAILED, "standard output", "write"});
  }
  return 0;
}

}  // namespace tovik
