/*
 * Checks what the source from MakeEnigmaSource reads out of a board's SQLite databases, and how
 * the run ends when they are missing, malformed, locked or slow to read. A test fills
 * system.sqlite3 and message.sqlite3 through Writer, which plays the BBS, then makes a BoardSource
 * on the same directory and calls ReadCalls, ReadMessages or DailyHistory. The failing cases run
 * inside ExpectExit, which hands back the exit code and the error lines to compare. Whether a
 * Writer is still open matters: while it is, its rows may lie only in the write-ahead log, and
 * once it closes they are normally in the database file.
 */
#include "generator/sources/enigma_source.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/dos_error.h"
#include "tests/support/exit_expectation.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_run.h"

namespace tovik::test {
namespace {

// The tables as the BBS defines them (tests/support/enigma, which the end-to-end tests make
// their boards with too).
std::string TablesOf(const char* name) {
  std::ifstream file(std::string(TOVIK_ENIGMA_TABLES_DIR) + "/" + name);
  std::ostringstream text;
  text << file.rdbuf();
  // A file that cannot be opened yields no text, so this check also catches a wrong directory or
  // name; without it the tests would go on with databases that have no tables.
  EXPECT_FALSE(text.str().empty()) << "cannot read the tables of " << name;
  return text.str();
}
// The function-local static reads the file at the first call and hands the same text to every
// later one, so the callers must not expect a change on disk to show.
const std::string& SystemTables() {
  static const std::string tables = TablesOf("system.sql");
  return tables;
}
const std::string& MessageTables() {
  static const std::string tables = TablesOf("message.sql");
  return tables;
}

// Where a message came from, and the meta rows the BBS gives it (Message.persist writes one
// row per meta entry, the values as text).
enum class Origin {
  // Written by a user in the editor: core/fse.js sets System local_from_user_id to the user.
  LOCAL,
  // Tossed from an FTN packet: core/scanner_tossers/ftn_bso.js sets external_flavor ftn, the
  // packet's kludges and the Imported state flag; no local user.
  FTN_IMPORT,
  // An ActivityPub Note (core/activitypub/note.js): external_flavor activitypub, the remote
  // author, the note's id.
  ACTIVITYPUB,
  // Posted through the BBS's NNTP server by a user logged in there
  // (core/servers/content/nntp.js): external_flavor nntp alone.
  NNTP_POST,
};

// A connection of the BBS's own: write-ahead log on, and (for the tests) never folded into
// the database on its own, so what it writes stays in the log until a test checkpoints.
class Writer {
 public:
  // Opening creates the database if there is none. WAL mode is recorded in the file and so
  // outlives this connection, while the autocheckpoint setting belongs to this connection alone.
  explicit Writer(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK) << path;
    Exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;");
  }
  // When the last connection to a database closes, SQLite folds the log into the database file and
  // deletes the log and its index. Tests that need rows to stay in the log must keep the Writer
  // alive or call KeepLogOnClose first.
  ~Writer() { sqlite3_close(db_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Takes several statements in one string. A failure is recorded with the SQL and SQLite's
  // message, but the test goes on.
  void Exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << sql << ": " << (error != nullptr ? error : "");
    // SQLite allocated the message, so it must be freed with its own function; null, as after a
    // success, is allowed.
    sqlite3_free(error);
  }
  // Inserts with the values bound: one statement, each row a list of texts.
  void Insert(const char* sql, const std::vector<std::vector<std::string>>& rows) {
    sqlite3_stmt* stmt = nullptr;
    // ASSERT leaves only this function, so after a statement that does not prepare the caller
    // still runs its next line.
    ASSERT_EQ(sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr), SQLITE_OK) << sql;
    for (const std::vector<std::string>& row : rows) {
      for (std::size_t i = 0; i < row.size(); ++i) {
        // SQLite numbers parameters from 1, hence i + 1. The values go in as text, and the
        // column's affinity decides whether they are stored as something else.
        sqlite3_bind_text(stmt, static_cast<int>(i + 1), row[i].c_str(), -1, SQLITE_TRANSIENT);
      }
      EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sql;
      // A reset makes the statement ready for the next row but keeps the old bindings, so each row
      // must supply a value for every placeholder; a short one would repeat values of the row
      // before.
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
  }
  // Must be called before the Writer is destroyed. The close then skips its checkpoint and leaves
  // the -wal file on disk with the rows in it.
  void KeepLogOnClose() { sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr); }

