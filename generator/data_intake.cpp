#include "generator/data_intake.h"

#include <vector>

#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/dos_files.h"

namespace tovik {

namespace {

uint64_t users_reads = 0;

constexpr std::size_t CURRENT = SLOT_COUNT - 1;  // slot 80

uint32_t LittleEndian32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void CloseOrExit(DosFile& file) {
  DosError err;
  if (!file.Close(&err)) ExitWithReport(err);
}

}  // namespace

int32_t ReadTotalCalls() {
  DosFile file;
  DosError err;
  if (!file.OpenRead(SYSINFO_NAME, &err)) {
    ExitProgram(2, {"\a*** Error: SYSINFO.BBS not found"});
  }
  // A file just opened stands at record 0.
  unsigned char record[SYSINFO_RECORD_SIZE];
  if (!file.ReadExact(record, sizeof record, &err)) ExitWithReport(err);
  CloseOrExit(file);
  return static_cast<int32_t>(LittleEndian32(record));
}

uint32_t SumUserMessages(const SettingsRecord& record) {
  const std::string name = record.UsersPath + USERS_NAME;
  DosFile file;
  DosError err;
  if (!file.OpenRead(name, &err)) ExitProgram(3, {"\a*** Error: USERS.BBS not found"});

  std::vector<unsigned char> buffer(USERS_BUFFER_SIZE);
  uint32_t sum = 0;
  for (;;) {
    std::size_t got = 0;
    ++users_reads;
    if (!file.Read(buffer.data(), buffer.size(), &got, &err)) ExitWithReport(err);
    const std::size_t records = got / USER_RECORD_SIZE;  // a partial record is ignored
    const unsigned char* count = buffer.data() + USER_MESSAGES_OFFSET;
    for (std::size_t i = 0; i < records; ++i, count += USER_RECORD_SIZE) {
      sum += static_cast<uint32_t>(count[0] | count[1] << 8);
    }
    if (got < buffer.size()) break;  // the end of the file
  }
  CloseOrExit(file);
  return sum;
}

void UpdateHistory(int32_t total_calls, SettingsRecord& record, RunFlags& flags) {
  const DosDate today = Today();
  // Unsigned arithmetic wraps where the signed 32-bit sum of the original would.
  const auto adjusted =
      static_cast<int32_t>(SumUserMessages(record) + static_cast<uint32_t>(record.MessageAdjust));

  if (today.Day != record.LastRunDate.Day) {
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
  if (adjusted > messages) {
    messages = adjusted;
    flags.RunChanged = true;
  } else if (adjusted < messages) {
    record.MessageAdjust =
        static_cast<int32_t>(static_cast<uint32_t>(record.MessageAdjust) +
                             static_cast<uint32_t>(messages) - static_cast<uint32_t>(adjusted));
    flags.RunChanged = true;
  }

  if (flags.ForceRequested) flags.RunChanged = true;
}

uint64_t UsersReadCount() { return users_reads; }

}  // namespace tovik
