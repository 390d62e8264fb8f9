/*
 * Turns a board's daily statistics text and its tab-separated log into two totals and a list of
 * per-day counts. The statistics are loaded once, on the first request for calls or messages, and
 * both totals come from that one read. DailyHistory reads the log by itself and adds today's
 * counts only if that load has already happened, so it must run after ReadCalls or ReadMessages to
 * include them. The two parsers work on text alone and return false with a reason, which the
 * source hands to BoardFileInvalid together with the file's name.
 */
#include "generator/sources/synchronet_source.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

#include "common/calendar_days.h"
#include "common/file_or_exit.h"
#include "platform/files/dos_files.h"

namespace tovik {

namespace {

constexpr std::size_t HEADER_LIMIT = 512;  // a header row is 128 bytes

std::string Lower(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return text;
}

// The carriage return is in the set because lines are split at the line feed alone, so a CR LF
// ending leaves one behind.
std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Accepts digits only: a sign, an inner blank or empty text gives nothing. The ten-character limit
// keeps the 64-bit value from overflowing before the range check, so 4294967295 passes and
// 4294967296 does not.
std::optional<uint32_t> Decimal(const std::string& text) {
  if (text.empty() || text.size() > 10) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// Limits the value before the signed cast: 3000000000 becomes 2147483647 instead of a negative
// count.
int32_t Count(uint32_t value) { return static_cast<int32_t>(std::min<uint32_t>(value, INT32_MAX)); }

std::optional<DosDate> ValidDate(int year, int month, int day) {
  if (year < 1980 || year > 9999) {
    return std::nullopt;
  }
  return CalendarDate(year, month, day);
}

// Counting in days carries over month and year ends: 1 March 2026 gives 28 February 2026. A date
// that DayOf cannot convert is returned unchanged.
DosDate DayBefore(const DosDate& date) {
  const std::optional<std::chrono::sys_days> day = DayOf(date);
  return day ? DateOf(*day - std::chrono::days{1}) : date;
}

// "Dec 24 2026", the day blank-padded ("Dec  4 2026"), maybe with a time after it.
std::optional<DosDate> ParseIniDate(const std::string& text) {
  static constexpr std::array<const char*, 12> MONTHS = {"jan", "feb", "mar", "apr", "may", "jun",
                                                         "jul", "aug", "sep", "oct", "nov", "dec"};
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < text.size()) {
    // A run of blanks gives end == at and adds no part, so a blank-padded day still leaves three
    // parts. Without a further blank, end is the text's size and the loop finishes.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) {
      parts.push_back(text.substr(at, end - at));
    }
    at = end + 1;
  }
  // A fourth part is let through without being looked at.
  if (parts.size() < 3 || parts.size() > 4) {
    return std::nullopt;
  }
  const auto month = std::find(MONTHS.begin(), MONTHS.end(), Lower(parts[0]));
  // The length checks refuse a two-digit year and keep both numbers small enough for the casts to
  // int below.
  const std::optional<uint32_t> day = parts[1].size() <= 2 ? Decimal(parts[1]) : std::nullopt;
  const std::optional<uint32_t> year = parts[2].size() == 4 ? Decimal(parts[2]) : std::nullopt;
  if (month == MONTHS.end() || !day || !year) {
    return std::nullopt;
  }
  return ValidDate(static_cast<int>(*year), static_cast<int>(month - MONTHS.begin()) + 1,
                   static_cast<int>(*day));
}

// "20261224".
std::optional<DosDate> ParseIsoDate(const std::string& text) {
  const std::optional<uint32_t> n = text.size() == 8 ? Decimal(text) : std::nullopt;
  if (!n) {
    return std::nullopt;
  }
  // For 20261224, dividing by 10000 gives 2026, dividing by 100 and taking the last two digits
  // gives 12, and the remainder by 100 is 24.
  return ValidDate(static_cast<int>(*n / 10000), static_cast<int>(*n / 100 % 100),
                   static_cast<int>(*n % 100));
}

// Keeps empty parts, so the result has one part more than there are separators and is never empty.
// ParseSynchronetLog needs both: its columns are found by position, and it removes the last line
// without checking that there is one.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = text.find(separator, at);
    parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) {
      return parts;
    }
    at = end + 1;
  }
}

std::string FileHead(const DosDirectory& board, const std::string& name, std::size_t limit) {
  DosFile file;
  DosError err;
  int missing = 0;
  if (!OpenBoardFile(board, name, &file, &missing)) {
    return "";  // gone since its end was read
  }
  std::string bytes(limit, '\0');
  std::size_t got = 0;
  if (!file.Read(bytes.data(), bytes.size(), &got, &err)) {
    ExitWithReport(err);
  }
  CloseOrExit(file);
  // Drops the unread rest of the buffer, which would otherwise follow a short file's text as NUL
  // bytes.
  bytes.resize(got);
  return bytes;
}