  // Messages of rows (area, uuid, modified_timestamp) with the meta rows of their origin.
  void Post(const std::vector<std::vector<std::string>>& rows, Origin origin = Origin::LOCAL) {
    // One transaction covers the messages and their meta rows, so a reader sees a batch whole or
    // not at all, and thousands of rows need only one commit.
    Exec("BEGIN");
    Insert(
        "INSERT INTO message (area_tag, message_uuid, to_user_name, from_user_name, subject, "
        "message, modified_timestamp) VALUES (?, ?, 'All', 'sysop', 'hi', 'text', ?)",
        rows);
    std::vector<std::vector<std::string>> meta;
    for (const std::vector<std::string>& row : rows) {
      // Relies on the column order area, uuid, timestamp that Messages produces.
      const std::string& uuid = row[1];
      switch (origin) {
        case Origin::LOCAL:
          meta.push_back({uuid, "System", "local_from_user_id", "2"});
          break;
        case Origin::FTN_IMPORT:
          meta.push_back({uuid, "System", "external_flavor", "ftn"});
          meta.push_back({uuid, "System", "state_flags0", "1"});
          meta.push_back({uuid, "FtnProperty", "ftn_orig_node", "102"});
          meta.push_back({uuid, "FtnKludge", "MSGID", "21:1/102 1234abcd"});
          break;
        case Origin::ACTIVITYPUB:
          meta.push_back({uuid, "System", "external_flavor", "activitypub"});
          meta.push_back({uuid, "System", "remote_from_user", "https://example.social/users/a"});
          meta.push_back({uuid, "ActivityPub", "activitypub_note_id", "https://example.social/1"});
          break;
        case Origin::NNTP_POST:
          meta.push_back({uuid, "System", "external_flavor", "nntp"});
          break;
      }
    }
    // The message_id is assigned by the database, so each meta row finds it through the uuid: a
    // row {uuid, category, name, value} binds ?1 to ?4, and the SELECT swaps the uuid for the id.
    // An unknown uuid would insert nothing and still count as done, so the messages have to be
    // inserted first.
    Insert(
        "INSERT INTO message_meta SELECT message_id, ?2, ?3, ?4 FROM message "
        "WHERE message_uuid = ?1",
        meta);
    Exec("COMMIT");
  }

 private:
  sqlite3* db_ = nullptr;
};

// Returns the first column of the first row as an integer, whether that is a count or a stored
// value. If opening, preparing or stepping fails, or there is no row, the result is -1, which no
// expected reading equals.
int64_t CountRows(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  int64_t count = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    count = sqlite3_column_int64(stmt, 0);
  }
  // Reached on the failing paths too: finalizing a null statement does nothing, and a handle from
  // a failed open still has to be closed.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return count;
}

// REPLACE rather than INSERT, because tests write login_count a second time to move the total on,
// as from 10 to 12.
constexpr const char* ADD_STAT = "REPLACE INTO system_stat (stat_name, stat_value) VALUES (?, ?)";
constexpr const char* ADD_EVENT =
    "INSERT INTO system_event_log (timestamp, log_name, log_value) VALUES (?, ?, '{}')";

// Gives each test a temporary directory of its own with an empty db directory in it. Tests write
// through the host paths below, while the source is given the name "db", which run_ resolves
// against the same directory.
class EnigmaSourceTest : public testing::Test {
 protected:
  EnigmaSourceTest() { std::filesystem::create_directory(dir_.File("db")); }

  std::string SystemPath() const { return dir_.File("db/system.sqlite3"); }
  std::string MessagePath() const { return dir_.File("db/message.sqlite3"); }

  // Messages in area, numbered from first, all on one day.
  static std::vector<std::vector<std::string>> Messages(
      const std::string& area, int count, int first,
      const std::string& stamp = "2026-12-24T10:00:00.000+00:00") {
    // Each row is area, uuid, timestamp, the order Post binds. Messages("general", 4, 3) yields
    // uuid-3 to uuid-6, so batches in one database need ranges that do not overlap, or Post's
    // lookup by uuid would match messages of another batch.
    std::vector<std::vector<std::string>> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      rows.push_back({area, "uuid-" + std::to_string(first + i), stamp});
    }
    return rows;
  }

  // Declared before run_, whose initializer uses its path. Members are built in this order and
  // destroyed in reverse, so the directory outlasts the run.
  TempDir dir_;
  TestRun run_{dir_.path()};
};

// The local time zone for one test: TZ as POSIX writes it, no zone files needed.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    // The old value is copied into a string before setenv, since the pointer from getenv may no
    // longer be valid once the variable changes.
    if (const char* old = std::getenv("TZ")) {
      old_ = old;
    }
    // The change holds for the whole process, and tzset makes the C library's local time functions
    // take it up. The object must therefore exist before the source turns timestamps into local
    // days.
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  // Empty when TZ was not set at all, which differs from set to an empty string: the destructor
  // unsets it in the first case and restores it in the second.
  std::optional<std::string> old_;
};

// Turns the days into text, one line each, so that a mismatch prints the whole history at once.
// Months and days have no leading zero, as in 2026-3-4, and the order is that of the vector.
std::string Show(const std::vector<DayCounts>& days) {
  std::string text;
  for (const DayCounts& day : days) {
    text += std::to_string(day.Date.Year) + "-" + std::to_string(day.Date.Month) + "-" +
            std::to_string(day.Date.Day) + " calls " + std::to_string(day.Calls) + " messages " +
            std::to_string(day.Messages) + "\n";
  }
  return text;
}

