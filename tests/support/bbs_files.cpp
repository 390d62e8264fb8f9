/*
 * Builds the contents of BBS data files in memory and returns them as strings; nothing here
 * touches the disk. The binary builders start from strings of full record size and overwrite
 * fields at fixed offsets, while the text builders join lines with fixed values around the counts
 * a test chooses. The offset writers neither check nor grow the string, so it must have its full
 * length before they are called.
 */
#include "tests/support/bbs_files.h"

namespace tovik::test {

namespace {

constexpr std::size_t USER_MESSAGES_AT = 128;
constexpr std::size_t SYNCHRONET_ROW = 128;  // with its line feed

// WWIV's statusrec_t (sdk/vardec.h): date1, date2, date3 (9 bytes each), log1, log2 (13
// each), gfiledate (9), filechange (7), then localposts at 69, users at 71, callernum at 73,
// callstoday at 75, msgposttoday at 77 (16 bits each), ... callernum1 at 94 (32 bits).
// userrec's msgpost at 694. zlogrec: date[9], then active, calls, posts, ...
constexpr std::size_t WWIV_DATE1_AT = 0;
constexpr std::size_t WWIV_LOCAL_POSTS_AT = 69;
constexpr std::size_t WWIV_USERS_AT = 71;
constexpr std::size_t WWIV_CALLS_TODAY_AT = 75;
constexpr std::size_t WWIV_POSTS_TODAY_AT = 77;
constexpr std::size_t WWIV_CALLER_NUM_AT = 94;
constexpr std::size_t WWIV_MSGPOST_AT = 694;
constexpr std::size_t ZLOG_ACTIVE_AT = 9;
constexpr std::size_t ZLOG_CALLS_AT = 11;
constexpr std::size_t ZLOG_POSTS_AT = 13;

// Low byte first: 300 (0x012C) is stored as 2C, then 01. Both at and at + 1 must lie inside bytes.
void Put16(std::string& bytes, std::size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

void Put32(std::string& bytes, std::size_t at, uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<char>(value >> (8 * i));
  }
}

// Replaces as many bytes as it inserts, so the fields behind the date keep their offsets. A longer
// date is cut to 8 characters, and the ninth byte ends it with a zero.
void PutDate(std::string& bytes, std::size_t at, const std::string& date) {
  bytes.replace(at, date.size() < 8 ? date.size() : 8, date.substr(0, 8));
  bytes[at + 8] = '\0';
}

// A row of 27 characters gets 100 tabs and the line feed, 128 bytes in all. The row may hold at
// most 127 characters: beyond that the unsigned subtraction wraps and append throws.
std::string PadRow(std::string row) {
  row.append(SYNCHRONET_ROW - 1 - row.size(), '\t');
  return row + "\n";
}

}  // namespace

std::string SysinfoBytes(uint32_t calls, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < 4 && i < size; ++i) {
    bytes[i] = static_cast<char>(calls >> (8 * i));
  }
  return bytes;
}

// The filler makes a read at a wrong offset visible: with 'u' (0x75) it gives 30069 instead of the
// count. Keep tail below BBS_USER_RECORD, or the 0xFF bytes form a whole record with a count of
// 65535.
std::string UsersBytes(const std::vector<uint16_t>& counts, std::size_t tail, char filler) {
  std::string bytes;
  bytes.reserve(counts.size() * BBS_USER_RECORD + tail);
  for (const uint16_t count : counts) {
    std::string record(BBS_USER_RECORD, filler);
    record[USER_MESSAGES_AT] = static_cast<char>(count & 0xFF);
    record[USER_MESSAGES_AT + 1] = static_cast<char>(count >> 8);
    bytes += record;
  }
  return bytes + std::string(tail, '\xff');
}

