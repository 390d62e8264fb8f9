/*
 * Reads fixed-layout binary records for the total of calls, the sum of the users' posts and the
 * counts of past days. ReadCalls keeps the parsed status record, and DailyHistory takes today's
 * counts from it, so ReadCalls must come first for today to appear. ReadMessages and
 * RecheckMessages add up the user file with the same function, the latter through
 * RecheckWhenStill. The parsers check the length of the bytes before they read at any offset.
 */
#include "generator/sources/wwiv_source.h"

#include <vector>

#include "common/calendar_days.h"
#include "common/file_or_exit.h"
#include "generator/sources/steady_read.h"
#include "platform/files/dos_files.h"
#include "platform/process/clock.h"

namespace tovik {

namespace {

constexpr std::size_t STATUS_LIMIT = 4096;  // later versions may add to the record's end

// WWIV keeps its records in the data directory of its own.
std::string DataDirectory(const std::string& bbs_dir) {
  return JoinDosName(bbs_dir, "data", DirectoryJoin::WITH_SEPARATOR);
}

// Builds the number from single bytes, so neither the alignment of p nor the machine's byte order
// matters: 34 12 in hex gives 0x1234.
uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Each byte is widened before its shift, because a byte of 128 or more shifted by 24 would not fit
// a signed int.
uint32_t Get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

constexpr uint32_t MOST_HELD = INT32_MAX;  // TOVIK.DAT's totals are signed 32-bit

struct UserSum {
  // 64 bits wide, so the sum cannot wrap before it is compared with MOST_HELD; callers narrow it
  // afterwards.
  uint64_t Sum = 0;
  uint64_t Users = 0;  // whole records after record 0
  // Everything read, including record 0 and a partial record at the end, so that RecheckWhenStill
  // can test for whole records.
  uint64_t Bytes = 0;
};

UserSum SumWwivUsers(const DosDirectory& board, const std::string& name) {
  DosFile file;
  DosError err;
  int missing = 0;
  if (!OpenBoardFile(board, name, &file, &missing)) {
    BoardFileMissing(3, name);
  }
  // The buffer holds a whole number of records, so no record is split between two full reads.
  std::vector<unsigned char> buffer(WWIV_USERS_PER_READ * WWIV_USER_BYTES);
  UserSum sum;
  // Counts on across reads: only the file's first record is skipped, not the first of each buffer.
  uint64_t record = 0;
  for (;;) {
    std::size_t got = 0;
    if (!file.Read(buffer.data(), buffer.size(), &got, &err)) {
      ExitWithReport(err);
    }
    const std::size_t whole = got / WWIV_USER_BYTES;  // a partial record is ignored
    for (std::size_t i = 0; i < whole; ++i, ++record) {
      if (record > 0) {
        sum.Sum += Get16(buffer.data() + i * WWIV_USER_BYTES + WWIV_MSGPOST_OFFSET);
        ++sum.Users;
      }
    }
    sum.Bytes += got;
    // A read that does not fill the buffer is taken as the end of the file. A file that fills it
    // exactly needs one more read, which gets nothing.
    if (got < buffer.size()) {
      break;
    }
  }
  CloseOrExit(file);
  if (sum.Sum > MOST_HELD) {
    BoardFileInvalid(name, "the users' posts add up to " + std::to_string(sum.Sum) +
                               ", more than the 2147483647 TOVIK.DAT holds");
  }
  return sum;
}

class WwivSource : public BoardSource {
 public:
  WwivSource(const GeneratorContext& run, const std::string& bbs_dir)
      : run_(run),
        status_name_(
            JoinDosName(DataDirectory(bbs_dir), "status.dat", DirectoryJoin::WITH_SEPARATOR)),
        users_name_(JoinDosName(DataDirectory(bbs_dir), "user.lst", DirectoryJoin::WITH_SEPARATOR)),
        log_name_(JoinDosName(DataDirectory(bbs_dir), "zlog.dat", DirectoryJoin::WITH_SEPARATOR)) {}

  int32_t ReadCalls() override {
    std::string bytes;
    switch (ReadSmallFile(run_.Board, status_name_, STATUS_LIMIT, &bytes)) {
      case SmallFile::MISSING:
        BoardFileMissing(2, status_name_);
      case SmallFile::NOT_PLAIN:
        BoardFileInvalid(status_name_, "no plain file");
      case SmallFile::TOO_LARGE:
        BoardFileInvalid(status_name_, "far longer than a status record");
      case SmallFile::READ:
        break;
    }
    std::string what;
    // Today's date is passed in to settle the century of the record's two-digit year.
    if (!ParseWwivStatus(bytes, run_.Time.Today(), &status_, &what)) {
      BoardFileInvalid(status_name_, what);
    }
    // Must come before the cast below, which would turn a larger number negative.
    if (status_.CallerNum > MOST_HELD) {
      BoardFileInvalid(status_name_, "callernum1 is " + std::to_string(status_.CallerNum) +
                                         ", more than the 2147483647 TOVIK.DAT holds");
    }
    // Reached only with a record that passed both checks, so DailyHistory never uses a half-read
    // status.
    have_status_ = true;
    return static_cast<int32_t>(status_.CallerNum);
  }

  MessagesReading ReadMessages() override {
    const UserSum sum = SumWwivUsers(run_.Board, users_name_);
    MessagesReading reading;
    reading.Sum = static_cast<uint32_t>(sum.Sum);
    // Tests the number of users and not the sum: a board whose users have posted nothing has a
    // valid total of 0, while a file with record 0 alone gives no total at all.
    if (sum.Users == 0) {
      reading.Counted = false;
      reading.Trouble = users_name_ + " holds no user: messages not counted this run";
    }
    return reading;
  }