TEST_F(EnigmaSourceTest, TotalsCountTheRowsStillInTheWriteAheadLog) {
  Writer system(SystemPath());
  Writer message(MessagePath());
  system.Exec(SystemTables());
  message.Exec(MessageTables());
  system.Insert(ADD_STAT, {{"login_count", "10"}});
  message.Post(Messages("general", 3, 0));
  // TRUNCATE moves what is in the log into the database file and cuts the log to zero bytes. A log
  // with content further down therefore holds only what was written after this point.
  system.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  message.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  // Written after the checkpoint, with the BBS's connections still open: only in the logs.
  system.Insert(ADD_STAT, {{"login_count", "12"}});
  message.Post(Messages("general", 4, 3));
  // Guards the test itself: with an empty log, the reads below would prove nothing about reading
  // one.
  ASSERT_GT(std::filesystem::file_size(MessagePath() + "-wal"), 0u);

  // The database files alone still hold the older readings.
  const std::string copy = dir_.File("copy.sqlite3");
  // Only the main file is copied, without its -wal, so the copy shows what a reader that ignored
  // the log would get: 10 calls and 3 messages.
  std::filesystem::copy_file(SystemPath(), copy);
  EXPECT_EQ(CountRows(copy, "SELECT stat_value FROM system_stat"), 10);
  // The name is used again for the message database, and copy_file fails on a target that exists.
  std::filesystem::remove(copy);
  std::filesystem::copy_file(MessagePath(), copy);
  EXPECT_EQ(CountRows(copy, "SELECT count(*) FROM message"), 3);

  std::unique_ptr<BoardSource> source = MakeEnigmaSource(run_, "db");
  // 12 is the value from the log, not the checkpointed 10, and the sum below is the 3 folded
  // messages plus the 4 still in the log.
  EXPECT_EQ(source->ReadCalls(), 12);
  const MessagesReading reading = source->ReadMessages();
  EXPECT_EQ(reading.Sum, 7u);
  EXPECT_TRUE(reading.Counted);
}

TEST_F(EnigmaSourceTest, PrivateMailIsNoPostedMessage) {
  Writer system(SystemPath());
  Writer message(MessagePath());
  system.Exec(SystemTables());
  message.Exec(MessageTables());
  message.Post(Messages("general", 5, 0));
  message.Post(Messages("private_mail", 3, 100));
  message.Post(Messages("PRIVATE_MAIL", 2, 200));  // the BBS ignores case
  message.Post(Messages("local_bulletin", 1, 300));
  message.Post(Messages("private_mail_2", 1, 400));

  std::unique_ptr<BoardSource> source = MakeEnigmaSource(run_, "db");
  EXPECT_EQ(source->ReadCalls(), 0);  // no login yet: no login_count row
  // 5 in general, 1 in local_bulletin and 1 in private_mail_2 make 7. The 3 and 2 private ones are
  // left out in either letter case, and the last area shows that the whole tag is compared, not
  // its beginning.
  EXPECT_EQ(source->ReadMessages().Sum, 7u);
}

// What the board's own users posted, on the day they posted it: an echomail tossed today but
// written days ago, an ActivityPub note and private mail are no post of theirs.
TEST_F(EnigmaSourceTest, OnlyTheBoardsOwnUsersPostsCountDatedWhenTheyWrote) {
  // Fixes the local zone to UTC so that the day of each timestamp is also the local day, wherever
  // the test runs.
  const ScopedTimeZone zone("UTC0");
  Writer system(SystemPath());
  Writer message(MessagePath());
  system.Exec(SystemTables());
  message.Exec(MessageTables());
  message.Post(Messages("general", 3, 0, "2026-03-05T09:00:00.000+00:00"));
  message.Post(Messages("general", 2, 10, "2026-03-04T20:00:00.000+00:00"));
  message.Post(Messages("fsx_gen", 5, 20, "2026-03-01T12:00:00.000+00:00"), Origin::FTN_IMPORT);
  message.Post(Messages("activitypub_shared", 4, 30, "2026-02-20T12:00:00.000+00:00"),
               Origin::ACTIVITYPUB);
  message.Post(Messages("general", 1, 40, "2026-03-05T10:00:00.000+00:00"), Origin::NNTP_POST);
  message.Post(Messages("private_mail", 6, 50, "2026-03-05T11:00:00.000+00:00"));

  std::unique_ptr<BoardSource> source = MakeEnigmaSource(run_, "db");
  EXPECT_EQ(source->ReadCalls(), 0);
  // The 3 and 2 local posts and the 1 through NNTP make 6. The 5 tossed, the 4 from ActivityPub
  // and the 6 private ones are left out, though the private ones carry the same local user row.
  EXPECT_EQ(source->ReadMessages().Sum, 6u);
  // 5 March has the 3 local posts and the 1 through NNTP. The days that hold only tossed or
  // ActivityPub messages do not appear at all.
  EXPECT_EQ(Show(source->DailyHistory(DosDate{2026, 3, 5})),
            "2026-3-4 calls 0 messages 2\n"
            "2026-3-5 calls 0 messages 4\n");
}