std::string SynchronetDailyText(const std::string& date, SynchronetDay today, SynchronetDay total,
                                bool with_total) {
  // Only Logons and Posts vary; the other keys hold fixed values.
  auto section = [](const char* name, SynchronetDay day) {
    return std::string("[") + name + "]\n\tLogons=" + std::to_string(day.Logons) +
           "\n\tTimeon=120\n\tUploads=1\n\tUploadB=2K\n\tDnloads=3\n\tDnloadB=1.5M\n\tPosts=" +
           std::to_string(day.Posts) + "\n\tEmail=2\n\tFeedback=0\n\tNewUsers=1\n";
  };
  std::string text = "Date=" + date +
                     "\nLastWrite=Thu Mar  5 09:59:00 2026 by logonstats\n"
                     "PrevLastWrite=Thu Mar  5 09:12:00 2026 by putstats\n\n" +
                     section("Today", today);
  if (with_total) {
    // Appended piece by piece: GCC 12's release build misreads "\n" + section(...) (-Wrestrict).
    text += '\n';
    text += section("Total", total);
  }
  return text;
}

std::string SynchronetLogText(const std::vector<SynchronetRow>& rows) {
  std::string text = PadRow(
      "Date\tLogons\tTimeon\tUploads\tUploadB\tDnloads\tDnloadB\tPosts\tEmail\tFeedback\t"
      "NewUsers\t");
  // Rows keep the order given; nothing is sorted or merged.
  for (const SynchronetRow& row : rows) {
    text += PadRow(row.Date + "\t" + std::to_string(row.Logons) + "\t95\t0\t0\t4\t81920\t" +
                   std::to_string(row.Posts) + "\t1\t0\t0\t");
  }
  return text;
}

std::string WwivStatusBytes(const WwivStatus& status, std::size_t size) {
  // Built at full length and cut only at the end, so the writes stay in range even for a small
  // size. A size of 80, for example, drops the caller number at 94 but keeps the counts before it.
  std::string bytes(WWIV_STATUS_SIZE, '\0');
  PutDate(bytes, WWIV_DATE1_AT, status.Date1);
  Put16(bytes, WWIV_USERS_AT, status.Users);
  Put16(bytes, WWIV_LOCAL_POSTS_AT, status.LocalPosts);
  Put16(bytes, WWIV_CALLS_TODAY_AT, status.CallsToday);
  // With 5 local posts and 3 imports, offset 77 holds 8 while offset 69 holds 5. A sum above 65535
  // wraps.
  Put16(bytes, WWIV_POSTS_TODAY_AT, static_cast<uint16_t>(status.LocalPosts + status.ImportsToday));
  Put32(bytes, WWIV_CALLER_NUM_AT, status.CallerNum);
  bytes.resize(size, '\0');
  return bytes;
}

std::string WwivUsersBytes(const std::vector<uint16_t>& posts, std::size_t tail) {
  // Its message count would read as 0x5555 (21845), so a reader that fails to skip this record
  // gets a visibly wrong total.
  std::string bytes(WWIV_USER_RECORD, '\x55');  // record 0: never counted
  for (const uint16_t count : posts) {
    std::string record(WWIV_USER_RECORD, 'w');
    Put16(record, WWIV_MSGPOST_AT, count);
    bytes += record;
  }
  return bytes + std::string(tail, '\x7f');
}

// Days beyond records are dropped, and slots without a day stay zero. The day at index 2 starts at
// byte 42, with its calls at 53 and its posts at 55.
std::string WwivZlogBytes(const std::vector<WwivDay>& newest_first, std::size_t records) {
  std::string bytes(records * WWIV_ZLOG_RECORD, '\0');
  for (std::size_t i = 0; i < newest_first.size() && i < records; ++i) {
    const WwivDay& day = newest_first[i];
    const std::size_t at = i * WWIV_ZLOG_RECORD;
    // The slot is still used up, so an empty date in the middle leaves a zeroed gap between days.
    if (day.Date.empty()) {
      continue;
    }
    PutDate(bytes, at, day.Date);
    Put16(bytes, at + ZLOG_ACTIVE_AT, 300);
    Put16(bytes, at + ZLOG_CALLS_AT, day.Calls);
    Put16(bytes, at + ZLOG_POSTS_AT, day.Posts);
  }
  return bytes;
}

}  // namespace tovik::test
