#include "generator/data_intake.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

#include "common/calendar_days.h"

namespace tovik {

namespace {

constexpr std::size_t CURRENT = SLOT_COUNT - 1;  // slot 80

bool SameDate(const DosDate& a, const DosDate& b) {
  return a.Day == b.Day && a.Month == b.Month && a.Year == b.Year;
}

// Nodes whose clocks differ by minutes or by time zones read two dates around midnight; the
// earlier one is taken as the day already begun, so alternating nodes do not start a day each.
bool IsDayBefore(const DosDate& date, const DosDate& next) {
  const std::optional<std::chrono::sys_days> earlier = DayOf(date);
  const std::optional<std::chrono::sys_days> later = DayOf(next);
  return earlier && later && *earlier + std::chrono::days{1} == *later;
}

// Signed 32-bit arithmetic as the record's, computed unsigned so it never overflows.
int32_t Plus(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t Minus(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Slot s (0-based) counts back from today: counts[k] belongs to today less k days. The fill
// stops at the first day the total cannot account for (it would go below 0: the total began
// later, at an upgrade or a reset), and the slots before it stay empty.
void FillBackwards(HistorySlots& slots, const std::array<int64_t, SLOT_COUNT>& counts,
                   int32_t& adjust) {
  int64_t total = slots[CURRENT];
  std::size_t filled = 0;
  while (filled < CURRENT && total - counts[filled] >= 0) {
    total -= counts[filled];
    ++filled;
    slots[CURRENT - filled] = static_cast<int32_t>(total);
  }
  // A total of 0 is the board before it had anything; a slot of 0 reads as no reading, and
  // the first day would show nothing. One more in every filled slot, and in the adjust that
  // later readings are taken with, keeps each day's count.
  if (filled > 0 && slots[CURRENT - filled] == 0 && slots[CURRENT] > 0 &&
      slots[CURRENT] < INT32_MAX) {
    for (std::size_t s = CURRENT - filled; s <= CURRENT; ++s) {
      ++slots[s];
    }
    adjust = Plus(adjust, 1);
  }
}

// The calls total with CallAdjust. A total below the last reading is remembered by the first
// run that finds it (a misread takes nothing up) and taken into CallAdjust by the next run
// that finds it below still: a reset or a restored backup would otherwise keep the graph
// flat until the board's total passed the old one.
void RecordCalls(int32_t total_calls, SettingsRecord& record, RunFlags& flags) {
  const int32_t calls = Plus(total_calls, record.CallAdjust);
  int32_t& slot = record.CallTotals[CURRENT];
  const bool seen = record.CallsFallSeen != 0;
  record.CallsFallSeen = 0;
  if (calls > slot) {
    slot = calls;
    flags.RunChanged = true;
  } else if (calls < slot && !seen) {
    record.CallsFallSeen = 1;
    // The board's own figures: the last reading less the adjust it was taken with.
    const int32_t last = Minus(slot, record.CallAdjust);
    flags.CallsTrouble =
        "Calls fell from " + std::to_string(last) + " to " + std::to_string(total_calls) +
        ": a reset if the next run finds them below " + std::to_string(last) + " too";
    flags.RecordChanged = true;  // the sighting is kept; the graphs stay as they were
  } else if (calls < slot) {
    const int32_t last = Minus(slot, record.CallAdjust);
    record.CallAdjust = Plus(record.CallAdjust, Minus(slot, calls));
    flags.CallsTrouble = "Calls stayed below " + std::to_string(last) + " (" +
                         std::to_string(total_calls) + " now): counted on from there";
    flags.RecordChanged = true;  // the slot keeps its total: only the adjust moved
  } else if (seen) {
    flags.RecordChanged = true;  // a misread: the sighting is forgotten
  }
}

}  // namespace

bool HistoryIsEmpty(const SettingsRecord& record) {
  auto zero = [](const HistorySlots& slots) {
    return std::all_of(slots.begin(), slots.end(), [](int32_t v) { return v == 0; });
  };
  return zero(record.CallTotals) && zero(record.MessageTotals);
}

bool BackfillHistory(const std::vector<DayCounts>& days, const DosDate& today,
                     bool messages_counted, SettingsRecord& record) {
  std::array<int64_t, SLOT_COUNT> calls{};
  std::array<int64_t, SLOT_COUNT> messages{};
  const std::optional<std::chrono::sys_days> now = DayOf(today);
  if (!now) {
    return false;
  }
  bool any = false;
  for (const DayCounts& day : days) {
    const std::optional<std::chrono::sys_days> then = DayOf(day.Date);
    if (!then) {
      continue;
    }
    const int64_t back = (*now - *then).count();
    if (back < 0 || back >= static_cast<int64_t>(CURRENT)) {
      continue;
    }
    const auto k = static_cast<std::size_t>(back);
    calls[k] = std::max<int64_t>(calls[k], day.Calls);
    messages[k] = std::max<int64_t>(messages[k], day.Messages);
    any = true;
  }
  if (!any) {
    return false;  // a history the board cannot tell stays as the BBS files leave it
  }
  const SettingsRecord before = record;
  FillBackwards(record.CallTotals, calls, record.CallAdjust);
  if (messages_counted) {
    FillBackwards(record.MessageTotals, messages, record.MessageAdjust);
  }
  return record.CallTotals != before.CallTotals || record.MessageTotals != before.MessageTotals;
}

void TakeReading(const GeneratorContext& run, BoardSource& source, SettingsRecord& record,
                 RunFlags& flags) {
  const int32_t total_calls = source.ReadCalls();
  RecordReading(run.Time.Today(), total_calls, source, record, flags);
}

void RecordReading(const DosDate& today, int32_t total_calls, BoardSource& source,
                   SettingsRecord& record, RunFlags& flags) {
  MessagesReading reading = source.ReadMessages();
  const bool was_empty = HistoryIsEmpty(record);

  // The whole date: the same day of another month is another day.
  const DosDate& last = record.LastRunDate;
  if (!SameDate(today, last) && !IsDayBefore(today, last)) {
    for (std::size_t i = 1; i < SLOT_COUNT; ++i) {
      record.CallTotals[i - 1] = record.CallTotals[i];
      record.MessageTotals[i - 1] = record.MessageTotals[i];
    }
    record.LastRunDate = today;
    flags.RunChanged = true;
  }

  RecordCalls(total_calls, record, flags);

  // The sum wraps at 32 bits, as Plus does.
  auto adjusted = [&record](const MessagesReading& r) {
    return static_cast<int32_t>(r.Sum + static_cast<uint32_t>(record.MessageAdjust));
  };
  int32_t& messages = record.MessageTotals[CURRENT];
  if (reading.Counted && adjusted(reading) < messages) {
    reading = source.RecheckMessages(reading);
  }
  flags.NoUsers = !reading.Counted;
  if (!reading.Counted) {
    flags.MessagesTrouble = reading.Trouble;  // left as they are for this run
  } else if (adjusted(reading) > messages) {
    messages = adjusted(reading);
    flags.RunChanged = true;
  } else if (adjusted(reading) < messages) {
    record.MessageAdjust = Plus(record.MessageAdjust, Minus(messages, adjusted(reading)));
    flags.RunChanged = true;
  }

  if (was_empty && BackfillHistory(source.DailyHistory(today), today, reading.Counted, record)) {
    flags.RunChanged = true;
  }

  if (flags.ForceRequested) {
    flags.RunChanged = true;
  }
}

void UpdateHistory(const GeneratorContext& run, int32_t total_calls, SettingsRecord& record,
                   RunFlags& flags) {
  const std::unique_ptr<BoardSource> source = MakeBbsFilesSource(run, record);
  RecordReading(run.Time.Today(), total_calls, *source, record, flags);
}

}  // namespace tovik
