#include "generator/sources/enigma_source.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/calendar_days.h"
#include "common/settings_record.h"
#include "platform/base/dos_error.h"
#include "platform/sqlite/sqlite_library.h"

namespace tovik {

namespace {

constexpr const char* SYSTEM_DATABASE = "system.sqlite3";
constexpr const char* MESSAGE_DATABASE = "message.sqlite3";
constexpr std::string_view LOGIN_COUNT = "login_count";
constexpr std::string_view LOGIN_HISTORY = "user_login_history";
constexpr std::string_view PRIVATE_AREA = "private_mail";  // the BBS compares it in lower case

constexpr const char* LOGIN_COUNT_SQL = "SELECT stat_value FROM system_stat WHERE stat_name = ?1";
// A message the board's own users posted, outside private mail: the message_meta row of
// category System named local_from_user_id, which the editor (core/fse.js, getMessage) and
// the web API (core/rest/routes/messages.js) give every message a user writes and no import
// has (FTN, QWK, ActivityPub and e-mail set external_flavor instead), or a post through the
// BBS's own NNTP server by a user logged in there (core/servers/content/nntp.js), whose
// external_flavor is nntp. ?1 private_mail, ?2 System, ?3 local_from_user_id,
// ?4 external_flavor, ?5 nntp.
constexpr std::string_view MARKED =
    "meta.meta_category = ?2 AND (meta.meta_name = ?3 OR meta.meta_name = ?4 AND "
    "meta.meta_value = ?5)";
constexpr std::string_view LOCAL_POST =
    "lower(m.area_tag) <> ?1 AND EXISTS (SELECT 1 FROM message_meta AS meta WHERE "
    "meta.message_id = m.message_id AND ";
// The messages so marked, less the private ones among them. The first is one pass over
// message_meta's UNIQUE index (message_id, meta_category, meta_name, meta_value), in message
// order: far less to read than the messages themselves, and no sort (the BBS deletes a
// message's meta rows with it: its foreign key cascades, core/database.js). The private ones
// are found through the index on area_tag, on the two ranges where a tag spelled
// "private_mail" in any letter case can lie.
const std::string& MessageCountSql() {
  static const std::string sql =
      "SELECT (SELECT count(*) FROM (SELECT meta.message_id FROM message_meta AS meta WHERE " +
      std::string(MARKED) +
      " GROUP BY meta.message_id)) - (SELECT count(*) FROM message AS m WHERE (m.area_tag >= 'P' "
      "AND m.area_tag < 'Q' OR m.area_tag >= 'p' AND m.area_tag < 'q') AND lower(m.area_tag) = "
      "?1 AND EXISTS (SELECT 1 FROM message_meta AS meta WHERE meta.message_id = m.message_id "
      "AND " +
      std::string(MARKED) + "))";
  return sql;
}
// date() reads the offset after the time and gives the day in the local time zone, as the
// C library's local time does for the run's own date; a text it cannot read gives NULL. Only
// rows stamped from two days before the history's first day are counted (the text of an ISO
// time sorts by its UTC day give or take a day), so the counts need memory for the 80 days
// alone, however long the board has run.
constexpr const char* LOGINS_BY_DAY_SQL =
    "SELECT date(timestamp, 'localtime') AS day, count(*) FROM system_event_log "
    "WHERE log_name = ?1 AND timestamp >= ?2 GROUP BY day";
// A local post is dated by modified_timestamp, which the editor sets when the user writes
// it (a new Message is stamped with the time it is made, core/message.js); an import keeps
// its origin's time (core/ftn_mail_packet.js, core/activitypub/note.js) and is not counted.
const std::string& MessagesByDaySql() {
  static const std::string sql =
      "SELECT date(m.modified_timestamp, 'localtime') AS day, count(*) FROM message AS m WHERE " +
      std::string(LOCAL_POST) + std::string(MARKED) +
      ") AND m.modified_timestamp >= ?6 GROUP BY day";
  return sql;
}
constexpr std::string_view SYSTEM_CATEGORY = "System";
constexpr std::string_view LOCAL_FROM_USER = "local_from_user_id";
constexpr std::string_view EXTERNAL_FLAVOR = "external_flavor";
constexpr std::string_view NNTP_FLAVOR = "nntp";

constexpr std::string_view STAT_TABLE = "system_stat";
constexpr std::string_view EVENT_TABLE = "system_event_log";
constexpr std::string_view MESSAGE_TABLE = "message";
constexpr std::string_view META_TABLE = "message_meta";

constexpr int64_t MOST_CALLS = std::numeric_limits<int32_t>::max();
// Larger than any count read here: what a count too large to read as a number stands for.
constexpr int64_t HUGE_COUNT = std::numeric_limits<int64_t>::max();

// A count as the BBS stores it: digits, or digits and ".0" where a number was once bound as a
// real into the text column.
std::optional<int64_t> CountOfText(std::string_view text) {
  std::size_t digits = 0;
  int64_t value = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    value = value > (HUGE_COUNT - 9) / 10 ? HUGE_COUNT : value * 10 + (text[digits] - '0');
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
  return value;
}

// A whole number from 0 up, as the column holds it; none for anything else.
std::optional<int64_t> CountOf(const SqliteStatement& row, int column) {
  switch (row.Type(column)) {
    case SqliteType::INTEGER: {
      const int64_t value = row.Int64(column);
      return value < 0 ? std::nullopt : std::optional<int64_t>(value);
    }
    case SqliteType::REAL: {
      const double value = row.Real(column);
      if (!(value >= 0) || value != std::floor(value)) {
        return std::nullopt;  // negative, a fraction, or not a number
      }
      return value < 9e18 ? static_cast<int64_t>(value) : HUGE_COUNT;
    }
    case SqliteType::TEXT:
      return CountOfText(row.Text(column));
    default:
      return std::nullopt;
  }
}

// The day text of the history's first day less two, from which the rows are counted.
std::string CountedSince(std::chrono::sys_days first) {
  const DosDate since = DateOf(first - std::chrono::days{2});
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", static_cast<unsigned>(since.Year),
                static_cast<unsigned>(since.Month), static_cast<unsigned>(since.Day));
  return text;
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
  EnigmaSource(const GeneratorContext& run, std::string db_dir, SqliteWait wait)
      : run_(run), db_dir_(std::move(db_dir)), wait_(std::move(wait)) {}

