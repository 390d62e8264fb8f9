#include "generator/data_intake.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <vector>

#include "common/file_or_exit.h"
#include "platform/base/dos_error.h"
#include "platform/files/dos_files.h"
#include "platform/process/clock.h"

namespace tovik {

namespace {

uint64_t users_reads = 0;

constexpr std::size_t CURRENT = SLOT_COUNT - 1;  // slot 80

uint32_t LittleEndian32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t LittleEndian16(const unsigned char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint16_t value;
    std::memcpy(&value, p, sizeof value);  // one load instead of two
    return value;
  } else {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
}

// The message counts of whole records in a block. Two sums, so neighbouring records' loads
// do not wait on one another: on a large BBS this loop is much of the run's user time.
uint32_t SumCounts(const unsigned char* block, std::size_t records) {
  const unsigned char* count = block + USER_MESSAGES_OFFSET;
  uint32_t even = 0;
  uint32_t odd = 0;
  std::size_t i = 0;
  for (; i + 1 < records; i += 2, count += 2 * USER_RECORD_SIZE) {
    even += LittleEndian16(count);
    odd += LittleEndian16(count + USER_RECORD_SIZE);
  }
  if (i < records) {
    even += LittleEndian16(count);
  }
  return even + odd;
}

bool SameDate(const DosDate& a, const DosDate& b) {
  return a.Day == b.Day && a.Month == b.Month && a.Year == b.Year;
}

// Nodes whose clocks differ by minutes or by time zones read two dates around midnight; the
// earlier one is taken as the day already begun, so alternating nodes do not start a day each.
bool IsDayBefore(const DosDate& date, const DosDate& next) {
  using namespace std::chrono;
  const year_month_day earlier{year{date.Year}, month{date.Month}, day{date.Day}};
  const year_month_day later{year{next.Year}, month{next.Month}, day{next.Day}};
  return earlier.ok() && later.ok() && sys_days{earlier} + days{1} == sys_days{later};
}

}  // namespace

int32_t ReadTotalCalls() {
  DosFile file;
  DosError err;
  if (!file.OpenRead(SYSINFO_NAME, &err) || !file.IsRegularFile()) {
    ExitProgram(2, {"\a*** Error: SYSINFO.BBS not found"});
  }
  // A file just opened stands at record 0.
  unsigned char record[SYSINFO_RECORD_SIZE];
  if (!file.ReadExact(record, sizeof record, &err)) {
    ExitWithReport(err);
  }
  CloseOrExit(file);
  return static_cast<int32_t>(LittleEndian32(record));
}

uint32_t SumUserMessages(const SettingsRecord& record, uint64_t* records) {
  const std::string name = record.UsersPath + USERS_NAME;
  DosFile file;
  DosError err;
  if (!file.OpenRead(name, &err) || !file.IsRegularFile()) {
    ExitProgram(3, {"\a*** Error: USERS.BBS not found"});
  }

  std::vector<unsigned char> buffer(USERS_BUFFER_SIZE);
  uint32_t sum = 0;
  uint64_t whole = 0;
  for (;;) {
    std::size_t got = 0;
    ++users_reads;
    if (!file.Read(buffer.data(), buffer.size(), &got, &err)) {
      ExitWithReport(err);
    }
    const std::size_t in_block = got / USER_RECORD_SIZE;  // a partial record is ignored
    sum += SumCounts(buffer.data(), in_block);
    whole += in_block;
    if (got < buffer.size()) {
      break;  // the end of the file
    }
  }
  CloseOrExit(file);
  if (records != nullptr) {
    *records = whole;
  }
  return sum;
}

void UpdateHistory(int32_t total_calls, SettingsRecord& record, RunFlags& flags) {
  const DosDate today = Today();
  uint64_t users = 0;
  const uint32_t sum = SumUserMessages(record, &users);
  // The sum wraps at 32 bits; computed unsigned, so it never overflows a signed type.
  const auto adjusted = static_cast<int32_t>(sum + static_cast<uint32_t>(record.MessageAdjust));
  flags.NoUsers = users == 0;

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

  if (total_calls > record.CallTotals[CURRENT]) {
    record.CallTotals[CURRENT] = total_calls;
    flags.RunChanged = true;
  }

  int32_t& messages = record.MessageTotals[CURRENT];
  if (flags.NoUsers) {
    // Left as they are for this run.
  } else if (adjusted > messages) {
    messages = adjusted;
    flags.RunChanged = true;
  } else if (adjusted < messages) {
    record.MessageAdjust =
        static_cast<int32_t>(static_cast<uint32_t>(record.MessageAdjust) +
                             static_cast<uint32_t>(messages) - static_cast<uint32_t>(adjusted));
    flags.RunChanged = true;
  }

  if (flags.ForceRequested) {
    flags.RunChanged = true;
  }
}

uint64_t UsersReadCount() { return users_reads; }

}  // namespace tovik
