// An ENiGMA board made from arbitrary bytes: the stored login_count (text, integer, real or
// blob), the logins' timestamps and the messages' area tags, timestamps and System meta
// rows. Reading it must never crash, end the run with anything but invalid data (13), count
// other than the board's own posts outside private mail (a local_from_user_id row, or an
// external_flavor of nntp), or give days outside the 80 up to today.
//
// Input: line 1 is the login_count, its first byte choosing how it is stored ('i' integer,
// 'r' real, 'b' blob, else text of the rest); then one login timestamp per line up to an empty
// line; then one message per line: its area tag, timestamp, meta name and meta value split at
// tabs (no meta row without a name).
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_run.h"
#include "generator/sources/enigma_source.h"
#include "platform/base/dos_error.h"

namespace {

// Unlike assert, this runs in every build. That matters because some calls that set up the board,
// such as sqlite3_exec, are made inside its argument, and abort is what libFuzzer records as a
// finding.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "enigma_board_fuzz: %s\n", what);
    std::abort();
  }
}

struct Board {
  std::string LoginCount;
  char Storage = 't';
  std::vector<std::string> Logins;
  struct Message {
    std::string Area;
    std::string Stamp;
    std::string MetaName;  // of category System; "": none
    std::string MetaValue;
  };
  std::vector<Message> Messages;
};

// The next field of a line split at tabs; the rest of the line stays in line.
std::string_view Field(std::string_view& line) {
  const std::size_t tab = line.find('\t');
  const std::string_view field = line.substr(0, tab);
  line.remove_prefix(tab == line.npos ? line.size() : tab + 1);
  return field;
}

Board Parse(std::string_view input) {
  Board board;
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = input.find('\n', start);
    lines.push_back(input.substr(start, end == input.npos ? input.npos : end - start));
    if (end == input.npos) {
      break;
    }
    start = end + 1;
  }
  std::string_view first = lines[0];
  if (!first.empty() && (first[0] == 'i' || first[0] == 'r' || first[0] == 'b')) {
    board.Storage = first[0];
    first.remove_prefix(1);
  }
  board.LoginCount = first;
  std::size_t i = 1;
  for (; i < lines.size() && !lines[i].empty(); ++i) {
    board.Logins.emplace_back(lines[i]);
  }
  for (++i; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    Board::Message message;
    message.Area = Field(line);
    message.Stamp = Field(line);
    message.MetaName = Field(line);
    message.MetaValue = line;
    board.Messages.push_back(std::move(message));
  }
  return board;
}

void Exec(sqlite3* db, const char* sql) {
  Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
}

// The explicit length keeps NUL bytes inside the text. SQLITE_TRANSIENT makes SQLite take its own
// copy, so the string need not outlive the call. An empty string is bound as empty text, not NULL,
// so the NOT NULL columns accept it.
void BindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Runs one prepared statement once per row, with element i bound to parameter i + 1. Each row must
// fill all the parameters, because sqlite3_reset keeps the bindings of the row before.
void Insert(sqlite3* db, const char* sql, const std::vector<std::vector<std::string>>& rows) {
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK, sql);
  for (const std::vector<std::string>& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      BindText(stmt, static_cast<int>(i + 1), row[i]);
    }
    sqlite3_step(stmt);  // a repeated timestamp breaks UNIQUE: that row is not there
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so this must
    // come before the next row.
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
}

