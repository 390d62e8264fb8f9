/*
 * Takes the total of calls from the first record of one file and the total of messages from a
 * field in each whole record of another. ReadTotalCalls and SumUserMessages do the reading and end
 * the program on failure; BbsFilesSource offers them as a BoardSource and marks a reading without
 * users as not counted. The source keeps references to the run and the record, so both must
 * outlive it.
 */
#include "generator/sources/bbs_files_source.h"

#include <bit>
#include <cstring>
#include <vector>

#include "common/file_or_exit.h"
#include "generator/sources/steady_read.h"
#include "platform/base/dos_error.h"
#include "platform/files/dos_files.h"

namespace tovik {

namespace {

// The casts come before the shifts: a plain byte is promoted to int, and one of 128 or more
// shifted by 24 would reach the sign bit.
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
  // Takes two records a round and leaves an odd last one to the test below: of 5 records, two
  // rounds take the first four and the fifth goes to even. The sums are unsigned, so splitting
  // them does not change the result, even when it wraps.
  for (; i + 1 < records; i += 2, count += 2 * USER_RECORD_SIZE) {
    even += LittleEndian16(count);
    odd += LittleEndian16(count + USER_RECORD_SIZE);
  }
  if (i < records) {
    even += LittleEndian16(count);
  }
  return even + odd;
}

class BbsFilesSource : public BoardSource {
 public:
  BbsFilesSource(const GeneratorContext& run, const SettingsRecord& record)
      : run_(run), record_(record) {}

  int32_t ReadCalls() override { return ReadTotalCalls(run_); }

  MessagesReading ReadMessages() override {
    uint64_t users = 0;
    MessagesReading reading;
    reading.Sum = SumUserMessages(run_, record_, &users);
    if (users == 0) {
      reading.Counted = false;
      reading.Trouble = "USERS.BBS holds no user: messages not counted this run";
    }
    return reading;
  }

  // Repeats the count through the same SumUserMessages, so both readings follow the same rules,
  // and hands over the bytes read with the new sum.
  MessagesReading RecheckMessages(const MessagesReading& first) override {
    return RecheckWhenStill(run_,
                            JoinDosName(record_.UsersPath, USERS_NAME, DirectoryJoin::AS_STORED),
                            USER_RECORD_SIZE, first, [this] {
                              RecordRead again;
                              again.Sum = SumUserMessages(run_, record_, nullptr, &again.Bytes);
                              return again;
                            });
  }

 private:
  const GeneratorContext& run_;
  const SettingsRecord& record_;
};

}  // namespace

int32_t ReadTotalCalls(const GeneratorContext& run) {
  DosFile file;
  DosError err;
  if (!file.OpenRead(run.Board, SYSINFO_NAME, &err) || !file.IsRegularFile()) {
    ExitProgram(2, {"\a*** Error: SYSINFO.BBS not found"});
  }
  // A file just opened stands at record 0.
  unsigned char record[SYSINFO_RECORD_SIZE];
  if (!file.ReadExact(record, sizeof record, &err)) {
    ExitWithReport(err);
  }
  CloseOrExit(file);
  // A stored total with its top bit set comes out negative: four bytes of 255 give -1.
  return static_cast<int32_t>(LittleEndian32(record));
}

uint32_t SumUserMessages(const GeneratorContext& run, const SettingsRecord& record,
                         uint64_t* records, uint64_t* bytes) {
  const std::string name = JoinDosName(record.UsersPath, USERS_NAME, DirectoryJoin::AS_STORED);
  DosFile file;
  DosError err;
  if (!file.OpenRead(run.Board, name, &err) || !file.IsRegularFile()) {
    ExitProgram(3, {"\a*** Error: USERS.BBS not found"});
  }

  std::vector<unsigned char> buffer(USERS_BUFFER_SIZE);
  uint32_t sum = 0;
  uint64_t whole = 0;
  uint64_t total = 0;
  // The buffer holds a whole number of records, so after a full read the next one starts on a
  // record boundary. A file of 1000 bytes gives 6 records (948 bytes) and 52 bytes that count only
  // in total. A file that fills the buffer exactly takes one more read, which gets nothing and
  // ends the loop.
  for (;;) {
    std::size_t got = 0;
    run.Observer.UsersRead();
    if (!file.Read(buffer.data(), buffer.size(), &got, &err)) {
      ExitWithReport(err);
    }
    const std::size_t in_block = got / USER_RECORD_SIZE;  // a partial record is ignored
    sum += SumCounts(buffer.data(), in_block);
    whole += in_block;
    total += got;
    if (got < buffer.size()) {
      break;  // the end of the file
    }
  }
  CloseOrExit(file);
  if (records != nullptr) {
    *records = whole;
  }
  if (bytes != nullptr) {
    *bytes = total;
  }
  return sum;
}

std::unique_ptr<BoardSource> MakeBbsFilesSource(const GeneratorContext& run,
                                                const SettingsRecord& record) {
  return std::make_unique<BbsFilesSource>(run, record);
}

}  // namespace tovik
