#pragma once
#include <cstdint>
#include <vector>

#include "common/settings_record.h"
#include "generator/run_flags.h"
#include "generator/sources/bbs_files_source.h"
#include "generator/sources/board_source.h"

// The board's two running totals and the daily history they feed. Where the totals come from
// is the source's business (generator/sources/); what they do to the history is this unit's.
namespace tovik {

// Reads the calls, then the messages, from source and records them (RecordReading) on the day
// the run's clock gives.
void TakeReading(const GeneratorContext& run, BoardSource& source, SettingsRecord& record,
                 RunFlags& flags);

// Advances the history on a new day (today, a date that differs from LastRunDate in day, month or
// year, other than the day before it, which a node's clock behind another's reads), records
// the newest totals and sets flags.RunChanged for every change, and for ForceRequested. A
// message reading that is not Counted leaves the messages as they are and sets
// flags.NoUsers, with the reading's Trouble for the log. A message total lower than the last
// reading is checked again by the source before it is folded into MessageAdjust. The calls
// are taken with CallAdjust: a total below the last reading is noted (CallsFallSeen, and
// flags.CallsTrouble for the log) and, found below again by a later run, folded into
// CallAdjust. When both history arrays were all zero (a new board, or a new TOVIK.DAT), the
// past slots are filled from the source's DailyHistory (BackfillHistory).
void RecordReading(const DosDate& today, int32_t total_calls, BoardSource& source,
                   SettingsRecord& record, RunFlags& flags);

// RecordReading with the messages of USERS.BBS, on the day the run's clock gives.
void UpdateHistory(const GeneratorContext& run, int32_t total_calls, SettingsRecord& record,
                   RunFlags& flags);

// True when no slot of either history array holds anything.
bool HistoryIsEmpty(const SettingsRecord& record);

// Fills slots 1 to 79 of both arrays backwards from slot 80 (today's totals) with the days'
// counts: a slot is the total at the end of its day, so the slot before today's is today's
// total less today's count, and so on. A day the list does not hold counts 0, and so shows
// empty; a date given twice counts its larger numbers; dates after today or older than the
// slots reach are left out; with no day left, nothing is filled. The fill stops at the first
// day that would take the total below 0 (the board's total began after it) and leaves that
// slot and the older ones empty. A fill that reaches 0 raises the filled slots and the array's
// adjust (CallAdjust, MessageAdjust) by one, since an empty slot would hide the first day's
// count. The messages are filled only when counted is true. Returns true when a slot changed.
bool BackfillHistory(const std::vector<DayCounts>& days, const DosDate& today,
                     bool messages_counted, SettingsRecord& record);

}  // namespace tovik