  int32_t ReadCalls() override {
    Open(system_, SYSTEM_DATABASE, STAT_TABLE);
    SqliteStatement query(system_, LOGIN_COUNT_SQL);
    query.Bind(1, LOGIN_COUNT);
    if (!query.Step()) {
      return 0;  // nobody has logged in yet
    }
    const std::optional<int64_t> calls = CountOf(query, 0);
    if (!calls) {
      system_.Invalid("login_count in system_stat is no number of calls");
    }
    if (*calls > MOST_CALLS) {
      system_.Invalid("login_count in system_stat is " + Shown(*calls) +
                      ", more than the 2147483647 TOVIK.DAT holds");
    }
    return static_cast<int32_t>(*calls);
  }

  MessagesReading ReadMessages() override {
    OpenMessages();
    SqliteStatement query(message_, MessageCountSql().c_str());
    BindLocalPost(query);
    MessagesReading reading;
    if (query.Step()) {
      const int64_t posts = query.Int64(0);
      if (posts > MOST_CALLS) {
        message_.Invalid("the users' posts number " + Shown(posts) +
                         ", more than the 2147483647 TOVIK.DAT holds");
      }
      reading.Sum = static_cast<uint32_t>(posts);
    }
    return reading;
  }

  std::vector<DayCounts> DailyHistory(const DosDate& today) override {
    const std::optional<std::chrono::sys_days> last = DayOf(today);
    if (!last) {
      return {};
    }
    const std::chrono::sys_days first = *last - std::chrono::days{SLOT_COUNT - 1};
    const std::string since = CountedSince(first);
    std::map<std::chrono::sys_days, DayCounts> days;
    auto add = [&](SqliteStatement& query, bool calls) {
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
    Open(system_, SYSTEM_DATABASE, EVENT_TABLE);
    SqliteStatement logins(system_, LOGINS_BY_DAY_SQL);
    logins.Bind(1, LOGIN_HISTORY);
    logins.Bind(2, since);
    add(logins, true);
    OpenMessages();
    SqliteStatement posts(message_, MessagesByDaySql().c_str());
    BindLocalPost(posts);
    posts.Bind(6, since);
    add(posts, false);
    std::vector<DayCounts> history;
    history.reserve(days.size());
    for (const auto& [day, counts] : days) {
      history.push_back(counts);
    }
    return history;
  }

 private:
  static std::string Shown(int64_t count) {
    return count == HUGE_COUNT ? "beyond 9223372036854775807" : std::to_string(count);
  }

  void OpenMessages() {
    Open(message_, MESSAGE_DATABASE, MESSAGE_TABLE);
    Open(message_, MESSAGE_DATABASE, META_TABLE);
  }

  static void BindLocalPost(SqliteStatement& query) {
    query.Bind(1, PRIVATE_AREA);
    query.Bind(2, SYSTEM_CATEGORY);
    query.Bind(3, LOCAL_FROM_USER);
    query.Bind(4, EXTERNAL_FLAVOR);
    query.Bind(5, NNTP_FLAVOR);
  }

  // Opens the database at its first use, and finds table in it. The reads of both databases
  // share one deadline, from the first opened.
  void Open(SqliteDatabase& db, const char* file, std::string_view table) {
    if (!db.IsOpen()) {
      if (!deadline_) {
        deadline_ = std::chrono::steady_clock::now() + wait_.ReadLimit;
      }
      db.Open(run_.Board, JoinDosName(db_dir_, file, DirectoryJoin::WITH_SEPARATOR), wait_,
              *deadline_);
    }
    db.RequireTable(table);
  }

  const GeneratorContext& run_;
  std::string db_dir_;
  SqliteWait wait_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  SqliteDatabase system_;
  SqliteDatabase message_;
};

}  // namespace

std::unique_ptr<BoardSource> MakeEnigmaSource(const GeneratorContext& run,
                                              const std::string& db_dir, SqliteWait wait) {
  // Loaded here, before the board's lock and its files are touched: a run that cannot read
  // the databases is refused as a misused option is.
  std::string why;
  if (!LoadSqlite(&why)) {
    ExitProgram(DOS_INVALID_PARAMETER, {"\a*** Error: --bbs enigma needs SQLite, " + why});
  }
  return std::make_unique<EnigmaSource>(run, db_dir, std::move(wait));
}

std::unique_ptr<BoardSource> MakeEnigmaSource(const GeneratorContext& run,
                                              const std::string& db_dir) {
  return MakeEnigmaSource(run, db_dir, SqliteWait{});
}

bool EnigmaBoardsReadable() { return SqliteInThisBuild(); }

}  // namespace tovik