TEST_F(EnigmaSourceTest, LoginCountIsReadAsTheBbsStoresIt) {
  struct Case {
    const char* name;
    const char* value;  // an SQL literal
    int32_t calls;      // -1: the file holds invalid data
  };
  // The same number is tried as text, integer and real because SQLite stores values of different
  // types. A whole number may carry a zero fraction, as 1234.0 does, but a true fraction, trailing
  // characters or a bare point make the value invalid.
  const Case cases[] = {
      {"text", "'1234'", 1234},
      {"integer", "1234", 1234},
      {"a real bound into the text column", "'1234.0'", 1234},
      {"real", "1234.0", 1234},
      {"the largest", "'2147483647'", 2147483647},
      {"zero", "'0'", 0},
      {"negative", "'-1'", -1},
      {"negative integer", "-1", -1},
      {"a fraction", "'12.5'", -1},
      {"a real fraction", "12.5", -1},
      {"empty", "''", -1},
      {"a word", "'many'", -1},
      {"digits and more", "'12 calls'", -1},
      {"a point alone", "'12.'", -1},
      {"blob", "x'3132'", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from no database. The log and index must go with the main file, since a log
    // left behind belongs to the database that was removed.
    std::filesystem::remove(SystemPath());
    std::filesystem::remove(SystemPath() + "-wal");
    std::filesystem::remove(SystemPath() + "-shm");
    {
      Writer system(SystemPath());
      system.Exec(SystemTables());
      // The literal is put into the SQL rather than bound, because Insert binds only text and
      // could not offer an integer, a real or a blob.
      system.Exec(std::string("INSERT INTO system_stat VALUES ('login_count', ") + c.value + ")");
    }
    std::unique_ptr<BoardSource> source = MakeEnigmaSource(run_, "db");
    // Zero and above is a good reading; the -1 of the table falls through to the checks of the
    // failed run.
    if (c.calls >= 0) {
      EXPECT_EQ(source->ReadCalls(), c.calls);
      continue;
    }
    const ExitRequest exit = ExpectExit([&] { source->ReadCalls(); });
    EXPECT_EQ(exit.Code, DOS_INVALID_DATA);
    // The message starts with the bell character and names the file as a DOS path with a
    // backslash, although the file on disk was made with a slash.
    EXPECT_EQ(exit.Lines, std::vector<std::string>{
                              "\a*** Error: db\\system.sqlite3 holds invalid data: login_count "
                              "in system_stat is no number of calls"});
  }
}

TEST_F(EnigmaSourceTest, ALoginCountBeyondWhatTovikDatHoldsEndsTheRunSayingSo) {
  const struct {
    const char* value;  // an SQL literal
    const char* shown;
  } cases[] = {
      {"'2147483648'", "2147483648"},
      {"4294967296", "4294967296"},
      {"'2147483648.0'", "2147483648"},
      {"'99999999999999999999999'", "beyond 9223372036854775807"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::filesystem::remove(SystemPath());
    {
      Writer system(SystemPath());
      system.Exec(SystemTables());
      system.Exec(std::string("INSERT INTO system_stat VALUES ('login_count', ") + c.value + ")");
      // Takes the file out of WAL mode, so a reader needs no log or index beside it and removing
      // the one file is enough to start the next case afresh.
      system.Exec("PRAGMA journal_mode = DELETE");
    }
    std::unique_ptr<BoardSource> source = MakeEnigmaSource(run_, "db");
    const ExitRequest exit = ExpectExit([&] { source->ReadCalls(); });
    EXPECT_EQ(exit.Code, DOS_INVALID_DATA);
    EXPECT_EQ(exit.Lines, std::vector<std::string>{
                              "\a*** Error: db\\system.sqlite3 holds invalid data: login_count "
                              "in system_stat is " +
                              std::string(c.shown) + ", more than the 2147483647 TOVIK.DAT holds"});
  }
}

TEST_F(EnigmaSourceTest, MissingDirectoryOrDatabaseEndsTheRunNamingIt) {
  {
    // Making the source stands outside ExpectExit here: a missing directory or database ends the
    // run at the first read, not at construction.
    std::unique_ptr<BoardSource> source = MakeEnigmaSource(run_, "nodb");
    const ExitRequest exit = ExpectExit([&] { source->ReadCalls(); });
    EXPECT_EQ(exit.Code, DOS_PATH_NOT_FOUND);
    EXPECT_EQ(exit.Lines, std::vector<std::string>{"\a*** Error: nodb\\system.sqlite3 not found"});
  }
  {
    // A trailing backslash is accepted, and the message still shows a single one before the file
    // name. Since the directory exists this time, the code is file not found instead of path not
    // found.
    std::unique_ptr<BoardSource> source = MakeEnigmaSource(run_, "db\\");
    const ExitRequest exit = ExpectExit([&] { source->ReadCalls(); });
    EXPECT_EQ(exit.Code, DOS_FILE_NOT_FOUND);
    EXPECT_EQ(exit.Lines, std::vector<std::string>{"\a*** Error: db\\system.sqlite3 not found"});
  }
  {
    Writer system(SystemPath());
    system.Exec(SystemTables());
    // Only the system database exists here, so ReadCalls succeeds without the other and the
    // missing one is reported by ReadMessages. The message repeats the directory as it was given,
    // DB, not as it is on disk.
    std::unique_ptr<BoardSource> source = MakeEnigmaSource(run_, "DB");  // any letter case
    EXPECT_EQ(source->ReadCalls(), 0);
    const ExitRequest exit = ExpectExit([&] { source->ReadMessages(); });
    EXPECT_EQ(exit.Code, DOS_FILE_NOT_FOUND);
    EXPECT_EQ(exit.Lines, std::vector<std::string>{"\a*** Error: DB\\message.sqlite3 not found"});
  }
}

TEST_F(EnigmaSourceTest, FileThatIsNotTheDatabaseIsInvalidData) {
  struct Case {
    const char* name;
    std::string system;   // the bytes of system.sqlite3, or SQL to make it when "sql:"
    std::string message;  // the same for message.sqlite3
    bool calls;           // the calls' file is the one at fault
    std::string what;
  };
  const std::string garbage(4096, '\x5A');
  // SQLite takes a file of zero bytes for a valid database without tables, so the empty file fails
  // on the missing table and not on its format. Where the calls' file is at fault, the message
  // file is just left empty, as the run ends before it is read.
  const Case cases[] = {
      {"garbage", garbage, "", true, "file is not a database"},
      {"an empty file", "", "", true, "no such table: system_stat"},
      {"a text file", "login_count=12\n", "", true, "file is not a database"},
      {"another database", "sql:CREATE TABLE other (x)", "", true, "no such table: system_stat"},
      {"messages garbage", std::string("sql:") + SystemTables(), garbage, false,
       "file is not a database"},
      {"no message table", std::string("sql:") + SystemTables(),
       std::string("sql:") + SystemTables(), false, "no such table: message"},
      {"no area_tag column", std::string("sql:") + SystemTables(),
       "sql:CREATE TABLE message (message_id INTEGER PRIMARY KEY, modified_timestamp); "
       "CREATE TABLE message_meta (message_id, meta_category, meta_name, meta_value)",
       false, "no such column: m.area_tag"},
      {"no message_meta table", std::string("sql:") + SystemTables(),
       "sql:CREATE TABLE message (message_id INTEGER PRIMARY KEY, area_tag)", false,
       "no such table: message_meta"},
      // A view could take any time to read (this one would never end if it were read).
      {"a view for a table",
       "sql:CREATE VIEW system_stat (stat_name, stat_value) AS WITH RECURSIVE n(i) AS "
       "(SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT 'login_count', i FROM n",
       "", true, "system_stat is a view, not a table"},
      {"a view for the messages", std::string("sql:") + SystemTables(),
       "sql:CREATE TABLE m (area_tag); CREATE VIEW MESSAGE AS SELECT area_tag FROM m", false,
       "message is a view, not a table"},
      {"a truncated database", std::string("sql:") + SystemTables(), "truncated", false,
       "database disk image is malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both databases go, with their logs and indexes, so nothing of the case before can be read as
    // part of this one; removing a name that does not exist is no error.
    for (const std::string& path : {SystemPath(), MessagePath()}) {
      for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(path + suffix);
      }
    }
    // Builds a file in one of three ways: a text after "sql:" is run as SQL, the word "truncated"
    // makes a cut database, and anything else is written as the bytes of the file.
    auto make = [&](const std::string& path, const std::string& bytes) {
      if (bytes.starts_with("sql:")) {
        Writer writer(path);
        writer.Exec(bytes.substr(4));
        writer.Exec("PRAGMA journal_mode = DELETE");
      } else if (bytes == "truncated") {
        {
          Writer writer(path);
          writer.Exec(MessageTables());
          writer.Post(Messages("general", 200, 0));
          // Leaves WAL mode before the cut, and the inner block closes the connection, so the rows
          // are in the main file and half of it can be taken away with no log to make up for the
          // loss.
          writer.Exec("PRAGMA journal_mode = DELETE");
        }
        std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
      } else {
        // Write takes a name inside the temporary directory, so the directory's path and the one
        // separator after it are cut off: what is left is db/system.sqlite3 or db/message.sqlite3.
        dir_.Write(path.substr(dir_.path().size() + 1), bytes);
      }
    };
    make(SystemPath(), c.system);
    make(MessagePath(), c.message);
    std::unique_ptr<BoardSource> source = MakeEnigmaSource(run_, "db");
    // Both reads run in the order calls, messages. A fault in the system file must show in the
    // first, and for the other cases the first has to pass so that the second meets the fault.
    const ExitRequest exit = ExpectExit([&] {
      source->ReadCalls();
      source->ReadMessages();
    });
    EXPECT_EQ(exit.Code, DOS_INVALID_DATA);
    const std::string file = c.calls ? "db\\system.sqlite3" : "db\\message.sqlite3";
    EXPECT_EQ(exit.Lines,
              std::vector<std::string>{"\a*** Error: " + file + " holds invalid data: " + c.what});
  }
}

// Tables whose reading runs what the file says: a generated column computes its value as it
// is read (a 100 MB printf per row), a virtual table runs its module, a view its query.
TEST_F(EnigmaSourceTest, TablesThatComputeWhatTheyHoldAreRefused) {
  struct Case {
    const char* name;
    std::string message_sql;
    std::string what;
  };
  const std::string meta =
      "CREATE TABLE message_meta (message_id, meta_category, meta_name, meta_value);";
  // The expected text names the table refused and why. A stored generated column is refused like a
  // virtual one, even though view_count is not a column that Post fills, and a view is refused for
  // the meta rows as well as for the messages.
  const Case cases[] = {
      {"a generated area_tag",
       "CREATE TABLE message (message_id INTEGER PRIMARY KEY, tag, modified_timestamp, area_tag "
       "GENERATED ALWAYS AS (printf('%.*c', 1000000, 'x')) VIRTUAL);" +
           meta,
       "message has generated columns"},
      {"a stored generated column",
       "CREATE TABLE message (message_id INTEGER PRIMARY KEY, area_tag, modified_timestamp, "
       "view_count GENERATED ALWAYS AS (length(area_tag)) STORED);" +
           meta,
       "message has generated columns"},
      {"a virtual table",
       "CREATE VIRTUAL TABLE message USING fts4(area_tag, modified_timestamp);" + meta,
       "message is a virtual table"},
      {"a view of the meta rows",
       "CREATE TABLE message (message_id INTEGER PRIMARY KEY, area_tag, modified_timestamp);"
       "CREATE VIEW message_meta AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
       "FROM n) SELECT i, 'System', 'local_from_user_id', '1' FROM n;",
       "message_meta is a view, not a table"},
  };
  {
    Writer system(SystemPath());
    system.Exec(SystemTables());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(MessagePath() + suffix);
    }
    {
      Writer message(MessagePath());
      message.Exec(c.message_sql);
      // The FTS table declares only area_tag and modified_timestamp, so an insert into message_id
      // would fail there. The other tables get three rows, so that a read which did go ahead would
      // have something to compute.
      if (c.what != "message is a virtual table") {
        message.Exec("INSERT INTO message (message_id) VALUES (1), (2), (3)");
      }
    }
    std::unique_ptr<BoardSource> source = MakeEnigmaSource(run_, "db");
    const ExitRequest exit = ExpectExit([&] { source->ReadMessages(); });
    EXPECT_EQ(exit.Code, DOS_INVALID_DATA);
    EXPECT_EQ(exit.Lines, std::vector<std::string>{
                              "\a*** Error: db\\message.sqlite3 holds invalid data: " + c.what});
  }
}

// What lies beside a database under the names of its journal, log and index must be a plain
// file of that directory; the FIFOs, which could stall a read for ever, are in the end-to-end
// test, where a run that hangs fails by its timeout.
TEST_F(EnigmaSourceTest, FilesBesideTheDatabaseThatAreNoPlainFilesEndTheRun) {
  struct Case {
    const char* name;
    const char* side;  // beside message.sqlite3
    std::string what;
  };
  const Case cases[] = {
      {"a directory as the log", "-wal", "message.sqlite3-wal is a directory"},
      {"a directory as the log's index", "-shm", "message.sqlite3-shm is a directory"},
      {"a link to a device as the log", "-wal",
       "message.sqlite3-wal is a symbolic link, which is not followed"},
      {"a link to a file as the journal", "-journal",
       "message.sqlite3-journal is a symbolic link, which is not followed"},
  };
  {
    Writer system(SystemPath());
    system.Exec(SystemTables());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      // remove_all is used because a case may have left a directory under the name. On a symbolic
      // link it removes the link and not what it points to, so /dev/zero and the file elsewhere
      // are not touched.
      std::filesystem::remove_all(MessagePath() + suffix);
    }
    {
      // The database itself is good and has rows, so the entry placed beside it afterwards is the
      // only reason for the run to end.
      Writer message(MessagePath());
      message.Exec(MessageTables());
      message.Post(Messages("general", 2, 0));
    }  // closed: the log and its index are gone
    const std::string side = MessagePath() + c.side;
    // The words in the case's name choose what is made: "directory", then "device", and otherwise
    // a link to a plain file. Rewording a name can therefore change what its case tests.
    if (std::string(c.name).find("directory") != std::string::npos) {
      std::filesystem::create_directory(side);
    } else if (std::string(c.name).find("device") != std::string::npos) {
      // Reading /dev/zero never reaches an end, so a source that followed this link could read
      // without stopping.
      std::filesystem::create_symlink("/dev/zero", side);
    } else {
      // The target exists and is a plain file in the same temporary directory, so the refusal is
      // for the link itself and not for where it leads.
      dir_.Write("elsewhere", "");
      std::filesystem::create_symlink(dir_.File("elsewhere"), side);
    }
    std::unique_ptr<BoardSource> source = MakeEnigmaSource(run_, "db");
    const ExitRequest exit = ExpectExit([&] { source->ReadMessages(); });
    EXPECT_EQ(exit.Code, DOS_INVALID_DATA);
    EXPECT_EQ(exit.Lines, std::vector<std::string>{
                              "\a*** Error: db\\message.sqlite3 holds invalid data: " + c.what});
  }
}

