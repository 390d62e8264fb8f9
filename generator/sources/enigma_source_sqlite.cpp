#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/calendar_days.h"
#include "common/settings_record.h"
#include "generator/sources/enigma_source.h"

namespace tovik {

namespace {

constexpr const char* SYSTEM_DATABASE = "system.sqlite3";
constexpr const char* MESSAGE_DATABASE = "message.sqlite3";
constexpr std::string_view LOGIN_COUNT = "login_count";
constexpr std::string_view LOGIN_HISTORY = "user_login_history";
constexpr std::string_view PRIVATE_AREA = "private_mail";  // the BBS compares it in lower case

constexpr const char* LOGIN_COUNT_SQL = "SELECT stat_value FROM system_stat WHERE stat_name = ?1";
// All messages less the private ones. count(*) of a whole table is quick where a scan of every
// row's area_tag is not; the private ones are found through the index on area_tag, on the two
// ranges where a tag spelled "private_mail" in any letter case can lie.
constexpr const char* MESSAGE_COUNT_SQL =
    "SELECT (SELECT count(*) FROM message) - (SELECT count(*) FROM message WHERE "
    "(area_tag >= 'P' AND area_tag < 'Q' OR area_tag >= 'p' AND area_tag < 'q') AND "
    "lower(area_tag) = ?1)";
// date() reads the offset after the time and gives the day in the local time zone, as the
// C library's local time does for the run's own date; a text it cannot read gives NULL.
constexpr const char* LOGINS_BY_DAY_SQL =
    "SELECT date(timestamp, 'localtime') AS day, count(*) FROM system_event_log "
    "WHERE log_name = ?1 GROUP BY day";
constexpr const char* MESSAGES_BY_DAY_SQL =
    "SELECT date(modified_timestamp, 'localtime') AS day, count(*) FROM message "
    "WHERE lower(area_tag) <> ?1 GROUP BY day";

// The BBS's tables must be tables: a view in the place of one could make a read take for ever.
constexpr const char* SCHEMA_OBJECT_SQL =
    "SELECT type FROM sqlite_master WHERE type IN ('table', 'view') AND name = ?1 COLLATE NOCASE";
constexpr std::string_view STAT_TABLE = "system_stat";
constexpr std::string_view EVENT_TABLE = "system_event_log";
constexpr std::string_view MESSAGE_TABLE = "message";

constexpr int64_t MOST_CALLS = std::numeric_limits<int32_t>::max();

// A count as the BBS stores it: digits, or digits and ".0" where a number was once bound as a
// real into the text column.
std::optional<int32_t> CountOfText(std::string_view text) {
  std::size_t digits = 0;
  int64_t value = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    value = value * 10 + (text[digits] - '0');
    if (value > MOST_CALLS) {
      return std::nullopt;
    }
  }
  if (digits == 0) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(digits);
  if (!rest.empty()) {
    if (rest.size() < 2 || rest[0] != '.' || rest.find_first_not_of('0', 1) != rest.npos) {
      return std::nullopt;
    }
  }
  return static_cast<int32_t>(value);
}

std::optional<int32_t> CountOf(const SqliteStatement& row, int column) {
  switch (row.Type(column)) {
    case SqliteType::INTEGER: {
      const int64_t value = row.Int64(column);
      if (value < 0 || value > MOST_CALLS) {
        return std::nullopt;
      }
      return static_cast<int32_t>(value);
    }
    case SqliteType::REAL: {
      const double value = row.Real(column);
      if (!(value >= 0 && value <= static_cast<double>(MOST_CALLS)) || value != std::floor(value)) {
        return std::nullopt;
      }
      return static_cast<int32_t>(value);
    }
    case SqliteType::TEXT:
      return CountOfText(row.Text(column));
    default:
      return std::nullopt;
  }
}

// SQLite's date() gives "YYYY-MM-DD".
std::optional<std::chrono::sys_days> DayOfText(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
    return std::nullopt;
  }
  int fields[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t lengths[3] = {4, 2, 2};
  for (int f = 0; f < 3; ++f) {
    for (std::size_t i = starts[f]; i < starts[f] + lengths[f]; ++i) {
      if (text[i] < '0' || text[i] > '9') {
        return std::nullopt;
      }
      fields[f] = fields[f] * 10 + (text[i] - '0');
    }
  }
  const std::optional<DosDate> date = CalendarDate(fields[0], fields[1], fields[2]);
  return date ? DayOf(*date) : std::nullopt;
}

class EnigmaSource final : public BoardSource {
 public:
  EnigmaSource(std::string db_dir, SqliteWait wait)
      : db_dir_(std::move(db_dir)), wait_(std::move(wait)) {}