  MessagesReading RecheckMessages(const MessagesReading& first) override {
    // Passing Bytes along lets the recheck refuse a file that ends in a partial record, which the
    // sum itself leaves out unnoticed.
    return RecheckWhenStill(run_, users_name_, WWIV_USER_BYTES, first, [this] {
      const UserSum sum = SumWwivUsers(run_.Board, users_name_);
      return RecordRead{static_cast<uint32_t>(sum.Sum), sum.Bytes};
    });
  }

  std::vector<DayCounts> DailyHistory(const DosDate& today) override {
    std::vector<DayCounts> days;
    std::string bytes;
    // The limit is 21 times 97, or 2037 bytes.
    switch (ReadSmallFile(run_.Board, log_name_, WWIV_ZLOG_BYTES * WWIV_ZLOG_COUNT, &bytes)) {
      // Without a log there are no past days, but today's counts can still be added below.
      case SmallFile::MISSING:
        break;
      case SmallFile::NOT_PLAIN:
        BoardFileInvalid(log_name_, "no plain file");
      case SmallFile::TOO_LARGE:
        BoardFileInvalid(log_name_, "longer than 97 days");
      case SmallFile::READ: {
        std::string what;
        if (!ParseWwivLog(bytes, today, &days, &what)) {
          BoardFileInvalid(log_name_, what);
        }
        break;
      }
    }
    // Only when the calls came from status.dat: --calls needs no such file.
    if (have_status_ && status_.Date1) {
      // Added after the log's days whatever its date, so the list is not in date order.
      days.push_back({*status_.Date1, status_.CallsToday, status_.LocalPostsToday});
    }
    return days;
  }

 private:
  // Held by reference, so the context must outlive this source.
  const GeneratorContext& run_;
  std::string status_name_;
  std::string users_name_;
  std::string log_name_;
  bool have_status_ = false;
  WwivStatus status_;
};

}  // namespace

// Reads nine bytes without a length, so the caller must make sure they are there; both parsers
// below do so with their size checks.
std::optional<DosDate> ParseWwivDate(const char* bytes, const DosDate& today) {
  auto digit = [&](int i) { return bytes[i] >= '0' && bytes[i] <= '9'; };
  for (const int i : {0, 1, 3, 4, 6, 7}) {
    if (!digit(i)) {
      return std::nullopt;
    }
  }
  if (bytes[2] != '/' || bytes[5] != '/' || bytes[8] != '\0') {
    return std::nullopt;
  }
  auto number = [&](int i) { return (bytes[i] - '0') * 10 + (bytes[i + 1] - '0'); };
  const int month = number(0);
  const int day = number(3);
  // Starts in today's century and moves by 100 years when more than 50 away. In 2026, year 99
  // gives 2099, beyond 2076, and becomes 1999; in 2060, year 05 gives 2005, before 2010, and
  // becomes 2105.
  int year = today.Year - today.Year % 100 + number(6);
  if (year > today.Year + 50) {
    year -= 100;
  } else if (year < today.Year - 50) {
    year += 100;
  }
  return CalendarDate(year, month, day);
}

bool ParseWwivStatus(const std::string& bytes, const DosDate& today, WwivStatus* status,
                     std::string* what) {
  *status = {};
  // Only a minimum, so a longer record is accepted. It covers the reads below, the farthest of
  // which ends at byte 98.
  if (bytes.size() < WWIV_STATUS_BYTES) {
    *what = std::to_string(bytes.size()) + " bytes, shorter than a status record of " +
            std::to_string(WWIV_STATUS_BYTES);
    return false;
  }
  const unsigned char* p = Bytes(bytes);
  status->CallerNum = Get32(p + WWIV_CALLER_NUM_OFFSET);
  // An unreadable date is no failure: Date1 stays empty, the total of calls still counts, and
  // DailyHistory leaves today out.
  status->Date1 = ParseWwivDate(bytes.data() + WWIV_DATE1_OFFSET, today);
  status->CallsToday = Get16(p + WWIV_CALLS_TODAY_OFFSET);
  status->LocalPostsToday = Get16(p + WWIV_LOCAL_POSTS_OFFSET);
  return true;
}

bool ParseWwivLog(const std::string& bytes, const DosDate& today, std::vector<DayCounts>* days,
                  std::string* what) {
  days->clear();
  // Whole records keep the reads in the loop inside the bytes, as the farthest ends 15 bytes into
  // a record. An empty file passes and gives no days.
  if (bytes.size() % WWIV_ZLOG_BYTES != 0) {
    *what = std::to_string(bytes.size()) + " bytes, no whole number of 21-byte days";
    return false;
  }
  for (std::size_t at = 0; at < bytes.size(); at += WWIV_ZLOG_BYTES) {
    if (bytes[at] == '\0') {
      break;  // the unused records at the end
    }
    const std::optional<DosDate> date = ParseWwivDate(bytes.data() + at, today);
    // Unlike an empty date, a malformed one refuses the log. The message counts from 1, so offset
    // 42 is day 3.
    if (!date) {
      *what = "day " + std::to_string(at / WWIV_ZLOG_BYTES + 1) + " has no MM/DD/YY date";
      return false;
    }
    const unsigned char* p = Bytes(bytes) + at;
    days->push_back({*date, Get16(p + WWIV_ZLOG_CALLS_OFFSET), Get16(p + WWIV_ZLOG_POSTS_OFFSET)});
  }
  return true;
}

std::unique_ptr<BoardSource> MakeWwivSource(const GeneratorContext& run,
                                            const std::string& bbs_dir) {
  return std::make_unique<WwivSource>(run, bbs_dir);
}

}  // namespace tovik