// The reads of a source stop at its deadline, whatever they are doing: here the deadline has
// passed when the first long statement runs.
TEST_F(EnigmaSourceTest, ReadsPastTheDeadlineEndTheRunNamingTheDatabase) {
  Writer system(SystemPath());
  Writer message(MessagePath());
  system.Exec(SystemTables());
  message.Exec(MessageTables());
  message.Post(Messages("general", 3000, 0));
  // The three values are how long to wait for a lock, what to call while it is held, and the time
  // allowed for reading. The lock wait is left long and the last is zero, so only the deadline can
  // end this run.
  std::unique_ptr<BoardSource> source = MakeEnigmaSource(
      run_, "db",
      SqliteWait{std::chrono::milliseconds{5000}, nullptr, std::chrono::milliseconds{0}});
  const ExitRequest exit = ExpectExit([&] { source->ReadMessages(); });
  EXPECT_EQ(exit.Code, DOS_INVALID_DATA);
  EXPECT_EQ(exit.Lines, std::vector<std::string>{"\a*** Error: db\\message.sqlite3 holds "
                                                 "invalid data: not read within 0 ms"});
  // The same board within its time.
  EXPECT_EQ(MakeEnigmaSource(run_, "db")->ReadMessages().Sum, 3000u);
}

TEST_F(EnigmaSourceTest, WriteTransactionOfTheBbsIsNotWaitedFor) {
  Writer system(SystemPath());
  system.Exec(SystemTables());
  system.Insert(ADD_STAT, {{"login_count", "5"}});
  // Takes the write lock at once. In WAL mode that does not stop readers: they see the last
  // committed state, so the 6 written next stays invisible and 5 is read.
  system.Exec("BEGIN IMMEDIATE");
  system.Insert(ADD_STAT, {{"login_count", "6"}});

  int locked = 0;
  std::unique_ptr<BoardSource> source =
      MakeEnigmaSource(run_, "db", SqliteWait{std::chrono::milliseconds{5000}, [&] { ++locked; }});
  EXPECT_EQ(source->ReadCalls(), 5);  // what was committed
  // The callback counts the times the source found the database locked; zero shows that the read
  // went straight through.
  EXPECT_EQ(locked, 0);
  system.Exec("COMMIT");
}