class SynchronetSource : public BoardSource {
 public:
  SynchronetSource(const GeneratorContext& run, std::string ctrl_dir)
      : run_(run), ctrl_(std::move(ctrl_dir)) {}

  int32_t ReadCalls() override {
    Load();
    // The cast cannot turn negative, since ParseSynchronetDaily refuses totals above INT32_MAX.
    return static_cast<int32_t>(stats_.TotalLogons);
  }

  MessagesReading ReadMessages() override {
    Load();
    MessagesReading reading;
    reading.Sum = stats_.TotalPosts;
    return reading;
  }

  std::vector<DayCounts> DailyHistory(const DosDate& today) override {
    (void)today;
    const std::string name = JoinDosName(ctrl_, SYNCHRONET_LOG_NAME, DirectoryJoin::WITH_SEPARATOR);
    std::string rows;
    bool whole = false;
    std::vector<DayCounts> days;
    const SmallFile read = ReadFileTail(run_.Board, name, SYNCHRONET_LOG_TAIL, &rows, &whole);
    if (read == SmallFile::NOT_PLAIN) {
      BoardFileInvalid(name, "no plain file");
    }
    // A missing log is no error: the history then has no rows from it, and today's counts can
    // still be added below.
    if (read == SmallFile::READ) {
      // When the tail holds the whole file, the header is already its first line. Otherwise the
      // tail starts somewhere later, and the column names must be fetched from the file's
      // beginning.
      const std::string head = whole ? rows : FileHead(run_.Board, name, HEADER_LIMIT);
      std::string what;
      if (!ParseSynchronetLog(head.substr(0, head.find('\n')), rows, &days, &what)) {
        BoardFileInvalid(name, what);
      }
    }
    // Only when the totals came from dsts.ini: --calls and --messages need no such file.
    if (loaded_ && stats_.HasToday) {
      days.push_back(stats_.Today);
    }
    return days;
  }

 private:
  // Held by reference, so the context must outlive this source.
  const GeneratorContext& run_;
  void Load() {
    if (loaded_) {
      return;
    }
    const std::string name =
        JoinDosName(ctrl_, SYNCHRONET_DAILY_NAME, DirectoryJoin::WITH_SEPARATOR);
    std::string text;
    // The failing cases have no break: the switch relies on BoardFileMissing and BoardFileInvalid
    // not returning.
    switch (ReadSmallFile(run_.Board, name, SYNCHRONET_DAILY_LIMIT, &text)) {
      case SmallFile::MISSING:
        BoardFileMissing(2, name);
      case SmallFile::NOT_PLAIN:
        BoardFileInvalid(name, "no plain file");
      case SmallFile::TOO_LARGE:
        BoardFileInvalid(name, "far larger than daily statistics are");
      case SmallFile::READ:
        break;
    }
    std::string what;
    if (!ParseSynchronetDaily(text, &stats_, &what)) {
      BoardFileInvalid(name, what);
    }
    // Set only after a successful parse, so loaded_ also tells DailyHistory that stats_ is filled.
    loaded_ = true;
  }

  std::string ctrl_;
  bool loaded_ = false;
  SynchronetStats stats_;
};

}  // namespace