// The databases, written the BBS's way (write-ahead log, left open while they are read).
void Make(const Board& board, sqlite3** system, sqlite3** message) {
  Check(sqlite3_open("db/system.sqlite3", system) == SQLITE_OK, "open system");
  Check(sqlite3_open("db/message.sqlite3", message) == SQLITE_OK, "open message");
  for (sqlite3* db : {*system, *message}) {
    // No sync to disk: the board lives for one input only.
    Exec(db, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; PRAGMA synchronous = OFF;");
  }
  Exec(*system,
       "CREATE TABLE system_stat (stat_name VARCHAR PRIMARY KEY NOT NULL, stat_value VARCHAR "
       "NOT NULL); CREATE TABLE system_event_log (id INTEGER PRIMARY KEY, timestamp DATETIME NOT "
       "NULL, log_name VARCHAR NOT NULL, log_value VARCHAR NOT NULL, UNIQUE(timestamp, "
       "log_name));");
  Exec(*message,
       "CREATE TABLE message (message_id INTEGER PRIMARY KEY, area_tag VARCHAR NOT NULL, "
       "message_uuid VARCHAR(36) NOT NULL, reply_to_message_id INTEGER, to_user_name VARCHAR "
       "NOT NULL, from_user_name VARCHAR NOT NULL, subject, message, modified_timestamp "
       "DATETIME NOT NULL, view_count INTEGER NOT NULL DEFAULT 0, UNIQUE(message_uuid)); "
       "CREATE INDEX message_by_area_tag_index ON message (area_tag); CREATE TABLE "
       "message_meta (message_id INTEGER NOT NULL, meta_category INTEGER NOT NULL, meta_name "
       "VARCHAR NOT NULL, meta_value VARCHAR NOT NULL, UNIQUE(message_id, meta_category, "
       "meta_name, meta_value), FOREIGN KEY(message_id) REFERENCES message(message_id) ON "
       "DELETE CASCADE);");

  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(*system, "INSERT INTO system_stat VALUES ('login_count', ?1)", -1, &stmt,
                           nullptr) == SQLITE_OK,
        "prepare stat");
  const std::string& value = board.LoginCount;
  switch (board.Storage) {
    case 'i':
      sqlite3_bind_int64(stmt, 1, std::strtoll(value.c_str(), nullptr, 10));
      break;
    case 'r':
      sqlite3_bind_double(stmt, 1, std::strtod(value.c_str(), nullptr));
      break;
    case 'b':
      sqlite3_bind_blob(stmt, 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
      break;
    default:
      BindText(stmt, 1, value);
  }
  sqlite3_step(stmt);
  sqlite3_finalize(stmt);

  std::vector<std::vector<std::string>> logins;
  for (const std::string& login : board.Logins) {
    logins.push_back({login});
  }
  Insert(*system,
         "INSERT INTO system_event_log (timestamp, log_name, log_value) VALUES (?1, "
         "'user_login_history', '{}')",
         logins);
  std::vector<std::vector<std::string>> messages;
  std::vector<std::vector<std::string>> meta;
  for (std::size_t i = 0; i < board.Messages.size(); ++i) {
    const Board::Message& m = board.Messages[i];
    messages.push_back({m.Area, std::to_string(i), m.Stamp});
    if (!m.MetaName.empty()) {
      meta.push_back({std::to_string(i), m.MetaName, m.MetaValue});
    }
  }
  Insert(*message,
         "INSERT INTO message (area_tag, message_uuid, to_user_name, from_user_name, "
         "modified_timestamp) VALUES (?1, ?2, 'All', 'Sysop', ?3)",
         messages);
  Insert(*message,
         "INSERT INTO message_meta SELECT message_id, 'System', ?2, ?3 FROM message WHERE "
         "message_uuid = ?1",
         meta);
}

// The rows the board's users posted, as the BBS names them: area tags compared in lower case.
uint32_t PostedMessages(const Board& board) {
  uint32_t posted = 0;
  for (const Board::Message& m : board.Messages) {
    std::string lower = m.Area;
    for (char& c : lower) {
      c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    // Each message has one meta row at most here, and its own uuid.
    const bool local = m.MetaName == "local_from_user_id" ||
                       (m.MetaName == "external_flavor" && m.MetaValue == "nntp");
    posted += lower != "private_mail" && local ? 1 : 0;
  }
  return posted;
}

std::filesystem::path ScratchDir() {
  static const std::filesystem::path dir = [] {
    const std::filesystem::path made =
        std::filesystem::temp_directory_path() / ("tovik-enigma-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(made);
    // The handler builds the path again instead of using dir. It is registered before dir is fully
    // initialised, so at exit dir is destroyed first. The error_code keeps a failed removal from
    // throwing during exit.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                      ("tovik-enigma-fuzz-" + std::to_string(getpid())),
                                  ec);
    });
    return made;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Board board = Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::filesystem::path started = std::filesystem::current_path();
  const std::filesystem::path dir = ScratchDir();
  std::filesystem::remove_all(dir / "db");
  std::filesystem::create_directories(dir / "db");
  std::filesystem::current_path(dir);

  sqlite3* system = nullptr;
  sqlite3* message = nullptr;
  Make(board, &system, &message);
  {
    const fuzz_support::FuzzRun run;
    std::unique_ptr<tovik::BoardSource> source = tovik::MakeEnigmaSource(
        run, "db", tovik::SqliteWait{std::chrono::milliseconds{1000}, nullptr});
    try {
      const int32_t calls = source->ReadCalls();
      Check(calls >= 0, "negative calls");
      if (board.Storage == 'i') {
        Check(std::to_string(calls) ==
                  std::to_string(std::strtoll(board.LoginCount.c_str(), nullptr, 10)),
              "integer login_count read as another number");
      } else if (board.Storage == 'r') {
        Check(static_cast<double>(calls) == std::strtod(board.LoginCount.c_str(), nullptr),
              "real login_count read as another number");
      } else if (board.Storage != 'b') {
        const std::string digits = std::to_string(calls);
        const std::string_view text = board.LoginCount;
        Check(text.size() >= digits.size() || text.starts_with('0'),
              "text login_count shorter than the number read");
        // Leading zeros are digits too: the value, not the spelling, must agree.
        Check(std::strtoll(std::string(text).c_str(), nullptr, 10) == calls,
              "text login_count read as another number");
      }
      const tovik::MessagesReading reading = source->ReadMessages();
      Check(reading.Counted, "messages not counted");
      Check(reading.Sum == PostedMessages(board), "messages miscounted");

      const tovik::DosDate today{2026, 3, 5};
      const std::vector<tovik::DayCounts> days = source->DailyHistory(today);
      using std::chrono::sys_days;
      const sys_days last{std::chrono::year{2026} / 3 / 5};
      int64_t calls_dated = 0;
      int64_t messages_dated = 0;
      for (std::size_t i = 0; i < days.size(); ++i) {
        const sys_days day{std::chrono::year{days[i].Date.Year} /
                           std::chrono::month{days[i].Date.Month} /
                           std::chrono::day{days[i].Date.Day}};
        Check(day <= last && day > last - std::chrono::days{80}, "a day outside the 80");
        Check(i == 0 || days[i - 1].Date.Year * 10000 + days[i - 1].Date.Month * 100 +
                                days[i - 1].Date.Day <
                            days[i].Date.Year * 10000 + days[i].Date.Month * 100 + days[i].Date.Day,
              "days out of order or twice");
        Check(days[i].Calls >= 0 && days[i].Messages >= 0, "a negative count");
        calls_dated += days[i].Calls;
        messages_dated += days[i].Messages;
      }
      Check(calls_dated <= static_cast<int64_t>(board.Logins.size()), "more logins dated");
      Check(messages_dated <= static_cast<int64_t>(reading.Sum), "more messages dated");
    } catch (const tovik::ExitRequest& exit) {
      Check(exit.Code == tovik::DOS_INVALID_DATA, "an end other than invalid data");
    }
  }
  sqlite3_close(system);
  sqlite3_close(message);
  std::filesystem::current_path(started);
  return 0;
}