// A BBS connection in exclusive locking mode keeps every reader out until it lets go.
class LockingWriter : public Writer {
 public:
  explicit LockingWriter(const std::string& path) : Writer(path) {
    // The base constructor has already switched to WAL. The row of 5 is committed before the
    // locking starts, so a reader that got past the lock would show up by returning 5.
    Exec(SystemTables());
    Insert(ADD_STAT, {{"login_count", "5"}});
    // In WAL mode BEGIN EXCLUSIVE alone would still let readers in; this locking mode is what
    // shuts them out. SQLite takes the lock at the next access, which the transaction below makes.
    Exec("PRAGMA locking_mode = EXCLUSIVE");
    Exec("BEGIN EXCLUSIVE");
    Insert(ADD_STAT, {{"login_count", "6"}});
  }
  // The order matters: the commit publishes the 6, the mode is then set back, and the query gives
  // SQLite the access at which it drops the lock. Without the query, readers would stay shut out.
  void Release() {
    Exec("COMMIT");
    Exec("PRAGMA locking_mode = NORMAL");
    Exec("SELECT count(*) FROM system_stat");  // the lock goes with the next access
  }
};

TEST_F(EnigmaSourceTest, LockedDatabaseIsWaitedForUntilTheBbsLetsGo) {
  LockingWriter system(SystemPath());
  int locked = 0;
  std::unique_ptr<BoardSource> source =
      MakeEnigmaSource(run_, "db", SqliteWait{std::chrono::milliseconds{60000}, [&] {
                                                // The lock is released from inside the waiting read,
                                                // at the second report, so the test needs no second
                                                // thread. The next attempt gets in, which is why the
                                                // count ends at exactly 2, long before the 60
                                                // seconds are up.
                                                if (++locked == 2) {
                                                  system.Release();
                                                }
                                              }});
  EXPECT_EQ(source->ReadCalls(), 6);  // the row committed while the read waited
  EXPECT_EQ(locked, 2);
}