bool ParseSynchronetDaily(const std::string& text, SynchronetStats* stats, std::string* what) {
  *stats = {};
  if (text.find('\0') != std::string::npos) {
    *what = "binary bytes in a text file";
    return false;
  }
  std::string section;  // "" is the root
  std::optional<std::string> date;
  std::optional<std::string> values[2][2];  // [today, total][logons, posts]
  bool has_total = false;
  for (const std::string& raw : Split(text, '\n')) {
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == ';') {
      continue;
    }
    // A line passing both tests has at least two characters, so size() - 2 cannot wrap; "[]" gives
    // the empty name and so counts as the root again.
    if (line[0] == '[' && line.back() == ']') {
      section = Lower(Trim(line.substr(1, line.size() - 2)));
      // Remembered apart from the values, so that a missing section and a missing number are
      // reported differently.
      has_total = has_total || section == "total";
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      continue;
    }
    const std::string key = Lower(Trim(line.substr(0, eq)));
    const std::string value = Trim(line.substr(eq + 1));
    // These pick the slot in values: Posts under [Today] goes to values[0][1]. Other sections and
    // keys get -1 and are skipped.
    const int in = section == "today" ? 0 : section == "total" ? 1 : -1;
    const int field = key == "logons" ? 0 : key == "posts" ? 1 : -1;
    // The first occurrence wins: a repeated key never replaces a value already stored, even one
    // that later turns out to be no number.
    if (section.empty() && key == "date" && !date) {
      date = value;
    } else if (in >= 0 && field >= 0 && !values[in][field]) {
      values[in][field] = value;
    }
  }
  if (!has_total) {
    *what = "no [Total] section";
    return false;
  }
  std::optional<uint32_t> total[2];
  for (int field = 0; field < 2; ++field) {
    const std::string key = std::string("[Total] ") + (field == 0 ? "Logons" : "Posts");
    total[field] = values[1][field] ? Decimal(*values[1][field]) : std::nullopt;
    if (!total[field]) {
      *what = "no number for " + key;
      return false;
    }
    // Decimal accepts the full unsigned range, so 3000000000 gets this far and is refused here by
    // name.
    if (*total[field] > static_cast<uint32_t>(INT32_MAX)) {
      *what = key + " is " + std::to_string(*total[field]) +
              ", more than the 2147483647 TOVIK.DAT holds";
      return false;
    }
  }
  stats->TotalLogons = *total[0];
  stats->TotalPosts = *total[1];
  // Today's counts only fill an empty history: a board that never changed day has no Date.
  const std::optional<DosDate> day = date ? ParseIniDate(*date) : std::nullopt;
  const std::optional<uint32_t> logons = values[0][0] ? Decimal(*values[0][0]) : std::nullopt;
  const std::optional<uint32_t> posts = values[0][1] ? Decimal(*values[0][1]) : std::nullopt;
  // All three values are needed. If one is missing or unreadable, HasToday stays false and the
  // totals are still returned as a success.
  if (day && logons && posts) {
    stats->HasToday = true;
    stats->Today = {*day, Count(*logons), Count(*posts)};
  }
  return true;
}

bool ParseSynchronetLog(const std::string& header, const std::string& rows,
                        std::vector<DayCounts>* days, std::string* what) {
  days->clear();
  // Trimming the whole row first removes the tabs that pad it, which would otherwise split into
  // empty names.
  std::vector<std::string> names = Split(Trim(header), '\t');
  std::array<std::size_t, 3> column{};  // Date, Logons, Posts
  const std::array<const char*, 3> wanted = {"date", "logons", "posts"};
  // Columns are found by name, ignoring letter case, so their order may change and further columns
  // may be added.
  for (std::size_t w = 0; w < wanted.size(); ++w) {
    std::size_t i = 0;
    while (i < names.size() && Lower(Trim(names[i])) != wanted[w]) {
      ++i;
    }
    if (i == names.size()) {
      *what = "no header row naming the Date, Logons and Posts columns";
      return false;
    }
    column[w] = i;
  }
  std::vector<std::string> lines = Split(rows, '\n');
  lines.pop_back();  // after the last line feed: empty, or a row still being written
  std::optional<DosDate> previous;
  // Starts at 1 because the first line is the header or a cut row. With no complete row after it
  // the loop does not run, and the result is an empty list and success.
  for (std::size_t n = 1; n < lines.size(); ++n) {
    const std::string line = Trim(lines[n]);
    if (line.empty()) {
      continue;
    }
    const std::vector<std::string> fields = Split(line, '\t');
    // The highest wanted index decides how long a row must be: with Date, Logons and Posts at 0, 1
    // and 7, it needs at least eight fields.
    const std::size_t need = *std::max_element(column.begin(), column.end());
    std::optional<DosDate> date;
    std::optional<uint32_t> logons;
    std::optional<uint32_t> posts;
    if (fields.size() > need) {
      date = ParseIsoDate(fields[column[0]]);
      logons = Decimal(fields[column[1]]);
      posts = Decimal(fields[column[2]]);
    }
    // One bad row refuses the log. Days pushed before it stay in the list, so a caller must not
    // use the list after false.
    if (!date || !logons || !posts) {
      *what = "a row that is not a date and counts: " + line.substr(0, 40);
      return false;
    }
    // Rows dated 20261224 and 20261225 become counts for 23 and 24 December: the first falls back
    // on the day before, the second takes the previous row's date.
    days->push_back({previous ? *previous : DayBefore(*date), Count(*logons), Count(*posts)});
    previous = date;
  }
  return true;
}

std::unique_ptr<BoardSource> MakeSynchronetSource(const GeneratorContext& run,
                                                  const std::string& ctrl_dir) {
  return std::make_unique<SynchronetSource>(run, ctrl_dir);
}

}  // namespace tovik