  int32_t ReadCalls() override {
    Open(system_, SYSTEM_DATABASE, STAT_TABLE);
    SqliteStatement query(system_, LOGIN_COUNT_SQL);
    query.Bind(1, LOGIN_COUNT);
    if (!query.Step()) {
      return 0;  // nobody has logged in yet
    }
    const std::optional<int32_t> calls = CountOf(query, 0);
    if (!calls) {
      system_.Invalid("login_count in system_stat is no number of calls");
    }
    return *calls;
  }

  MessagesReading ReadMessages() override {
    Open(message_, MESSAGE_DATABASE, MESSAGE_TABLE);
    SqliteStatement query(message_, MESSAGE_COUNT_SQL);
    query.Bind(1, PRIVATE_AREA);
    MessagesReading reading;
    if (query.Step()) {
      reading.Sum = static_cast<uint32_t>(query.Int64(0));
    }
    return reading;
  }

  std::vector<DayCounts> DailyHistory(const DosDate& today) override {
    const std::optional<std::chrono::sys_days> last = DayOf(today);
    if (!last) {
      return {};
    }
    const std::chrono::sys_days first = *last - std::chrono::days{SLOT_COUNT - 1};
    std::map<std::chrono::sys_days, DayCounts> days;
    auto add = [&](SqliteDatabase& db, const char* sql, std::string_view key, bool calls) {
      Open(db, calls ? SYSTEM_DATABASE : MESSAGE_DATABASE, calls ? EVENT_TABLE : MESSAGE_TABLE);
      SqliteStatement query(db, sql);
      query.Bind(1, key);
      while (query.Step()) {
        const std::optional<std::chrono::sys_days> day = DayOfText(query.Text(0));
        if (!day || *day < first || *day > *last) {
          continue;  // undated, older than the history or after today
        }
        DayCounts& counts = days[*day];
        counts.Date = DateOf(*day);
        const auto count = static_cast<int32_t>(std::min<int64_t>(query.Int64(1), MOST_CALLS));
        (calls ? counts.Calls : counts.Messages) = count;
      }
    };
    add(system_, LOGINS_BY_DAY_SQL, LOGIN_HISTORY, true);
    add(message_, MESSAGES_BY_DAY_SQL, PRIVATE_AREA, false);
    std::vector<DayCounts> history;
    history.reserve(days.size());
    for (const auto& [day, counts] : days) {
      history.push_back(counts);
    }
    return history;
  }

 private:
  // Opens the database at its first use, and finds table in it.
  void Open(SqliteDatabase& db, const char* file, std::string_view table) {
    if (!db.IsOpen()) {
      db.Open(BoardFileName(db_dir_, file), wait_);
    }
    SqliteStatement query(db, SCHEMA_OBJECT_SQL);
    query.Bind(1, table);
    if (!query.Step()) {
      db.Invalid("no such table: " + std::string(table));
    }
    if (query.Text(0) != "table") {
      db.Invalid(std::string(table) + " is a view, not a table");
    }
  }

  std::string db_dir_;
  SqliteWait wait_;
  SqliteDatabase system_;
  SqliteDatabase message_;
};

}  // namespace

std::unique_ptr<BoardSource> MakeEnigmaSource(const std::string& db_dir, SqliteWait wait) {
  return std::make_unique<EnigmaSource>(db_dir, std::move(wait));
}

std::unique_ptr<BoardSource> MakeEnigmaSource(const std::string& db_dir) {
  return MakeEnigmaSource(db_dir, SqliteWait{});
}

}  // namespace tovik