TEST_F(EnigmaSourceTest, LockHeldPastTheWaitEndsTheRunWithALockViolation) {
  LockingWriter system(SystemPath());
  int locked = 0;
  // Nothing calls Release in this test, so the 40 ms run out. This ends in a lock violation,
  // unlike the invalid data reported when the time for reading runs out.
  std::unique_ptr<BoardSource> source =
      MakeEnigmaSource(run_, "db", SqliteWait{std::chrono::milliseconds{40}, [&] { ++locked; }});
  const ExitRequest exit = ExpectExit([&] { source->ReadCalls(); });
  EXPECT_EQ(exit.Code, DOS_LOCK_VIOLATION);
  EXPECT_EQ(exit.Lines,
            std::vector<std::string>{"*** Error 33 (lock violation) reading db\\system.sqlite3"});
  // How often the source tries within 40 ms depends on the machine, so the test asks only that the
  // callback ran.
  EXPECT_GT(locked, 0);
}

TEST_F(EnigmaSourceTest, NameIsAFileNameNeverAnUri) {
  // Taken as a URI, "file:x?mode=rwc" would create x; '#' would cut the name.
  const std::string dir = "file:x?mode=rwc#y";
  std::filesystem::create_directory(dir_.File(dir));
  {
    Writer system(dir_.File(dir + "/system.sqlite3"));
    system.Exec(SystemTables());
    system.Insert(ADD_STAT, {{"login_count", "77"}});
  }
  // The directory's name goes to the source unchanged, and it has to find the 77 stored under that
  // literal name.
  std::unique_ptr<BoardSource> source = MakeEnigmaSource(run_, dir);
  EXPECT_EQ(source->ReadCalls(), 77);
  EXPECT_FALSE(dir_.Exists("x"));
}

TEST_F(EnigmaSourceTest, ReadingLeavesTheDatabaseAndItsLogAsTheyWere) {
  {
    Writer system(SystemPath());
    Writer message(MessagePath());
    system.Exec(SystemTables());
    message.Exec(MessageTables());
    // Puts the tables into the database files and empties the logs, so the logs compared below
    // hold just the rows written from here on, and a read that folded them in would change both
    // files.
    system.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    message.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    system.Insert(ADD_STAT, {{"login_count", "3"}});
    system.Insert(ADD_EVENT, {{"2026-12-24T10:00:00.000+00:00", "user_login_history"}});
    message.Post(Messages("general", 2, 0));
    system.KeepLogOnClose();
    message.KeepLogOnClose();
  }
  std::vector<std::string> names;
  // The list becomes system, its log, message, its log, so before[1] is the log of the system
  // database. The -shm index is left out, since readers keep their own marks in it.
  for (const char* file : {"db/system.sqlite3", "db/message.sqlite3"}) {
    names.push_back(file);
    names.push_back(std::string(file) + "-wal");
  }
  std::vector<std::string> before;
  for (const std::string& name : names) {
    ASSERT_TRUE(dir_.Exists(name)) << name;
    before.push_back(dir_.Read(name));
  }
  // An empty log would make the comparison pointless, as there would be nothing for a reader to
  // fold in.
  ASSERT_GT(before[1].size(), 0u);

  {
    std::unique_ptr<BoardSource> source = MakeEnigmaSource(run_, "db");
    EXPECT_EQ(source->ReadCalls(), 3);
    EXPECT_EQ(source->ReadMessages().Sum, 2u);
    // The login event and the two messages carry the same timestamp, so they fall on one local day
    // whatever the zone.
    EXPECT_EQ(source->DailyHistory(DosDate{2026, 12, 24}).size(), 1u);
  }  // the last connection to each database closes here
  // Compared only after the source is gone, because closing the last connection is when SQLite
  // would normally fold the log in and delete it.
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_TRUE(dir_.Exists(names[i]));
    EXPECT_EQ(dir_.Read(names[i]), before[i]);
  }
}

TEST_F(EnigmaSourceTest, DailyHistoryCountsEachLocalDayOfTheLast80) {
  // POSIX writes the offset with the opposite sign, as what is added to local time to reach UTC,
  // so -02 means ahead of UTC.
  const ScopedTimeZone zone("TST-02");  // two hours east of UTC
  Writer system(SystemPath());
  Writer message(MessagePath());
  system.Exec(SystemTables());
  message.Exec(MessageTables());
  // The stored total of 100 does not enter the history, whose calls add up to 5: those come from
  // the login events by day.
  system.Insert(ADD_STAT, {{"login_count", "100"}});
  // Offsets are applied before the day is taken: 01:00 at +05:00 is 20:00 UTC the day before, thus
  // 22:00 local on the 24th. The 80 days count today: 25 in October from the 7th, 30 in November
  // and 25 in December. An event outside them, with an unreadable time or with another log name
  // adds nothing.
  system.Insert(ADD_EVENT, {
                               // local 25 December 01:30
                               {"2026-12-24T23:30:00.000+00:00", "user_login_history"},
                               {"2026-12-25T00:30:00.000+02:00", "user_login_history"},
                               // local 24 December 22:00 and 19:00
                               {"2026-12-25T01:00:00.000+05:00", "user_login_history"},
                               {"2026-12-24T12:00:00.000-05:00", "user_login_history"},
                               // the first day of 80 ending on 25 December, and the day before
                               {"2026-10-07T12:00:00.000+00:00", "user_login_history"},
                               {"2026-10-06T12:00:00.000+00:00", "user_login_history"},
                               // after today
                               {"2026-12-26T12:00:00.000+00:00", "user_login_history"},
                               {"not a time", "user_login_history"},
                               {"2026-12-25T08:00:00.000+00:00", "user_logout_history"},
                           });
  // These two batches lie on either side of local midnight, 22:00 UTC: 22:30 is already 00:30 on
  // the 25th, while 21:59:59.999 is the last millisecond of the 24th.
  message.Post(Messages("general", 3, 0, "2026-12-24T22:30:00.000+00:00"));
  message.Post(Messages("general", 2, 10, "2026-12-24T21:59:59.999+00:00"));
  message.Post(Messages("private_mail", 4, 20, "2026-12-24T10:00:00.000+00:00"));
  message.Post(Messages("general", 1, 30, "2026-11-01T10:00:00.000+01:00"));

  std::unique_ptr<BoardSource> source = MakeEnigmaSource(run_, "db");
  // Both totals are read before the history, as in the other tests that ask for one; their results
  // do not matter here.
  source->ReadCalls();
  source->ReadMessages();
  // Only days with a call or a message are listed, oldest first. The 4 private messages of the
  // 24th are missing from its count of 2.
  EXPECT_EQ(Show(source->DailyHistory(DosDate{2026, 12, 25})),
            "2026-10-7 calls 1 messages 0\n"
            "2026-11-1 calls 0 messages 1\n"
            "2026-12-24 calls 2 messages 2\n"
            "2026-12-25 calls 2 messages 3\n");
}

}  // namespace
}  // namespace tovik::test
